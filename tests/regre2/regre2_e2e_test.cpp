// End-to-end tests of KORVELAN-REGRE2.
//
// Each test copies the sample inputs (or a variant of them) into a scratch
// folder, runs the program there and reads what a student and a teacher get.
// Nothing here shares code with the program: the exam files are read with a
// small fixed-column reader, and every answer of the solution block is
// recomputed from the printed data table by the long-double oracle.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "oracle.hpp"

namespace fs = std::filesystem;

namespace {

using regre2test::Answers;
using regre2test::Real;
using regre2test::Row;
using Records = std::vector<std::string>;

// Besides the expected EXAMnnn.TXT names, this count fixes the length of the solutions document as
// 22 + 6 * kStudents + 2 records, which is 204 for 30 students.
const int kStudents = 30;     // names in the sample NAMES.TXT
const int kFirstYear = 1963;  // first year of the sample data file
// These are the first and last years of the sample as the program reads it. Subtracting kFirstYear
// turns a year into an index into Series::values, so 1965 is index 2.
const int kSampleStart = 1965, kSampleEnd = 1999;
// A complete EXAMOUT.TEX ends with these two records. A run stopped by an inversion error has
// neither of them.
const std::string kClosing1 = "\\end{verbatim}";
const std::string kClosing2 = "\\end{document}";

// ---------------------------------------------------------------- files

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// Only blanks are removed here, not carriage returns. An all-blank or empty string gives "".
std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Binary mode keeps every byte as written, with no line-end translation. A file that cannot be
// opened reads as an empty string.
std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The records of a text file, without line ends and trailing blanks.
Records readRecords(const fs::path& p) {
  Records out;
  // getline drops each '\n', and a last record without one is still kept. rtrim also removes a
  // '\r', so CRLF and LF files compare alike.
  std::istringstream in(readBytes(p));
  for (std::string line; std::getline(in, line);) out.push_back(rtrim(line));
  return out;
}

// Each record is ended by a bare '\n' with no '\r'. The file is truncated first, so it holds only
// these records.
void writeRecords(const fs::path& p, const Records& recs) {
  std::ofstream out(p, std::ios::binary);
  for (const auto& r : recs) out << r << '\n';
}

fs::path sampleDir() { return fs::path(KV_EXAMPLES_DIR) / "regre2"; }

Records sampleData() { return readRecords(sampleDir() / "KORVELAN-REGRE2.DAT"); }

// A name is kept only if it starts with EXAM, is 11 characters long and ends in .TXT. The three
// characters between are not checked. Sorting puts zero-padded three-digit numbers in numeric
// order.
std::vector<std::string> examFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.rfind("EXAM", 0) == 0 && n.size() == 11 && n.substr(7) == ".TXT") names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The number is zero-padded to three digits, so 7 gives "007" and 301 gives "301".
std::string num3(int k) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", k);
  return buf;
}

// ---------------------------------------------------------------- running

struct RunResult {
  int status = -1;  // exit status, -1 when killed by a signal
  std::string console;
  double seconds = 0;
};

// The console file is a sibling of the run folder, named <folder>.console, so it is never listed
// by examFiles. Single quotes keep each path in one shell word. timeout ends a run after 600 s,
// and stdin from /dev/null keeps a prompt from waiting for input.
RunResult runProgram(const fs::path& dir) {
  const fs::path console = dir.parent_path() / (dir.filename().string() + ".console");
  const std::string cmd = "cd '" + dir.string() + "' && timeout 600 '" +
                          std::string(KV_REGRE2_EXE) + "' >'" + console.string() +
                          "' 2>&1 </dev/null";
  const auto start = std::chrono::steady_clock::now();
  const int raw = std::system(cmd.c_str());
  RunResult r;
  // The time measured covers the shell and timeout as well as the program.
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // std::system returns -1 when no shell could be started, and WIFEXITED is false after a signal.
  // In both cases status keeps its -1.
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.console = readBytes(console);
  return r;
}

// Unlike readRecords, lines keep trailing blanks and '\r'. An exact comparison with a console line
// therefore sees it as printed.
Records consoleLines(const std::string& console) {
  Records out;
  std::istringstream in(console);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// ---------------------------------------------------------------- data file

std::vector<int> controlValues(const Records& dat) {
  // The control values are the fourth record of the data file. The tests use index 0 as NSTUD,
  // indices 2 and 4 as the counts of series that readSeries walks, index 3 for disturbances, and
  // indices 8 and 9 as sample years. at(3) throws when the file has fewer than four records.
  std::istringstream in(dat.at(3));
  std::vector<int> v;
  for (int x; in >> x;) v.push_back(x);
  if (v.size() != 11) throw std::runtime_error("control record is not one record of 11 integers");
  return v;
}

// The record is rewritten with single blanks between the values, so its original spacing is lost.
// The index must be below 11, or at() throws.
void setControl(Records& dat, int index, int value) {
  std::vector<int> v = controlValues(dat);
  v.at(index) = value;
  std::string rec;
  for (int x : v) rec += (rec.empty() ? "" : " ") + std::to_string(x);
  dat[3] = rec;
}

// One series of the data file: header "(2I5,1X,A8,1X,I1)", values "(4F15.6)".
struct Series {
  std::string name;
  int first = 0, last = 0;
  size_t header = 0, end = 0;  // record of the header, record after the values
  std::vector<Real> values;
};

// Series begin at the fifth record and are read for c[2] + c[4] of them. Any series after those is
// not read, so the back() of the result marks where the rest of the file starts.
std::vector<Series> readSeries(const Records& dat) {
  const std::vector<int> c = controlValues(dat);
  std::vector<Series> out;
  size_t r = 4;
  for (int s = 0; s < c[2] + c[4]; ++s) {
    // Padding with 21 blanks lets a short header still yield all three substrings.
    const std::string h = dat.at(r) + std::string(21, ' ');
    Series ser;
    ser.header = r;
    ser.first = std::stoi(h.substr(0, 5));
    ser.last = std::stoi(h.substr(5, 5));
    ser.name = trim(h.substr(11, 8));
    // Each value record holds four F15.6 values, so a series takes (count + 3) / 4 value records.
    // For 1963..1999, count is 37, giving 10 value records, and the next header comes 11 records
    // later.
    const int count = ser.last - ser.first + 1;
    for (int i = 0; i < count; ++i) {
      const std::string rec = dat.at(r + 1 + i / 4) + std::string(60, ' ');
      ser.values.push_back(std::strtold(rec.substr(15 * (i % 4), 15).c_str(), nullptr));
    }
    r += 1 + (count + 3) / 4;
    ser.end = r;
    out.push_back(ser);
  }
  return out;
}

// The first series with this name is returned. An unknown name throws rather than giving an empty
// series.
Series seriesNamed(const Records& dat, const std::string& name) {
  for (const auto& s : readSeries(dat))
    if (s.name == name) return s;
  throw std::runtime_error("no series " + name + " in the data file");
}

// Every value of a series times `factor`.
void scaleSeries(Records& dat, const std::string& name, Real factor) {
  // Only the value records are rewritten, four %15.6Lf fields each, with fewer in the last record.
  // The header is left as it was. A factor of 0 turns every value into 0.000000.
  const Series s = seriesNamed(dat, name);
  for (size_t i = 0; i < (s.values.size() + 3) / 4; ++i) {
    std::string rec;
    for (size_t j = 4 * i; j < std::min(s.values.size(), 4 * i + 4); ++j) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%15.6Lf", s.values[j] * factor);
      rec += buf;
    }
    dat[s.header + 1 + i] = rec;
  }
}

// ---------------------------------------------------------------- class list

std::vector<std::string> classNames(const fs::path& p) {
  std::vector<std::string> names;
  std::istringstream in(readBytes(p));
  for (std::string line; std::getline(in, line);) {
    // Padding to 44 columns keeps both substr calls inside the line, even for lines shorter than
    // the name fields.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line.resize(std::max<size_t>(line.size(), 44), ' ');
    std::string name;
    for (const std::string& field : {line.substr(4, 20), line.substr(24, 20)}) {
      size_t len = field.find_last_not_of(' ');
      len = (len == std::string::npos) ? 1 : len + 1;
      name += (field + " ").substr(0, len + 1);
    }
    name.resize(40, ' ');
    names.push_back(name);
  }
  return names;
}

// ---------------------------------------------------------------- record reader

// One item of a record layout: a literal text, an integer Iw or a fixed-point Fw.d.
struct Item {
  // For a literal, w is the length of its text. pos advances by w for every item kind.
  char kind;  // 'L', 'I' or 'F'
  std::string text;
  int w = 0, d = 0;
};
Item Lit(const std::string& t) { return {'L', t, static_cast<int>(t.size()), 0}; }
Item Int(int w) { return {'I', "", w, 0}; }
Item Fix(int w, int d) { return {'F', "", w, d}; }

bool isNumberField(const std::string& field, char kind, int d) {
  const std::string t = trim(field);
  if (t.empty() || field.back() == ' ') return false;  // right-justified
  size_t i = (t[0] == '-') ? 1 : 0;
  size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (kind == 'I') return i == t.size() && digits > 0;
  if (i == t.size() || t[i] != '.') return false;
  for (size_t j = i + 1; j < t.size(); ++j)
    if (!std::isdigit(static_cast<unsigned char>(t[j]))) return false;
  return static_cast<int>(t.size() - i - 1) == d;
}

// The values of the number fields of a record read under a layout; throws when
// the record does not have the layout exactly (asterisks included).
std::vector<Real> readRecord(const std::string& rec, const std::vector<Item>& layout,
                             const std::string& where) {
  std::vector<Real> values;
  size_t pos = 0;
  for (const Item& it : layout) {
    // Clamping pos lets substr give a short or empty field instead of throwing. A short numeric
    // field then fails the width check.
    const std::string field = rec.substr(std::min(pos, rec.size()), it.w);
    if (it.kind == 'L') {
      if (rtrim(field) != rtrim(it.text))
        throw std::runtime_error(where + ": expected \"" + it.text + "\" at column " +
                                 std::to_string(pos + 1) + " of \"" + rec + "\"");
    } else {
      if (field.size() != static_cast<size_t>(it.w) || !isNumberField(field, it.kind, it.d))
        throw std::runtime_error(where + ": field at column " + std::to_string(pos + 1) +
                                 " holds \"" + field + "\" in \"" + rec + "\"");
      values.push_back(std::strtold(field.c_str(), nullptr));
    }
    pos += it.w;
  }
  // Anything other than trailing blanks past the last item is refused, so an extra field cannot go
  // unnoticed.
  if (rtrim(rec).size() > pos) throw std::runtime_error(where + ": text after the last field of \"" + rec + "\"");
  return values;
}

// ---------------------------------------------------------------- exam files

const std::string kModelText = " REALINV(t) = b1 + b2*REALGNP(t) + b3*REALINT(t) + u(t)";
// "(/,'   t ',4X,A8,4X,A5,1X,A7,3X,A7)" with REALINV, CONSTANT, REALGNP, REALINT.
const std::string kHeading = "   t     REALINV     CONST REALGNP   REALINT";

// The title is " nnn ", then the 40-character name, 11 blanks and the fixed text. Its own rtrim
// makes it comparable with records read by readRecords.
std::string titleRecord(int k, const std::string& name40) {
  return " " + num3(k) + " " + name40 + std::string(11, ' ') + " Linear regression- time-series data";
}

// box holds records 3 to 8 of the exam file. The sample test expects them to equal records 17 to
// 22 of EXAMOUT.TEX.
struct ExamFile {
  Records box;
  std::vector<Row> rows;
};

// EXAMnnn.TXT: title, empty record, box, model text, empty record, heading,
// then nothing but data rows "(I5,2X,5F9.2)".
ExamFile readExamFile(const fs::path& p, int k, const std::string& name40) {
  const Records r = readRecords(p);
  const std::string where = p.filename().string();
  // Eleven records are the fixed head. A file with exactly 11 records yields no data rows.
  if (r.size() < 11) throw std::runtime_error(where + ": only " + std::to_string(r.size()) + " records");
  if (r[0] != rtrim(titleRecord(k, name40))) throw std::runtime_error(where + ": title \"" + r[0] + "\"");
  if (!r[1].empty()) throw std::runtime_error(where + ": record 2 not empty");
  if (r[8] != kModelText) throw std::runtime_error(where + ": model text \"" + r[8] + "\"");
  if (!r[9].empty()) throw std::runtime_error(where + ": record 10 not empty");
  if (r[10] != kHeading) throw std::runtime_error(where + ": heading \"" + r[10] + "\"");
  ExamFile e;
  e.box.assign(r.begin() + 2, r.begin() + 8);
  // The layout is I5, then 2X, then four F9.2 fields: the year, then REALINV, CONSTANT, REALGNP
  // and REALINT, with REALINV becoming Row::y.
  const std::vector<Item> row = {Int(5), Lit("  "), Fix(9, 2), Fix(9, 2), Fix(9, 2), Fix(9, 2)};
  for (size_t i = 11; i < r.size(); ++i) {
    const auto v = readRecord(r[i], row, where + " record " + std::to_string(i + 1));
    e.rows.push_back({static_cast<int>(v[0]), v[1], {v[2], v[3], v[4]}});
  }
  return e;
}

// ---------------------------------------------------------------- solutions document

const Records kPreamble = {
    "\\documentclass{article}", "\\raggedbottom", "\\topmargin -2.0cm", "\\footskip 0mm",
    "\\textwidth 17.8cm", "\\textheight 27.0cm", "\\parindent 0.0cm", "\\parskip 0.0cm",
    "\\oddsidemargin -1.5cm", "\\evensidemargin -1.5cm", "\\headheight 0.0cm", "\\headsep 0.0cm",
    "\\begin{document}", "\\footnotesize", "\\baselineskip=0.25cm", "\\begin{verbatim}"};

// Records 17 and 22 frame the six-record box with a blank and 91 asterisks. A failed ASSERT here
// returns only from this helper, so the calling test goes on.
void expectDocumentHead(const Records& tex) {
  ASSERT_GE(tex.size(), 22u);
  for (size_t i = 0; i < kPreamble.size(); ++i) EXPECT_EQ(tex[i], kPreamble[i]) << "preamble record " << i + 1;
  EXPECT_EQ(tex[16], " " + std::string(91, '*'));
  EXPECT_EQ(tex[21], " " + std::string(91, '*'));
}

bool endsWithClosing(const Records& tex) {
  return tex.size() >= 2 && tex[tex.size() - 2] == kClosing1 && tex.back() == kClosing2;
}

// One solution block as printed.
struct Solution {
  std::string head;
  Real b[3], var;
  int n, df, lmdf1, df2;
  Real t[3], urss, rrss, f, dw, lm, flm;
  Real forec, sefor, tunil, dforec, forec5;
};

// at is the index of the block's empty record, and the block runs to at + 5. Student k starts at
// 22 + 6 * (k - 1), so student 1 follows the box directly.
Solution readSolution(const Records& tex, size_t at, const std::string& where) {
  if (at + 6 > tex.size()) throw std::runtime_error(where + ": solutions document ends early");
  if (!tex[at].empty()) throw std::runtime_error(where + ": block does not begin with an empty record");
  Solution s;
  s.head = tex[at + 1];
  // b1, b2 and b3 are F5.1, n is I3 and the variance is F7.1. Values come back in field order: b1,
  // b2, b3, n, Var.
  auto v = readRecord(tex[at + 2],
                      {Lit("     b1="), Fix(5, 1), Lit("; b2="), Fix(5, 1), Lit("; b3="), Fix(5, 1),
                       Lit("; n="), Int(3), Lit("; Var.="), Fix(7, 1)},
                      where);
  std::copy(v.begin(), v.begin() + 3, s.b);
  s.n = static_cast<int>(v[3]);
  s.var = v[4];
  // The t values are F5.2. Urss and Rrss are F9.0, printed with a trailing point and no decimals,
  // followed by the F test's I3 degrees of freedom and its F6.2 value.
  v = readRecord(tex[at + 3],
                 {Lit("     t ="), Fix(5, 2), Lit("     "), Fix(5, 2), Lit("     "), Fix(5, 2),
                  Lit("; Urss="), Fix(9, 0), Lit("; Rrss="), Fix(9, 0), Lit("; F(2,"), Int(3),
                  Lit(")="), Fix(6, 2)},
                 where);
  std::copy(v.begin(), v.begin() + 3, s.t);
  s.urss = v[3];
  s.rrss = v[4];
  s.df = static_cast<int>(v[5]);
  s.f = v[6];
  // This record holds DW as F6.3 and LM as F7.3, then the LM F form with I1 and I3 degrees of
  // freedom and an F7.3 value.
  v = readRecord(tex[at + 4],
                 {Lit("     DW="), Fix(6, 3), Lit("; LM="), Fix(7, 3), Lit("; F("), Int(1), Lit(","),
                  Int(3), Lit(")="), Fix(7, 3)},
                 where);
  s.dw = v[0];
  s.lm = v[1];
  s.lmdf1 = static_cast<int>(v[2]);
  s.df2 = static_cast<int>(v[3]);
  s.flm = v[4];
  // Forec and Forec5 are F8.2, se.for is F7.2, t-unil is F5.2 and dforec is F5.1.
  v = readRecord(tex[at + 5],
                 {Lit("     Forec="), Fix(8, 2), Lit("; se.for="), Fix(7, 2), Lit("; t-unil="),
                  Fix(5, 2), Lit("; dforec="), Fix(5, 1), Lit("; Forec5="), Fix(8, 2)},
                 where);
  s.forec = v[0];
  s.sefor = v[1];
  s.tunil = v[2];
  s.dforec = v[3];
  s.forec5 = v[4];
  return s;
}

// A printed value matches when it is what rounding our value to the printed
// decimals gives (a hair's breadth of slack for a value on a rounding tie).
void expectPrinted(const char* label, Real printed, Real computed, int decimals, const std::string& who) {
  // With 2 decimals, half is 0.005. A computed 1.2349 fits a printed 1.23, while 1.2351 misses by
  // 0.0001.
  const Real half = std::pow(10.0L, -decimals) / 2;
  EXPECT_LE(std::fabs(printed - computed), half + 1e-9L * std::max(1.0L, std::fabs(computed)))
      << who << " " << label << ": printed " << static_cast<double>(printed) << ", recomputed "
      << static_cast<double>(computed);
}

// The coefficients and variance are left out because they may be round values rather than
// estimates. df is n - 3 for three coefficients, and df2 is n - 5 for the auxiliary regression
// with two lagged residuals.
void expectStatistics(const Solution& s, const Answers& a, const std::string& who) {
  EXPECT_EQ(s.n, a.n) << who;
  EXPECT_EQ(s.df, a.n - 3) << who;
  EXPECT_EQ(s.lmdf1, 2) << who;
  EXPECT_EQ(s.df2, a.n - 5) << who;
  const char* tLabel[3] = {"t1", "t2", "t3"};
  for (int j = 0; j < 3; ++j) expectPrinted(tLabel[j], s.t[j], a.t[j], 2, who);
  expectPrinted("Urss", s.urss, a.urss, 0, who);
  expectPrinted("Rrss", s.rrss, a.rrss, 0, who);
  expectPrinted("F", s.f, a.f, 2, who);
  expectPrinted("DW", s.dw, a.dw, 3, who);
  expectPrinted("LM", s.lm, a.lm, 3, who);
  expectPrinted("F(2,df2)", s.flm, a.flm, 3, who);
  expectPrinted("Forec", s.forec, a.forec, 2, who);
  expectPrinted("se.for", s.sefor, a.sefor, 2, who);
  expectPrinted("t-unil", s.tunil, a.tunil, 2, who);
  expectPrinted("dforec", s.dforec, a.dforec, 1, who);
  expectPrinted("Forec5", s.forec5, a.forec5, 2, who);
}

// Round values of student k: b1, b2, b3 and the disturbance variance.
struct RoundValues {
  Real b[3];
  Real v;
};

// The defaults apply first. A multiple of 5 changes b1 and b3, then an even k overrides b1 and b3
// and sets v, so a multiple of 10 takes the even values. For example, k = 5 gives (10, 0.1, -10,
// 400), k = 10 gives (30, 0.1, -2, 100) and k = 3 gives the defaults.
RoundValues roundValues(int k) {
  RoundValues r{{20, 0.1L, -5}, 400};
  if (k % 5 == 0) r.b[0] = 10, r.b[2] = -10;
  if (k % 2 == 0) r.b[0] = 30, r.b[2] = -2, r.v = 100;
  return r;
}

// ---------------------------------------------------------------- fixture

class Regre2EndToEnd : public ::testing::Test {
 protected:
  // Each test works under KV_TEST_TMP/regre2/<test name>. The folder is removed first so files
  // left by an earlier run cannot appear in examFiles.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    base_ = fs::path(KV_TEST_TMP) / "regre2" / info->name();
    fs::remove_all(base_);
    fs::create_directories(base_);
  }

  // copy_file with default options reports an error if the target exists, so a folder name is used
  // once per test. Passing no records copies the sample data file, and withNames false leaves
  // NAMES.TXT out.
  fs::path folder(const std::string& name, const Records* dat = nullptr, bool withNames = true) {
    const fs::path dir = base_ / name;
    fs::create_directories(dir);
    if (dat)
      writeRecords(dir / "KORVELAN-REGRE2.DAT", *dat);
    else
      fs::copy_file(sampleDir() / "KORVELAN-REGRE2.DAT", dir / "KORVELAN-REGRE2.DAT");
    if (withNames) fs::copy_file(sampleDir() / "NAMES.TXT", dir / "NAMES.TXT");
    return dir;
  }

  fs::path base_;
};

// ---------------------------------------------------------------- tests

// The sample run: every student's exam is checked against our own estimation
// of the printed table.
TEST_F(Regre2EndToEnd, SampleRunGivesRoundEstimatesAndMatchingStatistics) {
  const fs::path dir = folder("run");
  const RunResult run = runProgram(dir);
  ASSERT_EQ(run.status, 0) << run.console;

  std::vector<std::string> expected;
  for (int k = 1; k <= kStudents; ++k) expected.push_back("EXAM" + num3(k) + ".TXT");
  ASSERT_EQ(examFiles(dir), expected);

  const Records tex = readRecords(dir / "EXAMOUT.TEX");
  expectDocumentHead(tex);
  // 16 preamble records, 6 box records, 6 per student and 2 closing records give 204.
  ASSERT_EQ(tex.size(), 22u + 6u * kStudents + 2u) << "preamble, box, 6 records per student, closing records";
  EXPECT_TRUE(endsWithClosing(tex));

  const Records box(tex.begin() + 16, tex.begin() + 22);
  const std::vector<std::string> names = classNames(dir / "NAMES.TXT");
  ASSERT_EQ(names.size(), static_cast<size_t>(kStudents));
  const Series gnp = seriesNamed(sampleData(), "REALGNP");
  const Series rate = seriesNamed(sampleData(), "REALINT");
  const Records console = consoleLines(run.console);

  for (int k = 1; k <= kStudents; ++k) {
    const std::string who = "student " + num3(k);
    SCOPED_TRACE(who);
    const ExamFile exam = readExamFile(dir / ("EXAM" + num3(k) + ".TXT"), k, names[k - 1]);
    EXPECT_EQ(exam.box, box);

    // The sample starts k mod 10 years late and ends in the last year. The
    // search nudges single REALGNP and REALINT values by a few hundredths.
    const int start = kSampleStart + k % 10;
    ASSERT_EQ(exam.rows.size(), static_cast<size_t>(kSampleEnd - start + 1));
    for (size_t i = 0; i < exam.rows.size(); ++i) {
      const Row& r = exam.rows[i];
      // p is the year's index in the data file's series, counted from 1963. For 1972 it is 9.
      const size_t p = static_cast<size_t>(start - kFirstYear) + i;
      EXPECT_EQ(r.year, start + static_cast<int>(i));
      EXPECT_EQ(r.x[0], 1.0L);
      EXPECT_NEAR(static_cast<double>(r.x[1]), static_cast<double>(gnp.values[p]), 2.0) << r.year;
      EXPECT_NEAR(static_cast<double>(r.x[2]), static_cast<double>(rate.values[p]), 0.5) << r.year;
    }

    const Solution s = readSolution(tex, 22 + 6 * (k - 1), who);
    EXPECT_EQ(s.head, rtrim(" " + num3(k) + " " + names[k - 1]));

    // The key prints the round values; the estimates on the printed table
    // lie on their side of them (b1, b2 and the variance at or above, b3 at or
    // below), less than 0.01 away in all.
    const RoundValues rv = roundValues(k);
    const Answers a = regre2test::answersFor(exam.rows);
    const Real eps = 1e-9L;
    for (int j = 0; j < 3; ++j) EXPECT_EQ(s.b[j], rv.b[j]) << "printed b" << j + 1;
    EXPECT_EQ(s.var, rv.v) << "printed Var.";
    // Each difference is signed so that the required side is non-negative. b3 is reversed because
    // its estimate must be at or below the round value.
    const Real dev[4] = {a.b[0] - rv.b[0], a.b[1] - rv.b[1], rv.b[2] - a.b[2], a.s2 - rv.v};
    Real total = 0;
    for (int j = 0; j < 4; ++j) {
      // A slack of 1e-7 lets an estimate sitting on the round value pass.
      EXPECT_GE(dev[j], -eps * 100) << "estimate " << j + 1 << " on the wrong side";
      total += dev[j];
    }
    EXPECT_LT(total, 0.01L + eps) << "total distance of the estimates from the round values";
    expectStatistics(s, a, who);
    EXPECT_LE(s.dw, 2.1L) << "an accepted student has DW <= 2.1";

    char progress[64];
    // %3d pads the number, so student 7 gives " STUDENT N.  7;  NPROVC=". rfind at 0 tests the
    // line's prefix.
    std::snprintf(progress, sizeof progress, " STUDENT N.%3d;  NPROVC=", k);
    EXPECT_TRUE(std::any_of(console.begin(), console.end(),
                            [&](const std::string& l) { return l.rfind(progress, 0) == 0; }))
        << "no progress line";
  }
}

// Identical inputs in two folders must give byte-identical exam files, solutions document and
// console output.
TEST_F(Regre2EndToEnd, TwoRunsGiveIdenticalFiles) {
  const fs::path one = folder("one"), two = folder("two");
  ASSERT_EQ(runProgram(one).status, 0);
  ASSERT_EQ(runProgram(two).status, 0);
  const auto files = examFiles(one);
  ASSERT_EQ(files.size(), static_cast<size_t>(kStudents));
  ASSERT_EQ(examFiles(two), files);
  EXPECT_EQ(readBytes(one / "EXAMOUT.TEX"), readBytes(two / "EXAMOUT.TEX"));
  for (const auto& f : files) EXPECT_EQ(readBytes(one / f), readBytes(two / f)) << f;
  EXPECT_EQ(readBytes(one.parent_path() / "one.console"), readBytes(two.parent_path() / "two.console"));
}

// With no students requested the program works once on the data as read.
TEST_F(Regre2EndToEnd, NoStudentsGivesOneExamOnTheDataAsRead) {
  Records dat = sampleData();
  // Control value 0 is NSTUD. No NAMES.TXT is copied, so the title carries a blank name.
  setControl(dat, 0, 0);  // NSTUD
  const fs::path dir = folder("run", &dat, false);

  const RunResult run = runProgram(dir);
  ASSERT_EQ(run.status, 0) << run.console;
  ASSERT_EQ(examFiles(dir), std::vector<std::string>{"EXAM001.TXT"});
  const ExamFile exam = readExamFile(dir / "EXAM001.TXT", 1, std::string(40, ' '));

  const std::vector<Series> series = readSeries(dat);
  // The whole sample 1965..1999 gives 35 rows, with no late start.
  ASSERT_EQ(exam.rows.size(), static_cast<size_t>(kSampleEnd - kSampleStart + 1));
  for (size_t i = 0; i < exam.rows.size(); ++i) {
    const Row& r = exam.rows[i];
    const size_t p = static_cast<size_t>(kSampleStart - kFirstYear) + i;
    EXPECT_EQ(r.year, kSampleStart + static_cast<int>(i));
    // series[0] through series[3] are REALINV, CONSTANT, REALGNP and REALINT in file order. The
    // 1e-9 tolerance needs the table to carry the file's values unchanged.
    EXPECT_NEAR(static_cast<double>(r.y), static_cast<double>(series[0].values[p]), 1e-9);
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(static_cast<double>(r.x[j]), static_cast<double>(series[1 + j].values[p]), 1e-9);
  }

  const Records tex = readRecords(dir / "EXAMOUT.TEX");
  expectDocumentHead(tex);
  ASSERT_EQ(tex.size(), 22u + 6u + 2u) << "one solution block";
  EXPECT_TRUE(endsWithClosing(tex));
  const Solution s = readSolution(tex, 22, "the only exam");
  // The head of a blank name rtrims down to the student number.
  EXPECT_EQ(s.head, " 001");
  // The block shows the estimates themselves here, not round values.
  const Answers a = regre2test::answersFor(exam.rows);
  for (int j = 0; j < 3; ++j) expectPrinted("b", s.b[j], a.b[j], 1, "no students");
  expectPrinted("Var.", s.var, a.s2, 1, "no students");
  expectStatistics(s, a, "no students");
}

// Data files the exam cannot use are refused at set-up: the message, a line
// naming the file, a complete solutions document without exams, an error status.
TEST_F(Regre2EndToEnd, UnusableDataAreRefusedAtSetUp) {
  // Each case edits the sample data or the folder, then expects the message line and, when
  // mentions is not empty, an *ERR* line about the data file right after it.
  struct Case {
    const char* folder;
    std::function<void(Records&, fs::path)> edit;
    const char* message;   // the first console line of the refusal
    const char* mentions;  // what the line after it names ("" when none)
  };
  // The header and value records of REALINT are copied, renamed in columns 12-19 and inserted
  // after REALINT. Control index 4 becomes 4 so readSeries also counts the copy.
  auto addRegressor = [](Records& dat, fs::path) {
    // A fourth regressor, a copy of REALINT named TREND, after the others.
    const Series rate = seriesNamed(dat, "REALINT");
    Records copy(dat.begin() + rate.header, dat.begin() + rate.end);
    copy[0].replace(11, 8, "TREND   ");
    dat.insert(dat.begin() + rate.end, copy.begin(), copy.end());
    setControl(dat, 4, 4);
  };
  const Case cases[] = {
      {"four-regressors", addRegressor, " KORVELAN-REGRE2: INSUFFICIENT DIMENSIONS", "NEXO = 4"},
      {"two-endogenous",
       [](Records& dat, fs::path) {
         // REALINV is duplicated right after itself, and control index 2 is raised to 2 to count
         // the second copy.
         const Series inv = seriesNamed(dat, "REALINV");
         Records copy(dat.begin() + inv.header, dat.begin() + inv.end);
         dat.insert(dat.begin() + inv.end, copy.begin(), copy.end());
         setControl(dat, 2, 2);
       },
       " KORVELAN-REGRE2: INSUFFICIENT DIMENSIONS", "NEND = 2"},
      {"short-sample",
       // 14 years, 5 after a shift of 9: no degree of freedom for the LM test
       [](Records& dat, fs::path) { setControl(dat, 9, 1978); },
       " KORVELAN-REGRE2: INSUFFICIENT DIMENSIONS", "1965..1978"},
      {"no-room-for-lags",
       [](Records& dat, fs::path) { setControl(dat, 8, 1964); },  // the sample starts in year 2
       " KORVELAN-REGRE2: INSUFFICIENT DIMENSIONS", ""},
      {"two-disturbances",
       [](Records& dat, fs::path) {
         // Control index 3 is set to 2. The records from the end of the last series read up to the
         // first record that is exactly "    3" are copied and inserted just before that record.
         setControl(dat, 3, 2);
         // A second residual series, a copy of the first, before the coefficients.
         const auto it = std::find_if(dat.begin(), dat.end(),
                                      [](const std::string& r) { return r == "    3"; });
         Records resid(dat.begin() + (readSeries(dat).back().end), it);
         dat.insert(it, resid.begin(), resid.end());
       },
       " EQUATION WITH DISTURBANCE U(  2) DOES NOT APPEAR IN THE MODEL;", ""},
      {"301-names",
       [](Records&, fs::path dir) {
         // The 301 class-list lines are written as %3d and then two 20-column fields, so they fit
         // the columns classNames reads.
         Records names;
         for (int k = 1; k <= 301; ++k) {
           char rec[64];
           std::snprintf(rec, sizeof rec, "%3d %-20s%-20s", k, ("SURNAME" + num3(k)).c_str(), "FIRST");
           names.push_back(rec);
         }
         writeRecords(dir / "NAMES.TXT", names);
       },
       " KORVELAN-REGRE2: INSUFFICIENT DIMENSIONS", ""},
  };
  // NAMES.TXT is copied before the edit runs, so the 301-names case overwrites it. The data file
  // is written only after the edit.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Records dat = sampleData();
    const fs::path dir = base_ / c.folder;
    fs::create_directories(dir);
    fs::copy_file(sampleDir() / "NAMES.TXT", dir / "NAMES.TXT");
    c.edit(dat, dir);
    writeRecords(dir / "KORVELAN-REGRE2.DAT", dat);
    const RunResult run = runProgram(dir);
    EXPECT_NE(run.status, 0) << run.console;
    const Records lines = consoleLines(run.console);
    // The message must match a whole console line exactly, trailing characters included.
    const auto at = std::find(lines.begin(), lines.end(), c.message);
    ASSERT_NE(at, lines.end()) << run.console;
    if (*c.mentions) {
      ASSERT_NE(at + 1, lines.end()) << run.console;
      EXPECT_EQ(at[1].rfind("*ERR* KORVELAN-REGRE2.DAT", 0), 0u) << run.console;
      EXPECT_NE(at[1].find(c.mentions), std::string::npos) << run.console;
    }
    const Records tex = readRecords(dir / "EXAMOUT.TEX");
    expectDocumentHead(tex);
    // 24 records means the 16 preamble records, the 6 box records and the 2 closing records, with
    // no solution block.
    EXPECT_EQ(tex.size(), 24u) << "preamble, box and the closing records only";
    EXPECT_TRUE(endsWithClosing(tex));
    EXPECT_TRUE(examFiles(dir).empty());
  }
}

TEST_F(Regre2EndToEnd, SingularRegressorsStopWithInversionError) {
  Records dat = sampleData();
  scaleSeries(dat, "REALINT", 0);  // X'X gets a zero row
  const fs::path dir = folder("run", &dat);

  const RunResult run = runProgram(dir);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.console.find(" INVERSION ERROR=    1000"), std::string::npos) << run.console;
  const Records tex = readRecords(dir / "EXAMOUT.TEX");
  expectDocumentHead(tex);
  // 22 records means the preamble and box only, without the closing records.
  EXPECT_EQ(tex.size(), 22u) << "the run stops before any solution block";
  EXPECT_FALSE(endsWithClosing(tex));
  EXPECT_TRUE(examFiles(dir).empty());
}

// Regressors so large that the estimates never settle within the calibration
// tolerance: every attempt reaches the pass limit, and the run ends with a
// message instead of redoing the first student for ever.
TEST_F(Regre2EndToEnd, CalibrationThatNeverConvergesEndsTheRun) {
  Records dat = sampleData();
  // REALGNP is scaled by 500 and REALINT by 10000.
  scaleSeries(dat, "REALGNP", 500);
  scaleSeries(dat, "REALINT", 10000);
  const fs::path dir = folder("run", &dat);

  const RunResult run = runProgram(dir);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.console.find("CALIBRATION DID NOT CONVERGE"), std::string::npos) << run.console;
  const Records lines = consoleLines(run.console);
  ASSERT_FALSE(lines.empty());
  // The run must end on this *ERR* line naming student 001, with nothing printed after it.
  EXPECT_EQ(lines.back().rfind("*ERR* KORVELAN-REGRE2.DAT: STUDENT 001", 0), 0u) << lines.back();
  EXPECT_TRUE(endsWithClosing(readRecords(dir / "EXAMOUT.TEX")));
  EXPECT_TRUE(examFiles(dir).empty());
  // 30 seconds is far below the 600 s timeout, so a run that loops for a long time fails here.
  EXPECT_LT(run.seconds, 30.0);
}

}  // namespace
