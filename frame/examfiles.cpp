#include "frame/examfiles.hpp"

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

void writeCitationBox(int unit) {
  static const Layout box("(1X,91('*'),4(/,' * ',A87,' *'),/,1X,91('*'))");
  const std::string l1 = pad87(kCitation[0]), l2 = pad87(kCitation[1]),
                    l3 = pad87(kCitation[2]), l4 = pad87(kCitation[3]);
  write(unit, box, {l1, l2, l3, l4});
}

void openSolutions() {
  static const Layout preamble(
      "('\\documentclass{article}',/,'\\raggedbottom',/,'\\topmargin -2.0cm',/,"
      "'\\footskip 0mm',/,'\\textwidth 17.8cm',/,'\\textheight 27.0cm',/,"
      "'\\parindent 0.0cm',/,'\\parskip 0.0cm',/,'\\oddsidemargin -1.5cm',/,"
      "'\\evensidemargin -1.5cm',/,'\\headheight 0.0cm',/,'\\headsep 0.0cm',/,"
      "'\\begin{document}',/,'\\footnotesize',/,'\\baselineskip=0.25cm',/,"
      "'\\begin{verbatim}')");
  open(SOLUTIONS, "EXAMOUT.TEX", OpenMode::Write);
  write(SOLUTIONS, preamble);
  writeCitationBox(SOLUTIONS);
}

void writeClosingLines() {
  writeList(SOLUTIONS, {"\\end{verbatim}"});
  writeList(SOLUTIONS, {"\\end{document}"});
}

void openExamFile(int ISTUD) { open(EXAMFILE, "EXAM" + NUM3(ISTUD) + ".TXT", OpenMode::Write); }

void closeExamFile() { close(EXAMFILE); }

void dimensionExit(std::string_view message) {
  static const Layout text("(A)");
  write(CONSOLE, text, {message});
  writeClosingLines();
  stop(1);
}

void disturbanceExit(int j) {
  static const Layout text(
      "(' EQUATION WITH DISTURBANCE U(',I3,') DOES NOT APPEAR IN THE MODEL;',/,"
      "' EXECUTION TERMINATES')");
  write(CONSOLE, text, {j});
  writeClosingLines();
  stop(1);
}

void sizeExit() {
  static const Layout text("(2/,' DIMENSION INSUFFICIENT.',/,' COMPUT.IMPOSSIBLE',2/)");
  write(CONSOLE, text);
  writeClosingLines();
  stop(1);
}

void finishRun() {
  writeClosingLines();
  stop(0);
}

}  // namespace kv
