/*
 * Gives the tests their shared tools: reading and writing text records, finding the exam papers a
 * run leaves, running a program in a folder under a time limit, checking fixed-column fields
 * against a layout, comparing printed values with recomputed ones, editing the control record and
 * series blocks of a data file, reading the class list, exam papers and the solutions document,
 * and long double least squares, whitening and inversion. A test typically edits a copy of a
 * sample data file, runs the program in a folder, then reads the files left there and the console
 * with these helpers. The numerical routines serve as independent recomputations of the program's
 * results.
 */
#include "tests/support/support.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace kvtest {

// ------------------------------------------------------------- files

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  // Only trailing spaces and carriage returns go, so a CRLF record compares equal to its LF form;
  // tabs and leading blanks stay.
  return s;
}

// Spaces only, from both ends; an empty or all-space string gives "", and tabs count as content.
std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Binary mode keeps carriage returns; a file that cannot be opened reads as an empty string rather
// than raising an error.
std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each line loses trailing spaces and a carriage return, and a final newline adds no empty record,
// so CRLF and LF files give the same records.
Records readRecords(const fs::path& p) {
  Records out;
  std::istringstream in(readBytes(p));
  for (std::string line; std::getline(in, line);) out.push_back(rtrim(line));
  return out;
}

// Every record, the last included, ends in LF, so readRecords gives back the same records less any
// trailing spaces.
void writeRecords(const fs::path& p, const Records& records) {
  std::ofstream out(p, std::ios::binary);
  for (const auto& r : records) out << r << '\n';
}

// Only regular files directly in the folder are read, keyed by file name; subfolders are skipped
// and the map keeps names sorted.
std::map<std::string, std::string> folderFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().filename().string()] = readBytes(e.path());
  return files;
}

// The papers of a folder whose names end in `suffix` after "EXAMnnn", sorted.
static std::vector<std::string> papersNamed(const fs::path& dir, const std::string& suffix) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    // The name must start with EXAM and have exactly three characters before the suffix: with
    // ".TXT", EXAM001.TXT (11 characters) matches but EXAM001.TXT.PART (16) does not; the three
    // characters are not checked to be digits.
    if (n.size() == 7 + suffix.size() && n.rfind("EXAM", 0) == 0 && n.substr(7) == suffix)
      names.push_back(n);
  }
  // Sorting removes the directory's listing order, and zero-padded numbers sort numerically up to
  // 999.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> examFiles(const fs::path& dir) { return papersNamed(dir, ".TXT"); }

// Pads to three digits: 7 gives "007", 42 gives "042"; four or more digits print in full.
std::string num3(int k) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", k);
  return buf;
}

// The names a run of n students should leave, in the sorted order examFiles returns, so the two
// vectors compare directly.
std::vector<std::string> examNames(int n) {
  std::vector<std::string> names;
  for (int k = 1; k <= n; ++k) names.push_back("EXAM" + num3(k) + ".TXT");
  return names;
}

fs::path examplesDir(const std::string& program) { return fs::path(KV_EXAMPLES_DIR) / program; }

// Upper-cases the program name: "abc" gives KORVELAN-ABC.DAT.
std::string dataFileName(const std::string& program) {
  std::string upper = program;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "KORVELAN-" + upper + ".DAT";
}

// Undoes dataFileName's naming: the executable's file name must start with KORVELAN-, whose nine
// characters are removed before lower-casing the rest.
std::string programOf(const std::string& exe) {
  std::string name = fs::path(exe).filename().string();
  if (name.rfind("KORVELAN-", 0) != 0) throw std::runtime_error("not a KORVELAN program: " + exe);
  name.erase(0, 9);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

Records sampleData(const std::string& program) {
  return readRecords(examplesDir(program) / dataFileName(program));
}

// Keeps at most the first n names; a shorter list comes back whole.
Records sampleNames(const std::string& program, size_t n) {
  Records names = readRecords(examplesDir(program) / "NAMES.TXT");
  if (n < names.size()) names.resize(n);
  return names;
}

// ------------------------------------------------------------- running

RunResult runProgram(const std::string& exe, const fs::path& dir, int seconds) {
  // The console file lies beside the folder, not inside it, so it never shows up among the
  // folder's files: folder /x/run gives /x/run.console.
  const fs::path console = dir.parent_path() / (dir.filename().string() + ".console");
  // The shell enters the folder, limits the run with timeout, sends stdout and stderr to the
  // console file, and gives /dev/null as input so a program asking for input reads end of file.
  const std::string cmd = "cd '" + dir.string() + "' && timeout " + std::to_string(seconds) +
                          " '" + exe + "' >'" + console.string() + "' 2>&1 </dev/null";
  const auto start = std::chrono::steady_clock::now();
  const int raw = std::system(cmd.c_str());
  RunResult r;
  // Wall-clock time, shell and timeout startup included.
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The status keeps RunResult's default when system itself fails or the shell does not exit
  // normally.
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.console = readBytes(console);
  return r;
}

// Unlike readRecords, lines keep trailing spaces and carriage returns, so comparisons are exact.
Records consoleLines(const std::string& console) {
  Records out;
  std::istringstream in(console);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// rfind with position 0 tests only for a prefix at the start of each line.
bool consoleHasLineStarting(const std::string& console, const std::string& head) {
  std::istringstream in(console);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(head, 0) == 0) return true;
  return false;
}

Records linesStarting(const std::string& console, const std::string& head) {
  Records out;
  std::istringstream in(console);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(head, 0) == 0) out.push_back(rtrim(line));
  return out;
}

::testing::AssertionResult consoleHasLines(const std::string& console, const std::string& first,
                                           const std::string& next) {
  const Records lines = consoleLines(console);
  // Only the first exact match of `first` is used; a later repeat of that line is never checked
  // for its successor.
  const auto at = std::find(lines.begin(), lines.end(), first);
  if (at == lines.end()) return ::testing::AssertionFailure() << "no line \"" << first << "\" in\n" << console;
  // An empty `next` asks only that `first` occurs.
  if (next.empty()) return ::testing::AssertionSuccess();
  if (at + 1 == lines.end() || at[1] != next)
    return ::testing::AssertionFailure() << "\"" << first << "\" is not followed by \"" << next << "\" in\n"
                                         << console;
  return ::testing::AssertionSuccess();
}

// ------------------------------------------------------------- record layouts

Item Lit(const std::string& text) { return {'L', text, static_cast<int>(text.size()), 0}; }
Item Int(int w) { return {'I', "", w, 0}; }
Item Fix(int w, int d) { return {'F', "", w, d}; }

namespace {

bool isNumberField(const std::string& field, char kind, int d) {
  const std::string t = trim(field);
  // The last character of the field must not be a space.
  if (t.empty() || field.size() - field.find_last_not_of(' ') != 1) return false;  // right-justified
  size_t i = (t[0] == '-') ? 1 : 0;
  size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (kind == 'I') return i == t.size() && digits > 0;
  if (i == t.size() || t[i] != '.') return false;
  const size_t decimals = t.size() - i - 1;
  for (size_t j = i + 1; j < t.size(); ++j)
    if (!std::isdigit(static_cast<unsigned char>(t[j]))) return false;
  return static_cast<int>(decimals) == d && digits + decimals > 0;
}

}  // namespace

// Items take consecutive columns from the left; literals are compared and skipped, numbers are
// checked and parsed with strtold, so the values come back in layout order without the literals.
std::vector<Real> readRecord(const std::string& rec, const std::vector<Item>& layout,
                             const std::string& where) {
  std::vector<Real> values;
  size_t pos = 0;
  for (const Item& it : layout) {
    // Starting at min(pos, size) avoids out_of_range on a short record; the field is then short or
    // empty.
    const std::string field = rec.substr(std::min(pos, rec.size()), it.w);
    if (it.kind == 'L') {
      if (rtrim(field) != rtrim(it.text))
        throw std::runtime_error(where + ": expected \"" + it.text + "\" at column " +
                                 std::to_string(pos + 1) + " of \"" + rec + "\"");
    } else {
      // A number must fill its full width, so a record cut short inside a numeric item fails here.
      if (field.size() != static_cast<size_t>(it.w) || !isNumberField(field, it.kind, it.d))
        throw std::runtime_error(where + ": field " + std::string(1, it.kind) + std::to_string(it.w) +
                                 (it.kind == 'F' ? "." + std::to_string(it.d) : "") + " at column " +
                                 std::to_string(pos + 1) + " holds \"" + field + "\" in \"" + rec +
                                 "\"");
      values.push_back(std::strtold(field.c_str(), nullptr));
    }
    pos += it.w;
  }
  // Anything but trailing spaces past the last item is an error.
  if (rtrim(rec).size() > pos)
    throw std::runtime_error(where + ": text after the last field of \"" + rec + "\"");
  return values;
}

void expectPrinted(const std::string& label, Real printed, Real computed, int decimals,
                   const std::string& who) {
  // The allowance is one unit of the last printed decimal with a tiny relative slack for its
  // binary value: decimals 3 allows 0.001000001.
  const Real unit = std::pow(10.0L, -decimals);
  EXPECT_LE(std::fabs(printed - computed), unit * 1.000001L)
      << who << " " << label << ": printed " << static_cast<double>(printed) << ", recomputed "
      << static_cast<double>(computed);
}

::testing::AssertionResult roundsTo(Real printed, Real computed, int decimals) {
  // Tighter than expectPrinted: half a unit, the most a correct rounding can move a value, plus
  // 1e-9 relative to max(1, |computed|) for ties and binary error. Decimals 2, computed 1.234:
  // printed 1.23 passes (0.004 within 0.005), 1.24 fails.
  const Real half = 0.5L * std::pow(10.0L, -decimals);
  if (std::fabs(printed - computed) <= half + 1e-9L * std::max<Real>(1, std::fabs(computed)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "printed " << static_cast<double>(printed) << ", recomputed "
                                       << static_cast<double>(computed);
}

void expectRounded(const std::string& label, Real printed, Real computed, int decimals,
                   const std::string& who) {
  EXPECT_TRUE(roundsTo(printed, computed, decimals)) << who << " " << label;
}

// Matches use a strict less-than; an empty list never matches.
bool oneOf(Real v, const std::vector<Real>& values, Real tolerance) {
  return std::any_of(values.begin(), values.end(), [&](Real x) { return std::fabs(v - x) < tolerance; });
}

std::string printedAs(Real x, int d) {
  char buf[64];
  const Real scale = std::pow(10.0L, d);
  // Rounding before printf fixes ties half away from zero: 0.125 at d = 2 gives 0.13, where printf
  // alone may round the exact tie to even and print 0.12.
  const Real r = std::round(x * scale) / scale;  // half away from zero
  std::snprintf(buf, sizeof buf, "%.*Lf", d, r);
  std::string s = buf;
  // A negative value that rounds to zero, such as -0.001 at d = 2, prints as 0.00 instead of
  // -0.00.
  if (s.rfind("-", 0) == 0 && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

// ------------------------------------------------------------- data file

std::vector<int> controlValues(const Records& dat) {
  // The control record is the fourth record; reading stops at the first non-integer, and there
  // must be exactly 11 integers.
  std::istringstream in(dat.at(3));
  std::vector<int> v;
  for (int x; in >> x;) v.push_back(x);
  if (v.size() != 11) throw std::runtime_error("the control record is not one record of 11 integers");
  return v;
}

void setControl(Records& dat, int index, int value) {
  std::vector<int> v = controlValues(dat);
  v.at(index) = value;
  std::string rec;
  // The record is rebuilt with single spaces, so its original column spacing is not kept.
  for (int x : v) rec += (rec.empty() ? "" : " ") + std::to_string(x);
  dat[3] = rec;
}

Records withControl(Records dat, int index, int value) {
  setControl(dat, index, value);
  return dat;
}

// Series start at record index 4 and number control value 2 plus control value 4. A header holds
// the first period in columns 1-5, the last in 6-10 and the name in 12-19, and is followed by
// ceil(count/4) records of four 15-column values: periods 1990 to 1999 give 10 values in 3
// records, so the next header is 4 records on.
std::vector<Series> readSeries(const Records& dat) {
  const std::vector<int> c = controlValues(dat);
  std::vector<Series> out;
  size_t r = 4;
  for (int s = 0; s < c[2] + c[4]; ++s) {
    // Padding lets a short header be sliced without out_of_range.
    const std::string h = dat.at(r) + std::string(21, ' ');
    Series ser;
    ser.header = r;
    ser.first = std::stoi(h.substr(0, 5));
    ser.last = std::stoi(h.substr(5, 5));
    ser.name = trim(h.substr(11, 8));
    const int count = ser.last - ser.first + 1;
    for (int i = 0; i < count; ++i) {
      const std::string rec = dat.at(r + 1 + i / 4) + std::string(60, ' ');
      ser.values.push_back(std::strtold(rec.substr(15 * (i % 4), 15).c_str(), nullptr));
    }
    r += 1 + (count + 3) / 4;
    out.push_back(ser);
  }
  return out;
}

// The file is parsed again on each call and the first series with that name wins.
Series seriesNamed(const Records& dat, const std::string& name) {
  for (const auto& s : readSeries(dat))
    if (s.name == name) return s;
  throw std::runtime_error("no series " + name + " in the data file");
}

void setSeriesValue(Records& dat, const std::string& name, size_t i, const std::string& text) {
  const Series s = seriesNamed(dat, name);
  std::string& rec = dat.at(s.header + 1 + i / 4);
  rec.resize(std::max<size_t>(rec.size(), 60), ' ');
  // Text is right-justified in the value's 15-column slot of a record widened to at least 60
  // columns; text longer than 15 keeps only its last 15 characters.
  rec.replace(15 * (i % 4), 15, (std::string(15, ' ') + text).substr(text.size()));
}

void setSeriesValue(Records& dat, const std::string& name, size_t i, Real value) {
  char text[64];
  std::snprintf(text, sizeof text, "%15.6Lf", value);
  setSeriesValue(dat, name, i, text);
}

// Only periods from `from` to `to` inclusive are rewritten, with six decimals; other values keep
// their original text.
void scaleSeries(Records& dat, const std::string& name, Real factor, int from, int to) {
  const Series s = seriesNamed(dat, name);
  for (size_t i = 0; i < s.values.size(); ++i) {
    const int period = s.first + static_cast<int>(i);
    if (period < from || period > to) continue;
    char text[64];
    std::snprintf(text, sizeof text, "%.6Lf", s.values[i] * factor);
    setSeriesValue(dat, name, i, text);
  }
}

// The index just past the series' last value record, where the next header or the end of the file
// is.
size_t seriesEnd(const Series& s) { return s.header + 1 + (s.values.size() + 3) / 4; }

// The copy goes directly after the original; a rename is padded or cut to 8 characters in header
// columns 12-19. The control record is left as it is, and readSeries takes its series count from
// it.
void copySeries(Records& dat, const std::string& name, const std::string& rename) {
  const Series s = seriesNamed(dat, name);
  Records copy(dat.begin() + static_cast<long>(s.header), dat.begin() + static_cast<long>(seriesEnd(s)));
  if (!rename.empty()) copy[0].replace(11, 8, (rename + std::string(8, ' ')).substr(0, 8));
  dat.insert(dat.begin() + static_cast<long>(seriesEnd(s)), copy.begin(), copy.end());
}

// ------------------------------------------------------------- class list

std::vector<std::string> classNames(const fs::path& p) {
  std::vector<std::string> names;
  std::istringstream in(readBytes(p));
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    // Padding to 44 columns makes both name fields readable on short lines.
    line.resize(std::max<size_t>(line.size(), 44), ' ');
    std::string name;
    // The two 20-column fields, columns 5-24 and 25-44, are each cut after their last non-blank
    // and followed by one space, then the whole is padded to 40: "SURNAME001" and "FIRSTNAME" give
    // "SURNAME001 FIRSTNAME " plus blanks.
    for (const std::string& field : {line.substr(4, 20), line.substr(24, 20)}) {
      size_t len = field.find_last_not_of(' ');
      // An all-blank field keeps one blank plus the separator, two spaces in all.
      len = (len == std::string::npos) ? 1 : len + 1;
      name += (field + " ").substr(0, len + 1);
    }
    name.resize(40, ' ');
    names.push_back(name);
  }
  return names;
}

Records makeClassList(int n) {
  Records names;
  for (int k = 1; k <= n; ++k) {
    char rec[64];
    // Number in three columns, a space, then two 20-column left-justified fields, the layout
    // classNames reads.
    std::snprintf(rec, sizeof rec, "%3d %-20s%-20s", k, ("SURNAME" + num3(k)).c_str(), "FIRSTNAME");
    names.push_back(rec);
  }
  return names;
}

// ------------------------------------------------------------- exam papers

std::string studentName(int k, const std::string& name40) { return " " + num3(k) + " " + name40; }

std::string progressHead(int k, const std::string& counter) {
  char head[32];
  std::snprintf(head, sizeof head, " STUDENT N.%3d;  ", k);
  return head + counter;
}

ExamPaper readExamPaper(const fs::path& p, const Records& head, const Records& between,
                        const std::vector<Item>& row) {
  const Records r = readRecords(p);
  const std::string where = p.filename().string();
  // A paper is the head records, six citation-box records, the between records, then data rows: a
  // head of 2 and between of 3 put the first row at index 11.
  const size_t first = head.size() + 6 + between.size();  // the first data row
  // At least one data row is required.
  if (r.size() <= first) throw std::runtime_error(where + ": only " + std::to_string(r.size()) + " records");
  auto expect = [&](size_t i, const std::string& text) {
    // Expected text is compared after rtrim because readRecords already trimmed the file's
    // records.
    if (r[i] != rtrim(text))
      throw std::runtime_error(where + ": record " + std::to_string(i + 1) + " \"" + r[i] + "\", not \"" +
                               rtrim(text) + "\"");
  };
  for (size_t i = 0; i < head.size(); ++i) expect(i, head[i]);
  ExamPaper e;
  e.box.assign(r.begin() + static_cast<long>(head.size()), r.begin() + static_cast<long>(head.size() + 6));
  for (size_t i = 0; i < 6; ++i)
    if (e.box[i].size() != 92)
      throw std::runtime_error(where + ": citation box record " + std::to_string(head.size() + i + 1) + " of " +
                               std::to_string(e.box[i].size()) + " columns");
  for (size_t i = 0; i < between.size(); ++i) expect(head.size() + 6 + i, between[i]);
  for (size_t i = first; i < r.size(); ++i)
    e.rows.push_back(readRecord(r[i], row, where + " record " + std::to_string(i + 1)));
  return e;
}

// ------------------------------------------------------------- solutions document

const Records kPreamble = {
    "\\documentclass{article}", "\\usepackage[T1]{fontenc}", "\\usepackage[utf8]{inputenc}",
    "\\usepackage{lmodern}",
    "\\DeclareUnicodeCharacter{0126}{\\rlap{\\kern.06em\\vrule width.41em height.46em depth-.41em}H}",
    "\\DeclareUnicodeCharacter{0127}{\\rlap{\\kern.02em\\vrule width.3em height.58em depth-.52em}h}",
    "\\DeclareUnicodeCharacter{0166}{\\rlap{\\kern.14em\\vrule width.25em height.36em depth-.3em}T}",
    "\\DeclareUnicodeCharacter{0167}{\\rlap{\\kern.12em\\vrule width.28em height.26em depth-.2em}t}",
    "\\DeclareUnicodeCharacter{013F}{\\rlap{\\kern.2em\\textperiodcentered}L}",
    "\\DeclareUnicodeCharacter{0140}{\\rlap{\\kern.2em\\textperiodcentered}l}",
    "\\DeclareUnicodeCharacter{0138}{\\textsc{k}}",
    "\\DeclareUnicodeCharacter{FF3C}{\\textbackslash}",
    "\\raggedbottom",          "\\topmargin -2.0cm",
    "\\footskip 0mm",           "\\textwidth 17.8cm",      "\\textheight 27.0cm",
    "\\parindent 0.0cm",        "\\parskip 0.0cm",         "\\oddsidemargin -1.5cm",
    "\\evensidemargin -1.5cm",  "\\headheight 0.0cm",      "\\headsep 0.0cm",
    "\\begin{document}",        "\\footnotesize",          "\\baselineskip=0.25cm",
    "\\begin{verbatim}"};

namespace {

// What keeps the records from being the preamble and the citation box ("" when nothing does).
std::string headProblem(const Records& tex) {
  // The shared preamble must have kPreambleRecords records, checked first so a mismatch is
  // reported instead of misreading the document.
  if (kPreamble.size() != kPreambleRecords) return "the test's preamble is not of kPreambleRecords records";
  if (tex.size() < kHeadRecords) return "the document has " + std::to_string(tex.size()) + " records, fewer than its head";
  for (size_t i = 0; i < kPreambleRecords; ++i)
    if (tex[i] != kPreamble[i]) return "preamble record " + std::to_string(i + 1) + " \"" + tex[i] + "\"";
  // The box's first and last records are a space and 91 stars; inner ones are 92 columns beginning
  // " * " and ending " *".
  const std::string stars = " " + std::string(91, '*');
  for (size_t i = kPreambleRecords; i < kHeadRecords; ++i) {
    const std::string& r = tex[i];
    const bool edge = i == kPreambleRecords || i + 1 == kHeadRecords;
    if (edge ? r != stars : r.size() != 92 || r.substr(0, 3) != " * " || r.substr(90) != " *")
      return "box record " + std::to_string(i - kPreambleRecords + 1) + " \"" + r + "\"";
  }
  return "";
}

}  // namespace

void expectDocumentHead(const Records& tex) {
  const std::string problem = headProblem(tex);
  EXPECT_TRUE(problem.empty()) << problem;
}

bool endsWithClosing(const Records& tex) {
  return tex.size() >= 2 && tex[tex.size() - 2] == "\\end{verbatim}" && tex.back() == "\\end{document}";
}

Records documentBox(const Records& tex) {
  if (tex.size() < kHeadRecords) throw std::runtime_error("the solutions document ends before its citation box");
  return Records(tex.begin() + static_cast<long>(kPreambleRecords), tex.begin() + static_cast<long>(kHeadRecords));
}

::testing::AssertionResult isDocument(const Records& tex, size_t body) {
  const std::string problem = headProblem(tex);
  if (!problem.empty()) return ::testing::AssertionFailure() << problem;
  // Head, body and the two closing records: body 0 means kHeadRecords + 2 records.
  if (tex.size() != kHeadRecords + body + 2)
    return ::testing::AssertionFailure() << tex.size() << " records, not " << kHeadRecords + body + 2
                                         << " (preamble, box, " << body << " records, closing records)";
  if (!endsWithClosing(tex)) return ::testing::AssertionFailure() << "no closing records";
  return ::testing::AssertionSuccess();
}

fs::path partialKey(const fs::path& dir) { return dir / "EXAMOUT.TEX.PART"; }

std::vector<std::string> partialPapers(const fs::path& dir) { return papersNamed(dir, ".TXT.PART"); }

// Starts at the first record opening the stop message and takes it with every following record
// that starts with ***; with no such record the note is empty.
Records stopNote(const Records& tex) {
  size_t at = 0;
  while (at < tex.size() && tex[at].rfind("*** THE RUN STOPPED ON AN ERROR", 0) != 0) ++at;
  Records note;
  for (; at < tex.size() && tex[at].rfind("***", 0) == 0; ++at) note.push_back(tex[at]);
  return note;
}

std::string stopNoteText(const Records& tex) {
  std::string text;
  // Continuation records lose their first three characters: "*** A" then "*** B" give "*** A B".
  for (const std::string& r : stopNote(tex)) text += text.empty() ? r : r.substr(3);
  return text;
}

void expectNoExams(const fs::path& dir, size_t body) {
  EXPECT_TRUE(examFiles(dir).empty());
  EXPECT_TRUE(partialPapers(dir).empty());
  EXPECT_FALSE(fs::exists(dir / "EXAMOUT.TEX")) << "a finished key";
  const Records tex = readRecords(partialKey(dir));
  const Records note = stopNote(tex);
  ASSERT_FALSE(note.empty()) << "no note of the error stop";
  EXPECT_EQ(note[0].rfind("*** THE RUN STOPPED ON AN ERROR BEFORE THE FIRST STUDENT", 0), 0u)
      << note[0];
  // The note counts as body after the given body records, so the partial document still needs its
  // closing records.
  EXPECT_TRUE(isDocument(tex, body + note.size()));
  // The guard keeps the indexing inside the document when the size check above has already failed.
  if (tex.size() >= kHeadRecords + 2 + body) {
    EXPECT_EQ(tex[kHeadRecords + body], note[0]) << "the note follows the body";
  }
}

void expectStoppedAfterHead(const fs::path& dir) {
  EXPECT_TRUE(examFiles(dir).empty());
  EXPECT_TRUE(partialPapers(dir).empty());
  EXPECT_FALSE(fs::exists(dir / "EXAMOUT.TEX")) << "a finished key";
  const Records tex = readRecords(partialKey(dir));
  expectDocumentHead(tex);
  const Records note = stopNote(tex);
  ASSERT_FALSE(note.empty()) << "no note of the error stop";
  // Only the preamble, the box and the note, with no closing records.
  EXPECT_EQ(tex.size(), kHeadRecords + note.size()) << "the run stops before any solution block";
  EXPECT_FALSE(endsWithClosing(tex));
}

void readClassFiles(const fs::path& dir, int students, size_t records, ClassFiles& files) {
  // ASSERT in a void helper returns only from this helper, so callers must check for a fatal
  // failure before using `files`.
  ASSERT_EQ(examFiles(dir), examNames(students));
  files.tex = readRecords(dir / "EXAMOUT.TEX");
  ASSERT_TRUE(isDocument(files.tex, records * students)) << records << " records per student";
  files.box = documentBox(files.tex);
  files.names = classNames(dir / "NAMES.TXT");
  ASSERT_EQ(files.names.size(), static_cast<size_t>(students));
}

std::string blockHead(const Records& tex, size_t at, size_t records, const std::string& where) {
  // The whole block of `records` must fit; its first record is empty and its second, the heading,
  // is returned.
  if (at + records > tex.size()) throw std::runtime_error(where + ": solutions document ends early");
  if (!tex[at].empty()) throw std::runtime_error(where + ": block does not begin with an empty record");
  return tex[at + 1];
}

// Byte-for-byte equality of the key and of every paper, for comparing two runs.
void expectSameFiles(const fs::path& one, const fs::path& two, size_t exams) {
  const std::vector<std::string> files = examFiles(one);
  ASSERT_EQ(files.size(), exams);
  ASSERT_EQ(examFiles(two), files);
  EXPECT_EQ(readBytes(one / "EXAMOUT.TEX"), readBytes(two / "EXAMOUT.TEX"));
  for (const auto& f : files) EXPECT_EQ(readBytes(one / f), readBytes(two / f)) << f;
}

// ------------------------------------------------------------- least squares

Real LsFit::quadInv(const std::vector<Real>& x) const {
  // Returns x' (R'R)^-1 x, which is x' (X'X)^-1 x since X'X = R'R, as |z|^2 with R'z = x; a unit
  // vector e_k gives the k-th diagonal of (X'X)^-1.
  const size_t k = b.size();
  std::vector<Real> z(k);
  Real q = 0;
  for (size_t i = 0; i < k; ++i) {  // R' z = x, forward substitution
    Real s = x[i];
    for (size_t j = 0; j < i; ++j) s -= r[j][i] * z[j];
    z[i] = s / r[i][i];
    q += z[i] * z[i];
  }
  return q;
}

LsFit leastSquares(const RealMatrix& x, const std::vector<Real>& y) {
  const size_t n = x.size(), k = x.at(0).size();
  RealMatrix a = x;
  std::vector<Real> qty = y;
  for (size_t j = 0; j < k; ++j) {
    Real norm = 0;
    for (size_t i = j; i < n; ++i) norm += a[i][j] * a[i][j];
    norm = std::sqrt(norm);
    // Alpha takes the sign opposite a[j][j] so that v[j] = a[j][j] - alpha adds magnitudes instead
    // of cancelling.
    const Real alpha = (a[j][j] > 0) ? -norm : norm;
    std::vector<Real> v(n, 0);
    for (size_t i = j; i < n; ++i) v[i] = a[i][j];
    v[j] -= alpha;
    Real vv = 0;
    for (size_t i = j; i < n; ++i) vv += v[i] * v[i];
    // A column already zero from row j down has nothing to reflect and is left as it is.
    if (vv == 0) continue;
    // Columns before j are already zero below the diagonal in these rows, so the reflection starts
    // at column j.
    for (size_t c = j; c < k; ++c) {  // a := (I - 2vv'/v'v) a
      Real s = 0;
      for (size_t i = j; i < n; ++i) s += v[i] * a[i][c];
      s = 2 * s / vv;
      for (size_t i = j; i < n; ++i) a[i][c] -= s * v[i];
    }
    // The same reflection applied to y builds Q'y without forming Q.
    Real s = 0;
    for (size_t i = j; i < n; ++i) s += v[i] * qty[i];
    s = 2 * s / vv;
    for (size_t i = j; i < n; ++i) qty[i] -= s * v[i];
  }
  LsFit f;
  f.r.assign(k, std::vector<Real>(k, 0));
  for (size_t i = 0; i < k; ++i)
    for (size_t j = i; j < k; ++j) f.r[i][j] = a[i][j];
  f.b.assign(k, 0);
  for (size_t i = k; i-- > 0;) {  // R b = Q'y, back substitution
    Real s = qty[i];
    for (size_t j = i + 1; j < k; ++j) s -= f.r[i][j] * f.b[j];
    f.b[i] = s / f.r[i][i];
  }
  // The residual sum of squares is taken from the original data with the solved b.
  for (size_t t = 0; t < n; ++t) {
    Real e = y[t];
    for (size_t j = 0; j < k; ++j) e -= f.b[j] * x[t][j];
    f.rss += e * e;
  }
  return f;
}

// Stacks g equations with contemporaneous covariance s into one least-squares system: s = LL' by
// Cholesky, and each observation's g rows are multiplied by L^-1 through forward substitution, so
// the stacked errors have identity covariance. Equation l fills columns from off[l] in rows k
// wide, k the total column count, and rows come observation by observation.
void whitenedSystem(const RealMatrix& s, const std::vector<RealMatrix>& x,
                    const std::vector<std::vector<Real>>& y, RealMatrix& xs, std::vector<Real>& ys) {
  const size_t g = s.size();
  RealMatrix L(g, std::vector<Real>(g, 0));
  for (size_t j = 0; j < g; ++j) {
    Real d = s[j][j];
    for (size_t l = 0; l < j; ++l) d -= L[j][l] * L[j][l];
    // The square roots need s to be positive definite.
    L[j][j] = std::sqrt(d);
    for (size_t i = j + 1; i < g; ++i) {
      Real v = s[i][j];
      for (size_t l = 0; l < j; ++l) v -= L[i][l] * L[j][l];
      L[i][j] = v / L[j][j];
    }
  }
  size_t k = 0;
  std::vector<size_t> off;
  for (const RealMatrix& xe : x) off.push_back(k), k += xe[0].size();
  xs.clear();
  ys.clear();
  // Every equation must have as many observations as the first.
  const size_t n = y[0].size();
  for (size_t r = 0; r < n; ++r) {
    RealMatrix rows;
    std::vector<Real> yr;
    for (size_t l = 0; l < g; ++l) {
      std::vector<Real> row(k, 0);
      for (size_t c = 0; c < x[l][r].size(); ++c) row[off[l] + c] = x[l][r][c];
      Real v = y[l][r];
      // Forward substitution: subtract L[l][i] times the already-whitened rows of this observation
      // for earlier equations.
      for (size_t i = 0; i < l; ++i) {
        for (size_t c = 0; c < k; ++c) row[c] -= L[l][i] * rows[i][c];
        v -= L[l][i] * yr[i];
      }
      for (size_t c = 0; c < k; ++c) row[c] /= L[l][l];
      rows.push_back(row);
      yr.push_back(v / L[l][l]);
      xs.push_back(row);
      ys.push_back(v / L[l][l]);
    }
  }
}

// Gauss-Jordan with partial pivoting on a copy; every row operation is applied to the identity
// too, so it ends as a^-1.
RealMatrix inverse(RealMatrix a, const std::string& what) {
  const size_t k = a.size();
  RealMatrix inv(k, std::vector<Real>(k, 0));
  for (size_t i = 0; i < k; ++i) inv[i][i] = 1;
  for (size_t c = 0; c < k; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < k; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    // Only an exactly zero pivot throws; a nearly singular matrix passes with very large entries.
    if (a[p][c] == 0) throw std::runtime_error("singular " + what);
    std::swap(a[c], a[p]);
    std::swap(inv[c], inv[p]);
    const Real piv = a[c][c];
    for (size_t j = 0; j < k; ++j) a[c][j] /= piv, inv[c][j] /= piv;
    for (size_t r = 0; r < k; ++r) {
      // Rows already zero in the pivot column need no elimination.
      if (r == c || a[r][c] == 0) continue;
      const Real f = a[r][c];
      for (size_t j = 0; j < k; ++j) a[r][j] -= f * a[c][j], inv[r][j] -= f * inv[c][j];
    }
  }
  return inv;
}

}  // namespace kvtest
