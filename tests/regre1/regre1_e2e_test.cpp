// End-to-end tests of KORVELAN-REGRE1.
//
// Each test copies the sample inputs (or a variant of them) into a scratch
// folder, runs the program there and reads what a student and a teacher get.
// Nothing here shares code with the program: the exam files are read with a
// small fixed-column reader of this file, and every answer of the solution
// block is recomputed from the printed data table by our own least squares
// (Householder QR in long double).

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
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

namespace fs = std::filesystem;

namespace {

using Real = long double;
using Records = std::vector<std::string>;

const int kStudents = 30;  // names in the sample NAMES.TXT
const int kPeriods = 60;   // periods of the sample data file
const std::string kClosing1 = "\\end{verbatim}";
const std::string kClosing2 = "\\end{document}";

// ---------------------------------------------------------------- files

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The records of a text file. Line ends and trailing blanks are dropped, since
// the program may or may not keep the trailing blanks of a record.
Records readRecords(const fs::path& p) {
  Records out;
  std::istringstream in(readBytes(p));
  for (std::string line; std::getline(in, line);) out.push_back(rtrim(line));
  return out;
}

void writeRecords(const fs::path& p, const Records& recs) {
  std::ofstream out(p, std::ios::binary);
  for (const auto& r : recs) out << r << '\n';
}

fs::path sampleDir() { return fs::path(KV_EXAMPLES_DIR) / "regre1"; }

Records sampleData() { return readRecords(sampleDir() / "KORVELAN-REGRE1.DAT"); }

std::vector<std::string> examFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.rfind("EXAM", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".TXT") names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string num3(int k) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03d", k);
  return buf;
}

// ---------------------------------------------------------------- running

struct RunResult {
  int status = -1;  // exit status, -1 when killed by a signal
  std::string console;
};

// Runs the program in `dir`, standard output and error together as the console.
RunResult runProgram(const fs::path& dir) {
  const fs::path console = dir.parent_path() / (dir.filename().string() + ".console");
  const std::string cmd = "cd '" + dir.string() + "' && timeout 600 '" + std::string(KV_REGRE1_EXE) +
                          "' >'" + console.string() + "' 2>&1 </dev/null";
  const int raw = std::system(cmd.c_str());
  RunResult r;
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.console = readBytes(console);
  return r;
}

bool consoleHasLineStarting(const std::string& console, const std::string& head) {
  std::istringstream in(console);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(head, 0) == 0) return true;
  return false;
}

// ---------------------------------------------------------------- data file

// One series of the data file: its header record index and its values.
struct Series {
  std::string name;
  int first = 0, last = 0;
  size_t header = 0;  // record index of the header
  std::vector<Real> values;
};

std::vector<int> controlValues(const Records& dat) {
  std::istringstream in(dat.at(3));
  std::vector<int> v;
  for (int x; in >> x;) v.push_back(x);
  if (v.size() != 11) throw std::runtime_error("control record of the sample is not one record of 11 integers");
  return v;
}

void setControl(Records& dat, int index, int value) {
  std::vector<int> v = controlValues(dat);
  v.at(index) = value;
  std::string rec;
  for (int x : v) rec += (rec.empty() ? "" : " ") + std::to_string(x);
  dat[3] = rec;
}

// The endogenous and exogenous series: header "(2I5,1X,A8,1X,I1)", values "(4F15.6)".
std::vector<Series> readSeries(const Records& dat) {
  const std::vector<int> c = controlValues(dat);
  std::vector<Series> out;
  size_t r = 4;
  for (int s = 0; s < c[2] + c[4]; ++s) {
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

Series seriesNamed(const Records& dat, const std::string& name) {
  for (const auto& s : readSeries(dat))
    if (s.name == name) return s;
  throw std::runtime_error("no series " + name + " in the data file");
}

// Replaces every value of one series by zero.
void zeroSeries(Records& dat, const std::string& name) {
  const Series s = seriesNamed(dat, name);
  const size_t count = s.values.size();
  for (size_t i = 0; i < (count + 3) / 4; ++i) {
    std::string rec;
    for (size_t j = 4 * i; j < std::min(count, 4 * i + 4); ++j) rec += "       0.000000";
    dat[s.header + 1 + i] = rec;
  }
}

// ---------------------------------------------------------------- class list

// The 40-character names of a class list: columns 5-24 and 25-44, each field
// cut after its last non-blank character, followed by one blank.
std::vector<std::string> classNames(const fs::path& p) {
  std::vector<std::string> names;
  std::istringstream in(readBytes(p));
  for (std::string line; std::getline(in, line);) {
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
  char kind;  // 'L', 'I' or 'F'
  std::string text;
  int w = 0, d = 0;
};
Item Lit(const std::string& t) { return {'L', t, static_cast<int>(t.size()), 0}; }
Item Int(int w) { return {'I', "", w, 0}; }
Item Fix(int w, int d) { return {'F', "", w, d}; }

bool isNumberField(const std::string& field, char kind, int d) {
  const std::string t = trim(field);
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

// Reads a record under a layout and returns the values of its number fields.
// Throws when the record does not have the layout exactly.
std::vector<Real> readRecord(const std::string& rec, const std::vector<Item>& layout, const std::string& where) {
  std::vector<Real> values;
  size_t pos = 0;
  for (const Item& it : layout) {
    const std::string field = rec.substr(std::min(pos, rec.size()), it.w);
    if (it.kind == 'L') {
      if (rtrim(field) != rtrim(it.text))
        throw std::runtime_error(where + ": expected \"" + it.text + "\" at column " + std::to_string(pos + 1) +
                                 " of \"" + rec + "\"");
    } else {
      if (field.size() != static_cast<size_t>(it.w) || !isNumberField(field, it.kind, it.d))
        throw std::runtime_error(where + ": field " + std::string(1, it.kind) + std::to_string(it.w) +
                                 (it.kind == 'F' ? "." + std::to_string(it.d) : "") + " at column " +
                                 std::to_string(pos + 1) + " holds \"" + field + "\" in \"" + rec + "\"");
      values.push_back(std::strtold(field.c_str(), nullptr));
    }
    pos += it.w;
  }
  if (rtrim(rec).size() > pos) throw std::runtime_error(where + ": text after the last field of \"" + rec + "\"");
  return values;
}

// A data row "(I5,2X,5F9.2)".
const std::vector<Item> kRowLayout = {Int(5), Lit("  "), Fix(9, 2), Fix(9, 2), Fix(9, 2), Fix(9, 2), Fix(9, 2)};

// ---------------------------------------------------------------- least squares

using Matrix = std::vector<std::vector<Real>>;  // one row per observation

// Least squares by Householder QR. quadInv(x) = x'(X'X)^-1 x = |R^-T x|^2.
struct LsFit {
  std::vector<Real> b;
  Real rss = 0;
  Matrix r;  // k x k upper triangle

  Real quadInv(const std::vector<Real>& x) const {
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
};

LsFit leastSquares(const Matrix& x, const std::vector<Real>& y) {
  const size_t n = x.size(), k = x.at(0).size();
  Matrix a = x;
  std::vector<Real> qty = y;
  for (size_t j = 0; j < k; ++j) {
    Real norm = 0;
    for (size_t i = j; i < n; ++i) norm += a[i][j] * a[i][j];
    norm = std::sqrt(norm);
    const Real alpha = (a[j][j] > 0) ? -norm : norm;
    std::vector<Real> v(n, 0);
    for (size_t i = j; i < n; ++i) v[i] = a[i][j];
    v[j] -= alpha;
    Real vv = 0;
    for (size_t i = j; i < n; ++i) vv += v[i] * v[i];
    if (vv == 0) continue;
    for (size_t c = j; c < k; ++c) {  // a := (I - 2vv'/v'v) a
      Real s = 0;
      for (size_t i = j; i < n; ++i) s += v[i] * a[i][c];
      s = 2 * s / vv;
      for (size_t i = j; i < n; ++i) a[i][c] -= s * v[i];
    }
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
  for (size_t t = 0; t < n; ++t) {
    Real e = y[t];
    for (size_t j = 0; j < k; ++j) e -= f.b[j] * x[t][j];
    f.rss += e * e;
  }
  return f;
}

// ---------------------------------------------------------------- the exam's answers

// One row of the printed table: observation number, INCOME, CONSTANT, HOURS, AGE, EDU.
struct Row {
  int obs;
  Real y, x[4];
};

// Everything the solution block reports, recomputed from the printed table.
struct Answers {
  int n = 0;
  std::vector<Real> b;
  Real urss = 0, s2 = 0, varn = 0;
  Real t[4] = {0, 0, 0, 0}, t4unilat = 0;
  Real rrss = 0, f = 0, lr = 0;
  Real forec = 0, sefor = 0, resetf = 0, ugsalf = 0;
};

Answers answersFor(const std::vector<Row>& rows) {
  const std::vector<Real> x0 = {1, 40, 23, 16}, x1 = {1, 40, 60, 5};
  Answers a;
  a.n = static_cast<int>(rows.size());
  const Real n = a.n;
  Matrix x, restricted, equal;
  std::vector<Real> y;
  for (const Row& r : rows) {
    x.push_back({r.x[0], r.x[1], r.x[2], r.x[3]});
    restricted.push_back({r.x[0], r.x[1]});
    // b3*(23-60) + b4*(16-5) = 0: INCOME on (1, HOURS, AGE + 37/11 EDU)
    const Real w = r.x[2] - ((x0[2] - x1[2]) * r.x[3]) / (x0[3] - x1[3]);
    equal.push_back({r.x[0], r.x[1], w});
    y.push_back(r.y);
  }
  const LsFit u = leastSquares(x, y);
  a.b = u.b;
  a.urss = u.rss;
  a.s2 = u.rss / (n - 4);
  a.varn = u.rss / n;
  for (int j = 0; j < 4; ++j) {
    std::vector<Real> e(4, 0);
    e[j] = 1;
    a.t[j] = u.b[j] / std::sqrt(a.s2 * u.quadInv(e));
    if (j == 3) a.t4unilat = (u.b[3] - 30) / std::sqrt(a.s2 * u.quadInv(e));
  }
  a.rrss = leastSquares(restricted, y).rss;
  a.f = ((a.rrss - a.urss) / 2) / (a.urss / (n - 4));
  a.lr = n * std::log(a.rrss / a.urss);
  for (int j = 0; j < 4; ++j) a.forec += u.b[j] * x0[j];
  a.sefor = std::sqrt((u.quadInv(x0) + 1) * a.s2);
  Matrix z;  // RESET: the regressors with the squared and cubed fitted values
  for (size_t t = 0; t < x.size(); ++t) {
    Real fit = 0;
    for (int j = 0; j < 4; ++j) fit += u.b[j] * x[t][j];
    z.push_back({x[t][0], x[t][1], x[t][2], x[t][3], fit * fit, fit * fit * fit});
  }
  const Real rssa = leastSquares(z, y).rss;
  a.resetf = ((a.urss - rssa) / 2) / (rssa / (n - 6));
  a.ugsalf = (leastSquares(equal, y).rss - a.urss) / (a.urss / (n - 4));
  return a;
}

// Round values of student k: coefficients b1..b4 and the disturbance variance.
struct RoundValues {
  Real b[4];
  Real v;
};

RoundValues roundValues(int k) {
  RoundValues r = (k % 2 == 0) ? RoundValues{{800, 4, 1, 20}, 0} : RoundValues{{900, 5, 2, 15}, 0};
  if (k % 3 == 0) r = RoundValues{{700, 6, 4, 15}, 22500};
  if (k % 3 != 0) r.v = 10000;
  if (k % 7 == 0) r.v = 40000;
  for (int s : {8, 16, 26, 38, 46, 58})
    if (k == s) r.v = 62500;
  return r;
}

// ---------------------------------------------------------------- exam files

const std::string kModelText = " INCOME(i) = b1 + b2*HOURS(i) + b3*AGE(i) + b4*EDU(i) + u(i)";

std::string pad(const std::string& s, size_t w) { return (s + std::string(w, ' ')).substr(0, w); }

// "(/,'    i',5X,A8,3X,A7,1X,A7,3X,A8,1X,A8)" with INCOME, CONSTANT, HOURS, AGE, EDU.
std::string columnHeading() {
  return rtrim("    i" + std::string(5, ' ') + pad("INCOME", 8) + std::string(3, ' ') + pad("CONSTANT", 7) + " " +
               pad("HOURS", 7) + std::string(3, ' ') + pad("AGE", 8) + " " + pad("EDU", 8));
}

std::string titleRecord(int k, const std::string& name40) {
  return " " + num3(k) + " " + name40 + std::string(8, ' ') + " Linear regression - cross-section data";
}

struct ExamFile {
  Records box;
  std::vector<Row> rows;
};

// Reads EXAMnnn.TXT: title, empty record, box, model text, empty record,
// heading, then nothing but data rows.
ExamFile readExamFile(const fs::path& p, int k, const std::string& name40) {
  const Records r = readRecords(p);
  const std::string where = p.filename().string();
  if (r.size() < 11) throw std::runtime_error(where + ": only " + std::to_string(r.size()) + " records");
  if (r[0] != titleRecord(k, name40)) throw std::runtime_error(where + ": title record \"" + r[0] + "\"");
  if (!r[1].empty()) throw std::runtime_error(where + ": record 2 not empty");
  if (r[8] != kModelText) throw std::runtime_error(where + ": model text \"" + r[8] + "\"");
  if (!r[9].empty()) throw std::runtime_error(where + ": record 10 not empty");
  if (r[10] != columnHeading()) throw std::runtime_error(where + ": column heading \"" + r[10] + "\"");
  ExamFile e;
  e.box.assign(r.begin() + 2, r.begin() + 8);
  for (size_t i = 11; i < r.size(); ++i) {
    const auto v = readRecord(r[i], kRowLayout, where + " record " + std::to_string(i + 1));
    e.rows.push_back({static_cast<int>(v[0]), v[1], {v[2], v[3], v[4], v[5]}});
  }
  return e;
}

// ---------------------------------------------------------------- solutions document

const Records kPreamble = {
    "\\documentclass{article}", "\\raggedbottom",        "\\topmargin -2.0cm",     "\\footskip 0mm",
    "\\textwidth 17.8cm",       "\\textheight 27.0cm",   "\\parindent 0.0cm",      "\\parskip 0.0cm",
    "\\oddsidemargin -1.5cm",   "\\evensidemargin -1.5cm", "\\headheight 0.0cm",   "\\headsep 0.0cm",
    "\\begin{document}",        "\\footnotesize",        "\\baselineskip=0.25cm", "\\begin{verbatim}"};

// The preamble, then a citation box of six 92-column records.
void expectDocumentHead(const Records& tex) {
  ASSERT_GE(tex.size(), 22u);
  for (size_t i = 0; i < kPreamble.size(); ++i) EXPECT_EQ(tex[i], kPreamble[i]) << "preamble record " << i + 1;
  const std::string stars = " " + std::string(91, '*');
  EXPECT_EQ(tex[16], stars);
  EXPECT_EQ(tex[21], stars);
  for (size_t i = 17; i <= 20; ++i) {
    EXPECT_EQ(tex[i].size(), 92u) << "box record " << i - 15;
    EXPECT_EQ(tex[i].substr(0, 3), " * ") << "box record " << i - 15;
    EXPECT_EQ(tex[i].substr(tex[i].size() >= 2 ? tex[i].size() - 2 : 0), " *") << "box record " << i - 15;
  }
}

bool endsWithClosing(const Records& tex) {
  return tex.size() >= 2 && tex[tex.size() - 2] == kClosing1 && tex.back() == kClosing2;
}

// One solution block as printed.
struct Solution {
  std::string head;  // " nnn name"
  Real b[4], var, varn;
  int n;
  Real t[4], t4unilat;
  int dfF;
  Real f, rrss, urss, lr;
  Real forec, sefor;
  int dfReset;
  Real resetf;
  int dfUg;
  Real ugsalf;
};

Solution readSolution(const Records& tex, size_t at, const std::string& where) {
  if (at + 6 > tex.size()) throw std::runtime_error(where + ": solutions document ends early");
  if (!tex[at].empty()) throw std::runtime_error(where + ": block does not begin with an empty record");
  Solution s;
  s.head = tex[at + 1];
  auto v = readRecord(tex[at + 2],
                      {Lit("     b1="), Fix(5, 1), Lit("; b2="), Fix(5, 1), Lit("; b3="), Fix(5, 1), Lit("; b4="),
                       Fix(5, 1), Lit("; n="), Int(3), Lit("; Var.="), Fix(8, 0), Lit("; Var(n)="), Fix(9, 2)},
                      where);
  std::copy(v.begin(), v.begin() + 4, s.b);
  s.n = static_cast<int>(v[4]);
  s.var = v[5];
  s.varn = v[6];
  v = readRecord(tex[at + 3],
                 {Lit("     t="), Fix(6, 2), Fix(10, 2), Fix(10, 2), Fix(10, 2), Lit("; t4unilat="), Fix(6, 2)}, where);
  std::copy(v.begin(), v.begin() + 4, s.t);
  s.t4unilat = v[4];
  v = readRecord(tex[at + 4],
                 {Lit("     F(2,"), Int(2), Lit(")="), Fix(6, 2), Lit("; Rrss="), Fix(9, 0), Lit("; Urss="), Fix(9, 0),
                  Lit("; LR="), Fix(6, 2)},
                 where);
  s.dfF = static_cast<int>(v[0]);
  s.f = v[1];
  s.rrss = v[2];
  s.urss = v[3];
  s.lr = v[4];
  v = readRecord(tex[at + 5],
                 {Lit("     Forec="), Fix(8, 2), Lit("; se.for="), Fix(7, 2), Lit("; Reset-F(2,"), Int(2), Lit(")="),
                  Fix(5, 2), Lit("; Ug.sal-F(1,"), Int(2), Lit(")="), Fix(6, 2)},
                 where);
  s.forec = v[0];
  s.sefor = v[1];
  s.dfReset = static_cast<int>(v[2]);
  s.resetf = v[3];
  s.dfUg = static_cast<int>(v[4]);
  s.ugsalf = v[5];
  return s;
}

// A printed value matches when it is within one unit of its last digit of
// our value (the unit absorbs a tie at the rounding boundary).
void expectPrinted(const char* label, Real printed, Real computed, int decimals, const std::string& who) {
  const Real unit = std::pow(10.0L, -decimals);
  EXPECT_LE(std::fabs(printed - computed), unit * 1.000001L)
      << who << " " << label << ": printed " << static_cast<double>(printed) << ", recomputed "
      << static_cast<double>(computed);
}

// The statistics of a solution block against our answers from the printed table.
void expectStatistics(const Solution& s, const Answers& a, const std::string& who) {
  EXPECT_EQ(s.n, a.n) << who;
  EXPECT_EQ(s.dfF, a.n - 4) << who;
  EXPECT_EQ(s.dfReset, a.n - 6) << who;
  EXPECT_EQ(s.dfUg, a.n - 4) << who;
  expectPrinted("Var(n)", s.varn, a.varn, 2, who);
  const char* tLabel[4] = {"t1", "t2", "t3", "t4"};
  for (int j = 0; j < 4; ++j) expectPrinted(tLabel[j], s.t[j], a.t[j], 2, who);
  expectPrinted("t4unilat", s.t4unilat, a.t4unilat, 2, who);
  expectPrinted("F", s.f, a.f, 2, who);
  expectPrinted("Rrss", s.rrss, a.rrss, 0, who);
  expectPrinted("Urss", s.urss, a.urss, 0, who);
  expectPrinted("LR", s.lr, a.lr, 2, who);
  expectPrinted("Forec", s.forec, a.forec, 2, who);
  expectPrinted("se.for", s.sefor, a.sefor, 2, who);
  expectPrinted("Reset-F", s.resetf, a.resetf, 2, who);
  expectPrinted("Ug.sal-F", s.ugsalf, a.ugsalf, 2, who);
}

// ---------------------------------------------------------------- fixture

class Regre1EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    base_ = fs::path(KV_TEST_TMP) / "regre1" / info->name();
    fs::remove_all(base_);
    fs::create_directories(base_);
  }

  // A fresh run folder with the sample data file (or the given variant) and,
  // unless told otherwise, the sample class list.
  fs::path folder(const std::string& name, const Records* dat = nullptr, bool withNames = true) {
    const fs::path dir = base_ / name;
    fs::create_directories(dir);
    if (dat)
      writeRecords(dir / "KORVELAN-REGRE1.DAT", *dat);
    else
      fs::copy_file(sampleDir() / "KORVELAN-REGRE1.DAT", dir / "KORVELAN-REGRE1.DAT");
    if (withNames) fs::copy_file(sampleDir() / "NAMES.TXT", dir / "NAMES.TXT");
    return dir;
  }

  fs::path base_;
};

// ---------------------------------------------------------------- tests

// The sample run: every student's exam is checked against our own estimation
// of the printed table.
TEST_F(Regre1EndToEnd, SampleRunGivesRoundEstimatesAndMatchingStatistics) {
  const fs::path dir = folder("run");
  const RunResult run = runProgram(dir);
  ASSERT_EQ(run.status, 0) << run.console;

  std::vector<std::string> expected;
  for (int k = 1; k <= kStudents; ++k) expected.push_back("EXAM" + num3(k) + ".TXT");
  ASSERT_EQ(examFiles(dir), expected);

  const Records tex = readRecords(dir / "EXAMOUT.TEX");
  expectDocumentHead(tex);
  ASSERT_EQ(tex.size(), 22u + 6u * kStudents + 2u) << "preamble, box, 6 records per student, closing records";
  EXPECT_TRUE(endsWithClosing(tex));

  const Records box(tex.begin() + 16, tex.begin() + 22);
  const std::vector<std::string> names = classNames(dir / "NAMES.TXT");
  const Series edu = seriesNamed(sampleData(), "EDU");
  ASSERT_EQ(names.size(), static_cast<size_t>(kStudents));

  for (int k = 1; k <= kStudents; ++k) {
    const std::string who = "student " + num3(k);
    SCOPED_TRACE(who);
    const ExamFile exam = readExamFile(dir / ("EXAM" + num3(k) + ".TXT"), k, names[k - 1]);
    EXPECT_EQ(exam.box, box);

    // The sample starts k mod 10 periods late; EDU is never moved, so its
    // column is the data file's from there on.
    const int shift = k % 10;
    ASSERT_EQ(exam.rows.size(), static_cast<size_t>(kPeriods - shift));
    for (size_t i = 0; i < exam.rows.size(); ++i) {
      EXPECT_EQ(exam.rows[i].obs, static_cast<int>(i) + 1);
      EXPECT_EQ(exam.rows[i].x[0], 1.0L);
      EXPECT_NEAR(static_cast<double>(exam.rows[i].x[3]), static_cast<double>(edu.values[shift + i]), 1e-9);
    }

    const Solution s = readSolution(tex, 22 + 6 * (k - 1), who);
    EXPECT_EQ(s.head, rtrim(" " + num3(k) + " " + names[k - 1]));

    const RoundValues rv = roundValues(k);
    const Answers a = answersFor(exam.rows);
    Real excess = 0;
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(s.b[j], rv.b[j]) << "printed b" << j + 1;
      // Our long double may differ from the program's double by rounding noise.
      EXPECT_GE(a.b[j], rv.b[j] - 1e-9L * std::max(1.0L, rv.b[j])) << "estimate b" << j + 1;
      excess += a.b[j] - rv.b[j];
    }
    EXPECT_EQ(s.var, rv.v) << "printed Var.";
    EXPECT_GE(a.s2, rv.v - 1e-9L * rv.v) << "estimated variance";
    excess += a.s2 - rv.v;
    EXPECT_LT(excess, 0.555L) << "total excess of the estimates over the round values";

    expectStatistics(s, a, who);
    EXPECT_LT(s.t4unilat, 0) << "b4 is 15 or 20, well below 30";

    char progress[40];
    std::snprintf(progress, sizeof progress, " STUDENT N.%3d;  NPROVE=", k);
    EXPECT_TRUE(consoleHasLineStarting(run.console, progress)) << "no progress line for " << who;
  }
}

TEST_F(Regre1EndToEnd, TwoRunsGiveIdenticalFiles) {
  const fs::path one = folder("one"), two = folder("two");
  ASSERT_EQ(runProgram(one).status, 0);
  ASSERT_EQ(runProgram(two).status, 0);
  const auto files = examFiles(one);
  ASSERT_EQ(files.size(), static_cast<size_t>(kStudents));
  ASSERT_EQ(examFiles(two), files);
  EXPECT_EQ(readBytes(one / "EXAMOUT.TEX"), readBytes(two / "EXAMOUT.TEX"));
  for (const auto& f : files) EXPECT_EQ(readBytes(one / f), readBytes(two / f)) << f;
}

TEST_F(Regre1EndToEnd, ClassListOf301NamesStopsWithDimensionMessage) {
  const fs::path dir = folder("run", nullptr, false);
  Records names;
  for (int k = 1; k <= 301; ++k) {
    char rec[64];
    std::snprintf(rec, sizeof rec, "%3d %-20s%-20s", k, ("SURNAME" + num3(k)).c_str(), "FIRSTNAME");
    names.push_back(rec);
  }
  writeRecords(dir / "NAMES.TXT", names);

  const RunResult run = runProgram(dir);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.console.find(" ESAME101: INSUFFICIENT DIMENSIONS"), std::string::npos) << run.console;
  const Records tex = readRecords(dir / "EXAMOUT.TEX");
  expectDocumentHead(tex);
  EXPECT_EQ(tex.size(), 24u) << "preamble, box and the closing records only";
  EXPECT_TRUE(endsWithClosing(tex));
  EXPECT_TRUE(examFiles(dir).empty());
}

TEST_F(Regre1EndToEnd, SingularRegressorsStopWithInversionError) {
  Records dat = sampleData();
  zeroSeries(dat, "EDU");  // X'X gets a zero row
  const fs::path dir = folder("run", &dat);

  const RunResult run = runProgram(dir);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.console.find(" INVERSION ERROR=    1000"), std::string::npos) << run.console;
  const Records tex = readRecords(dir / "EXAMOUT.TEX");
  expectDocumentHead(tex);
  EXPECT_EQ(tex.size(), 22u) << "the run stops before any solution block";
  EXPECT_FALSE(endsWithClosing(tex));
  EXPECT_TRUE(examFiles(dir).empty());
}

TEST_F(Regre1EndToEnd, SampleTooShortForTheLargestShiftStops) {
  Records dat = sampleData();
  setControl(dat, 9, 12);  // NFINPER: a sample of periods 1..12; a shift of 9 leaves 3
  const fs::path dir = folder("run", &dat);

  const RunResult run = runProgram(dir);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.console.find("SAMPLE TOO SHORT"), std::string::npos) << run.console;
  const Records tex = readRecords(dir / "EXAMOUT.TEX");
  expectDocumentHead(tex);
  EXPECT_EQ(tex.size(), 24u) << "preamble, box and the closing records only";
  EXPECT_TRUE(endsWithClosing(tex));
  EXPECT_TRUE(examFiles(dir).empty());
}

// With no students requested the program works once on the data as read.
TEST_F(Regre1EndToEnd, NoStudentsGivesOneExamOnTheDataAsRead) {
  Records dat = sampleData();
  setControl(dat, 0, 0);  // NSTUD
  const fs::path dir = folder("run", &dat, false);

  const RunResult run = runProgram(dir);
  ASSERT_EQ(run.status, 0) << run.console;
  ASSERT_EQ(examFiles(dir), std::vector<std::string>{"EXAM001.TXT"});
  const std::string blank(40, ' ');
  const ExamFile exam = readExamFile(dir / "EXAM001.TXT", 1, blank);

  const std::vector<Series> series = readSeries(dat);
  ASSERT_EQ(exam.rows.size(), static_cast<size_t>(kPeriods));
  for (size_t i = 0; i < exam.rows.size(); ++i) {
    const Row& r = exam.rows[i];
    EXPECT_EQ(r.obs, static_cast<int>(i) + 1);
    EXPECT_NEAR(static_cast<double>(r.y), static_cast<double>(series[0].values[i]), 1e-9) << "row " << i + 1;
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(static_cast<double>(r.x[j]), static_cast<double>(series[1 + j].values[i]), 1e-9)
          << series[1 + j].name << " row " << i + 1;
  }

  const Records tex = readRecords(dir / "EXAMOUT.TEX");
  expectDocumentHead(tex);
  ASSERT_EQ(tex.size(), 22u + 6u + 2u) << "one solution block";
  EXPECT_TRUE(endsWithClosing(tex));
  const Solution s = readSolution(tex, 22, "the only student");
  EXPECT_EQ(s.head, " 001");

  // The block shows the estimates themselves here, not round values.
  const Answers a = answersFor(exam.rows);
  const char* bLabel[4] = {"b1", "b2", "b3", "b4"};
  for (int j = 0; j < 4; ++j) expectPrinted(bLabel[j], s.b[j], a.b[j], 1, "no students");
  expectPrinted("Var.", s.var, a.s2, 0, "no students");
  expectStatistics(s, a, "no students");
}

// Data the exam cannot print or use are refused at set-up: a message naming
// the file, a complete solutions document without exams, an error status.
TEST_F(Regre1EndToEnd, UnusableDataAreRefusedAtSetUp) {
  struct Case {
    const char* folder;
    const char* what;
    std::function<void(Records&)> edit;
    const char* mentions;
  };
  const Case cases[] = {
      {"wide", "an INCOME too wide for the printed table",
       [](Records& dat) {
         const Series inc = seriesNamed(dat, "INCOME");
         dat[inc.header + 1].replace(0, 15, "  2000000.00000");
       },
       "INCOME"},
      {"past", "no students and a sample past the series",
       [](Records& dat) {
         setControl(dat, 0, 0);   // NSTUD
         setControl(dat, 9, 61);  // NFINPER one period after the data
       },
       "not the sample 1..61"},
  };
  for (const Case& c : cases) {
    Records dat = sampleData();
    c.edit(dat);
    const fs::path dir = folder(c.folder, &dat);
    const RunResult run = runProgram(dir);
    EXPECT_NE(run.status, 0) << c.what;
    EXPECT_NE(run.console.find("*ERR* KORVELAN-REGRE1.DAT"), std::string::npos)
        << c.what << "\n" << run.console;
    EXPECT_NE(run.console.find(c.mentions), std::string::npos) << c.what << "\n" << run.console;
    EXPECT_TRUE(endsWithClosing(readRecords(dir / "EXAMOUT.TEX"))) << c.what;
    EXPECT_TRUE(examFiles(dir).empty()) << c.what;
  }
}

TEST_F(Regre1EndToEnd, MissingDataFileIsReported) {
  const fs::path dir = base_ / "run";
  fs::create_directories(dir);
  fs::copy_file(sampleDir() / "NAMES.TXT", dir / "NAMES.TXT");

  const RunResult run = runProgram(dir);
  EXPECT_NE(run.status, 0);
  bool named = false;
  std::istringstream in(run.console);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("*ERR*", 0) == 0 && line.find("KORVELAN-REGRE1.DAT") != std::string::npos) named = true;
  EXPECT_TRUE(named) << "no *ERR* line naming the data file in:\n" << run.console;
}

}  // namespace
