#include "frame/examfiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "frame/examargs.hpp"
#include "frame/names.hpp"
#include "frame/records.hpp"
#include "frame/run.hpp"
#include "frame/utf8.hpp"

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

// The characters the key sets, as ranges of code points, each one column of
// the typewriter type: what the preamble's T1 and TS1 fonts hold, the seven
// letters it draws itself, and nothing that pdflatex refuses or sets wider or
// narrower (the soft hyphen, the digraphs such as U+01C4, the ligatures, the
// ellipsis). All of them are in the monospaced font the papers are printed
// in too (DejaVu Sans Mono), so a name prints alike on both.
constexpr std::pair<char32_t, char32_t> kKeySets[] = {
    {0x0020, 0x007E}, {0x00A0, 0x00AC}, {0x00AE, 0x0131}, {0x0134, 0x0148}, {0x014A, 0x017E},
    {0x0192, 0x0192}, {0x01CD, 0x01D4}, {0x01E2, 0x01E3}, {0x01E6, 0x01EB}, {0x01F0, 0x01F0},
    {0x01F4, 0x01F5}, {0x0218, 0x021B}, {0x0232, 0x0233}, {0x0237, 0x0237}, {0x02C6, 0x02C7},
    {0x02D8, 0x02D9}, {0x02DC, 0x02DD}, {0x1E02, 0x1E03}, {0x1E0D, 0x1E0D}, {0x1E1E, 0x1E21},
    {0x1E25, 0x1E25}, {0x1E30, 0x1E31}, {0x1E37, 0x1E37}, {0x1E43, 0x1E43}, {0x1E45, 0x1E45},
    {0x1E47, 0x1E47}, {0x1E5B, 0x1E5B}, {0x1E63, 0x1E63}, {0x1E6D, 0x1E6D}, {0x1E8E, 0x1E91},
    {0x1EF2, 0x1EF3}, {0x2010, 0x2016}, {0x2018, 0x201A}, {0x201C, 0x201E}, {0x2020, 0x2022},
    {0x2030, 0x2030}, {0x2039, 0x203A}, {0x203D, 0x203D}, {0x20A1, 0x20A1}, {0x20A4, 0x20A4},
    {0x20A6, 0x20A6}, {0x20A9, 0x20A9}, {0x20AB, 0x20AC}, {0x20B1, 0x20B1}, {0x2116, 0x2117},
    {0x2126, 0x2126}, {0x212E, 0x212E},
};

// The text that would end a verbatim block, and the character (U+FF3C, a
// full-width backslash, which the preamble sets as a backslash) that stands
// for its backslash in the key.
constexpr std::string_view END_VERBATIM = "\\end{verbatim}";
constexpr std::string_view KEY_BACKSLASH = "\xEF\xBC\xBC";

std::string pad87(std::string_view s) {
  std::string out(s);
  out.resize(87, ' ');
  return out;
}

// A run writes its files under these names with PARTIAL added, and gives
// them their own names only when it ends normally: until then, and for good
// after an error end, a file under its own name is a finished run's.
constexpr std::string_view KEY = "EXAMOUT.TEX";
constexpr std::string_view PARTIAL = ".PART";
constexpr int NOTE_WIDTH = 92;  // the citation box's width

std::string paperName(int k) { return "EXAM" + NUM3(k) + ".TXT"; }
std::string partial(std::string_view name) { return std::string(name) + std::string(PARTIAL); }

void writeClosing(Units& io) {
  io.writeList(SOLUTIONS, {"\\end{verbatim}"});
  io.writeList(SOLUTIONS, {"\\end{document}"});
}

// The records that end the key of a run stopped on an error: `line`, that it
// stopped (and after which student), and why, in records of at most NOTE_WIDTH columns
// where the words allow, each beginning with "***".
void writeStopNote(Units& io, std::string line, std::string_view reason) {
  static const Layout text("(A)");
  const std::string why = keyText(reason);
  reason = why;
  if (!reason.empty()) line += ':';
  size_t at = 0;
  while (at < reason.size()) {
    const size_t start = reason.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(reason.find(' ', start), reason.size());
    const std::string_view word = reason.substr(start, end - start);
    if (line.size() + 1 + word.size() > NOTE_WIDTH && line.size() > 4) {
      io.write(SOLUTIONS, text, {line});
      line = "***";
    }
    line += ' ';
    line += word;
    at = end;
  }
  io.write(SOLUTIONS, text, {line});
}

// The files of one run, written under their partial names. At a normal end
// they replace the earlier run's, whose papers beyond this run's class are
// removed; at an error end they stay under their partial names, beside the
// earlier run's files, which are left as they were. So do they when a normal
// end finds that it cannot replace or remove one of the earlier files (a
// folder of that name, a folder it may not write): the end becomes an error
// end before any earlier file is touched.
class ExamOutput final : public StopHook {
 public:
  bool keyOpened = false;  // the key of this run was begun
  bool closing = false;    // the key is to end with its closing lines
  int papers = 0;          // the highest student number whose paper was begun

  void ending(Units& io, int status, std::string_view reason) override {
    if (!keyOpened) return;
    if (status != 0) {
      if (!io.isOpen(SOLUTIONS)) io.open(SOLUTIONS, partial(KEY), OpenMode::Append);
      writeStopNote(io,
                    papers > 0 ? "*** THE RUN STOPPED ON AN ERROR AFTER STUDENT " + NUM3(papers) +
                                     ", SO THIS KEY IS NOT A WHOLE CLASS"
                               : "*** THE RUN STOPPED ON AN ERROR BEFORE THE FIRST STUDENT",
                    reason);
    } else if (obstacle = firstObstacle(plan()); !obstacle.empty()) {
      // The class is whole, but it cannot take the earlier class's place:
      // its key stays a partial one and says why.
      if (!io.isOpen(SOLUTIONS)) io.open(SOLUTIONS, partial(KEY), OpenMode::Append);
      writeStopNote(io, "*** THE RUN COULD NOT TAKE THE PLACE OF THE EARLIER FILES, SO THIS KEY "
                        "STAYS PARTIAL", obstacle);
    }
    if (closing) writeClosing(io);
  }

  std::string ended(int status) override {
    // Partial papers beyond this run's are an earlier run's: they go in any
    // case (a link among them is removed, never what it points to).
    std::error_code ec;
    for (int k = papers + 1; k <= MAXSTUD; ++k) std::filesystem::remove(partial(paperName(k)), ec);
    if (status != 0) return "";
    const std::vector<Step> steps = plan();
    // No earlier file is touched until every step is known to be possible: a
    // run that cannot put its class in place leaves the earlier class whole
    // (found before the key was closed, or now for a run without a key).
    if (obstacle.empty()) obstacle = firstObstacle(steps);
    if (!obstacle.empty()) return obstacle;
    for (const Step& step : steps) {
      const int done = step.replace ? ::rename(partial(step.name).c_str(), step.name.c_str())
                                    : ::unlink(step.name.c_str());
      if (done != 0 && !(errno == ENOENT && !step.replace))
        return step.failure() + ": " + std::strerror(errno);
    }
    return "";
  }

 private:
  // Why the end of the run cannot put this run's files in place ("" when it
  // can), found before the files are closed, so that the key can say it.
  std::string obstacle;

  // One step that puts this run's files in place.
  struct Step {
    std::string name;
    bool replace;  // this run's partial file takes the name; otherwise the file goes
    std::string failure() const {
      return replace ? "CANNOT RENAME " + partial(name) + " TO " + name
                     : "CANNOT REMOVE " + name + " OF AN EARLIER RUN";
    }
  };

  // The steps that put this run's files in place: each paper takes its name,
  // replacing an earlier one; the earlier papers beyond this class go; last
  // the key takes its name, replacing the earlier key in one step.
  std::vector<Step> plan() const {
    std::vector<Step> steps;
    auto present = [](const std::string& name) {
      struct stat st;
      return ::lstat(name.c_str(), &st) == 0;
    };
    for (int k = 1; k <= papers; ++k)
      if (present(partial(paperName(k)))) steps.push_back({paperName(k), true});
    for (int k = papers + 1; k <= MAXSTUD; ++k)
      if (present(paperName(k))) steps.push_back({paperName(k), false});
    if (keyOpened && present(partial(KEY))) steps.push_back({std::string(KEY), true});
    return steps;
  }

  // The first step that cannot be taken, as the run's last console line says
  // it, or "" when all can.
  static std::string firstObstacle(const std::vector<Step>& steps) {
    for (const Step& step : steps)
      if (const std::string why = cannotTake(step.name, step.replace); !why.empty())
        return step.failure() + ": " + why + "; THE EARLIER FILES ARE LEFT AS THEY WERE";
    return "";
  }

  // Why the file `name` cannot be replaced by this run's (`replace`) or
  // removed, or "" when it can: it is missing, or a file or a symbolic link
  // (the link itself goes, never what it points to), in a folder this run may
  // write. A folder named like a paper or the key is never removed.
  static std::string cannotTake(const std::string& name, bool replace) {
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) {
      if (errno != ENOENT) return std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
      return (replace ? name : std::string("IT")) + " IS A FOLDER, NOT A FILE";
    } else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      return (replace ? name : std::string("IT")) + " IS NOT A REGULAR FILE";
    }
    if (::faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) != 0)
      return std::string("THE FOLDER CANNOT BE WRITTEN: ") + std::strerror(errno);
    return "";
  }
};

// The run's ExamOutput, set up on first use.
ExamOutput& examOutput(Units& io) {
  if (auto* out = dynamic_cast<ExamOutput*>(io.stopHook())) return *out;
  auto out = std::make_unique<ExamOutput>();
  ExamOutput& ref = *out;
  io.setStopHook(std::move(out));
  return ref;
}

}  // namespace

const std::array<std::string_view, 4>& citationLines() { return kCitation; }

bool keySets(char32_t c) {
  for (const auto& [first, last] : kKeySets)
    if (c >= first && c <= last) return true;
  return false;
}

std::string keyCannotSet(std::string_view text) {
  std::string list;
  std::u32string seen;
  for (size_t i = 0; i < text.size();) {
    const size_t len = utf8SequenceAt(text, i);
    const char32_t c = len == 0 ? U'\uFFFD' : codePointAt(text, i, len);
    if (!keySets(c) && seen.find(c) == std::u32string::npos) {
      seen += c;
      if (!list.empty()) list += ", ";
      if (len == 0) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[i]));
        list += std::string("the byte ") + byte + " (not UTF-8)";
      } else {
        list += codePointName(c);
        switch (charKind(c)) {
          case CharKind::Graphic: list += " " + std::string(text.substr(i, len)); break;
          case CharKind::Mark: list += " (an accent or mark on no letter the key has)"; break;
          case CharKind::Control: list += " (a control or format character)"; break;
          case CharKind::Space: list += " (a space other than the blank)"; break;
          case CharKind::Unassigned: list += " (a private or unassigned code point)"; break;
        }
      }
    }
    i += len == 0 ? 1 : len;
  }
  return list;
}

std::string keyText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i).starts_with(END_VERBATIM)) {
      out += KEY_BACKSLASH;
      ++i;
      continue;
    }
    const size_t len = utf8SequenceAt(text, i);
    if (len != 0 && keySets(codePointAt(text, i, len)))
      out += text.substr(i, len);
    else
      out += '?';
    i += len == 0 ? 1 : len;
  }
  return out;
}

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
  // a small capital K, so the key's columns stay aligned. The full-width
  // backslash stands for the backslash of a "\\end{verbatim}" in a name.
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
      "'\\DeclareUnicodeCharacter{FF3C}{\\textbackslash}',/,"
      "'\\raggedbottom',/,'\\topmargin -2.0cm',/,"
      "'\\footskip 0mm',/,'\\textwidth 17.8cm',/,'\\textheight 27.0cm',/,"
      "'\\parindent 0.0cm',/,'\\parskip 0.0cm',/,'\\oddsidemargin -1.5cm',/,"
      "'\\evensidemargin -1.5cm',/,'\\headheight 0.0cm',/,'\\headsep 0.0cm',/,"
      "'\\begin{document}',/,'\\footnotesize',/,'\\baselineskip=0.25cm',/,"
      "'\\begin{verbatim}')");
  ExamOutput& out = examOutput(io);
  io.open(SOLUTIONS, partial(KEY), OpenMode::Write);
  out.keyOpened = true;
  io.write(SOLUTIONS, preamble);
  writeCitationBox(io, SOLUTIONS);
}

void reopenSolutions(Units& io) {
  io.close(SOLUTIONS);
  io.open(SOLUTIONS, partial(KEY), OpenMode::Append);
}

void writeClosingLines(Units& io) {
  auto* out = dynamic_cast<ExamOutput*>(io.stopHook());
  if (out == nullptr || !out->keyOpened) return writeClosing(io);
  out->closing = true;
}

void openExamFile(Units& io, int ISTUD) {
  ExamOutput& out = examOutput(io);
  io.open(EXAMFILE, partial(paperName(ISTUD)), OpenMode::Write);
  if (ISTUD > out.papers) out.papers = ISTUD;
}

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

void checkShape(Units& io, std::string_view message, std::string_view needs,
                std::initializer_list<Limit> limits) {
  for (const Limit& l : limits) {
    const bool ok = l.kind == Limit::AtMost ? l.value <= l.bound : l.value >= l.bound;
    if (ok) continue;
    static const Layout text("(A)");
    openSolutions(io);
    io.write(CONSOLE, text, {message});
    io.write(CONSOLE, text,
             {"*ERR* " + std::string(l.file) + ": " + std::string(l.what) + " = " +
              std::to_string(l.value) + (l.kind == Limit::AtMost ? ", at most " : ", at least ") +
              std::to_string(l.bound)});
    dimensionExit(io, "*ERR* is it the data file of another program? This program needs " +
                          std::string(needs));
  }
}

namespace {

bool sameName(std::string_view fileName, std::string_view needed) {
  const std::string name = trimmed(fileName);
  if (name.size() != needed.size()) return false;
  for (size_t k = 0; k < name.size(); ++k)
    if (std::toupper(static_cast<unsigned char>(name[k])) !=
        std::toupper(static_cast<unsigned char>(needed[k])))
      return false;
  return true;
}

}  // namespace

void checkSeriesNames(Run& run, std::string_view message, std::string_view model,
                      std::initializer_list<std::string_view> endogenous,
                      std::initializer_list<std::string_view> exogenous) {
  const ExamArgs& a = run.args;
  std::string needs;
  auto list = [&](std::initializer_list<std::string_view> names) {
    for (const std::string_view n : names) {
      if (!needs.empty()) needs += ", ";
      needs += n.empty() ? std::string("the intercept's (1 in every period)") : std::string(n);
    }
  };
  list(endogenous);
  list(exogenous);
  auto test = [&](const char* kind, int i, const std::string& name, std::string_view needed) {
    if (needed.empty() || sameName(name, needed)) return;
    openSolutions(run.io);
    static const Layout text("(A)");
    run.io.write(CONSOLE, text, {message});
    dimensionExit(run.io, "*ERR* " + a.dataFile + ": " + kind + " series " + std::to_string(i) +
                              " is named " + (trimmed(name).empty() ? "blank" : trimmed(name)) +
                              ", where this program's model " + std::string(model) + " needs " +
                              std::string(needed) + ": is it the data file of another program? " +
                              run.program + " needs the series " + needs + ", in this order");
  };
  int i = 0;
  for (const std::string_view n : endogenous)
    if (++i <= a.NEND) test("endogenous", i, a.ENDNAM(i), n);
  i = 0;
  for (const std::string_view n : exogenous)
    if (++i <= a.NEXO) test("exogenous", i, a.EXONAM(i), n);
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
