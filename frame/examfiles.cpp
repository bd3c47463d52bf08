#include "frame/examfiles.hpp"

#include <string>

#include "frame/examargs.hpp"
#include "frame/names.hpp"
#include "frame/records.hpp"

namespace kv {

namespace {

constexpr std::array<std::string_view, 4> kCitation = {
    "ECONOMETRICS - INDIVIDUAL EXAM PAPER",
    "Every student has a data set of his or her own: work only on the data printed here.",
    "Estimate with any statistics package and give each answer with the decimals asked for.",
    "Hand in this sheet with your answers; write your exam number and name on every page.",
};
static_assert([] {
  for (auto line : kCitation)
    if (line.size() > 87) return false;
  return true;
}());

std::string pad87(std::string_view s) {
  std::string out(s);
  out.resize(87, ' ');
  return out;
}

}  // namespace

const std::array<std::string_view, 4>& citationLines() { return kCitation; }

void writeCitationBox(Units& io, int unit) {
  static const Layout box("(1X,91('*'),4(/,' * ',A87,' *'),/,1X,91('*'))");
  const std::string l1 = pad87(kCitation[0]), l2 = pad87(kCitation[1]),
                    l3 = pad87(kCitation[2]), l4 = pad87(kCitation[3]);
  io.write(unit, box, {l1, l2, l3, l4});
}

void openSolutions(Units& io) {
  // The font lines let pdflatex read the names in UTF-8 and print every
  // Latin letter of them: Latin Modern has the glyphs of the T1 encoding, and
  // the letters T1 lacks (Maltese, Sami, Catalan, Greenlandic) are drawn as
  // one character each, an H, h, T or t with its bar, an L or l with its dot,
  // a small capital K, so the key's columns stay aligned.
  static const Layout preamble(
      "('\\documentclass{article}',/,'\\usepackage[T1]{fontenc}',/,"
      "'\\usepackage[utf8]{inputenc}',/,'\\usepackage{lmodern}',/,"
      "'\\DeclareUnicodeCharacter{0126}{\\rlap{\\kern.06em\\vrule width.41em height.46em depth-.41em}H}',/,"
      "'\\DeclareUnicodeCharacter{0127}{\\rlap{\\kern.02em\\vrule width.3em height.58em depth-.52em}h}',/,"
      "'\\DeclareUnicodeCharacter{0166}{\\rlap{\\kern.14em\\vrule width.25em height.36em depth-.3em}T}',/,"
      "'\\DeclareUnicodeCharacter{0167}{\\rlap{\\kern.12em\\vrule width.28em height.26em depth-.2em}t}',/,"
      "'\\DeclareUnicodeCharacter{013F}{\\rlap{\\kern.2em\\textperiodcentered}L}',/,"
      "'\\DeclareUnicodeCharacter{0140}{\\rlap{\\kern.2em\\textperiodcentered}l}',/,"
      "'\\DeclareUnicodeCharacter{0138}{\\textsc{k}}',/,"
      "'\\raggedbottom',/,'\\topmargin -2.0cm',/,"
      "'\\footskip 0mm',/,'\\textwidth 17.8cm',/,'\\textheight 27.0cm',/,"
      "'\\parindent 0.0cm',/,'\\parskip 0.0cm',/,'\\oddsidemargin -1.5cm',/,"
      "'\\evensidemargin -1.5cm',/,'\\headheight 0.0cm',/,'\\headsep 0.0cm',/,"
      "'\\begin{document}',/,'\\footnotesize',/,'\\baselineskip=0.25cm',/,"
      "'\\begin{verbatim}')");
  io.open(SOLUTIONS, "EXAMOUT.TEX", OpenMode::Write);
  io.write(SOLUTIONS, preamble);
  writeCitationBox(io, SOLUTIONS);
}

void writeClosingLines(Units& io) {
  io.writeList(SOLUTIONS, {"\\end{verbatim}"});
  io.writeList(SOLUTIONS, {"\\end{document}"});
}

void openExamFile(Units& io, int ISTUD) { io.open(EXAMFILE, "EXAM" + NUM3(ISTUD) + ".TXT", OpenMode::Write); }

void closeExamFile(Units& io) { io.close(EXAMFILE); }

void dimensionExit(Units& io, std::string_view message) {
  static const Layout text("(A)");
  io.write(CONSOLE, text, {message});
  writeClosingLines(io);
  io.stop(1);
}

void checkDimensions(Units& io, std::string_view message, std::initializer_list<Limit> limits) {
  checkDimensions(io, message, std::span<const Limit>(limits.begin(), limits.size()));
}

void checkDimensions(Units& io, std::string_view message, std::span<const Limit> shared,
                     std::initializer_list<Limit> own) {
  auto test = [&](const Limit& l) {
    const bool ok = l.kind == Limit::AtMost ? l.value <= l.bound : l.value >= l.bound;
    if (ok) return;
    static const Layout text("(A)");
    io.write(CONSOLE, text, {message});
    dimensionExit(io, "*ERR* " + std::string(l.file) + ": " + std::string(l.what) + " = " +
                          std::to_string(l.value) +
                          (l.kind == Limit::AtMost ? ", at most " : ", at least ") +
                          std::to_string(l.bound));
  };
  for (const Limit& l : shared) test(l);
  for (const Limit& l : own) test(l);
}

std::array<Limit, 8> regressionLimits(const ExamArgs& a, int maxExo, int maxObs) {
  const std::string& dat = a.dataFile;
  return {{{dat, "exogenous series (NEXO)", a.NEXO, Limit::AtMost, maxExo},
           {dat, "observations (NOBS)", a.NOBS, Limit::AtMost, maxObs},
           {dat, "coefficients (NCOEF)", a.NCOEF, Limit::AtMost, 21},
           {dat, "endogenous series (NEND)", a.NEND, Limit::AtMost, 8},
           {dat, "NSTOC(NSTOC+1)/2 + NCOEF", a.NSTOC * (a.NSTOC + 1) / 2 + a.NCOEF, Limit::AtMost, 27},
           {dat, "NCOEF(NCOEF+1)/2", a.NCOEF * (a.NCOEF + 1) / 2, Limit::AtMost, 231},
           {dat, "residual series (NSTOC)", a.NSTOC, Limit::AtMost, 3},
           {"NAMES.TXT", "names", a.NSTUD, Limit::AtMost, MAXSTUD}}};
}

void disturbanceExit(Units& io, int j, std::string_view why) {
  static const Layout text(
      "(' EQUATION WITH DISTURBANCE U(',I3,') DOES NOT APPEAR IN THE MODEL;',/,"
      "' EXECUTION TERMINATES')");
  static const Layout line("(A)");
  io.write(CONSOLE, text, {j});
  if (!why.empty()) io.write(CONSOLE, line, {why});
  writeClosingLines(io);
  io.stop(1);
}

void sizeExit(Units& io, std::string_view why) {
  static const Layout text("(2/,' DIMENSION INSUFFICIENT.',/,' COMPUT.IMPOSSIBLE',2/)");
  static const Layout line("(A)");
  io.write(CONSOLE, text);
  if (!why.empty()) io.write(CONSOLE, line, {why});
  writeClosingLines(io);
  io.stop(1);
}

void inversionStop(Units& io, int ierr, std::initializer_list<std::string_view> why) {
  static const Layout layout("(' INVERSION ERROR=',I8)");
  io.write(CONSOLE, layout, {ierr});
  for (const std::string_view w : why) io.writeList(CONSOLE, {w});
  io.stop(1);
}

std::string trimmed(std::string_view name) {
  const auto end = name.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1));
}

std::string periods(int p1, int p2) { return std::to_string(p1) + ".." + std::to_string(p2); }

void finishRun(Units& io) {
  writeClosingLines(io);
  io.stop(0);
}

}  // namespace kv
