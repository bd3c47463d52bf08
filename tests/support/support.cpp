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

Records readRecords(const fs::path& p) {
  Records out;
  std::istringstream in(readBytes(p));
  for (std::string line; std::getline(in, line);) out.push_back(rtrim(line));
  return out;
}

void writeRecords(const fs::path& p, const Records& records) {
  std::ofstream out(p, std::ios::binary);
  for (const auto& r : records) out << r << '\n';
}

std::vector<std::string> examFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.size() == 11 && n.rfind("EXAM", 0) == 0 && n.substr(7) == ".TXT") names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string num3(int k) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", k);
  return buf;
}

fs::path examplesDir(const std::string& program) { return fs::path(KV_EXAMPLES_DIR) / program; }

// ------------------------------------------------------------- running

RunResult runProgram(const std::string& exe, const fs::path& dir, int seconds) {
  const fs::path console = dir.parent_path() / (dir.filename().string() + ".console");
  const std::string cmd = "cd '" + dir.string() + "' && timeout " + std::to_string(seconds) +
                          " '" + exe + "' >'" + console.string() + "' 2>&1 </dev/null";
  const auto start = std::chrono::steady_clock::now();
  const int raw = std::system(cmd.c_str());
  RunResult r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.console = readBytes(console);
  return r;
}

Records consoleLines(const std::string& console) {
  Records out;
  std::istringstream in(console);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool consoleHasLineStarting(const std::string& console, const std::string& head) {
  std::istringstream in(console);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(head, 0) == 0) return true;
  return false;
}

// ------------------------------------------------------------- record layouts

Item Lit(const std::string& text) { return {'L', text, static_cast<int>(text.size()), 0}; }
Item Int(int w) { return {'I', "", w, 0}; }
Item Fix(int w, int d) { return {'F', "", w, d}; }

namespace {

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

}  // namespace

std::vector<Real> readRecord(const std::string& rec, const std::vector<Item>& layout,
                             const std::string& where) {
  std::vector<Real> values;
  size_t pos = 0;
  for (const Item& it : layout) {
    const std::string field = rec.substr(std::min(pos, rec.size()), it.w);
    if (it.kind == 'L') {
      if (rtrim(field) != rtrim(it.text))
        throw std::runtime_error(where + ": expected \"" + it.text + "\" at column " +
                                 std::to_string(pos + 1) + " of \"" + rec + "\"");
    } else {
      if (field.size() != static_cast<size_t>(it.w) || !isNumberField(field, it.kind, it.d))
        throw std::runtime_error(where + ": field " + std::string(1, it.kind) + std::to_string(it.w) +
                                 (it.kind == 'F' ? "." + std::to_string(it.d) : "") + " at column " +
                                 std::to_string(pos + 1) + " holds \"" + field + "\" in \"" + rec +
                                 "\"");
      values.push_back(std::strtold(field.c_str(), nullptr));
    }
    pos += it.w;
  }
  if (rtrim(rec).size() > pos)
    throw std::runtime_error(where + ": text after the last field of \"" + rec + "\"");
  return values;
}

void expectPrinted(const std::string& label, Real printed, Real computed, int decimals,
                   const std::string& who) {
  const Real unit = std::pow(10.0L, -decimals);
  EXPECT_LE(std::fabs(printed - computed), unit * 1.000001L)
      << who << " " << label << ": printed " << static_cast<double>(printed) << ", recomputed "
      << static_cast<double>(computed);
}

std::string printedAs(Real x, int d) {
  char buf[64];
  const Real scale = std::pow(10.0L, d);
  const Real r = std::round(x * scale) / scale;  // half away from zero
  std::snprintf(buf, sizeof buf, "%.*Lf", d, r);
  std::string s = buf;
  if (s.rfind("-", 0) == 0 && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

// ------------------------------------------------------------- data file

std::vector<int> controlValues(const Records& dat) {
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
  for (int x : v) rec += (rec.empty() ? "" : " ") + std::to_string(x);
  dat[3] = rec;
}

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

void setSeriesValue(Records& dat, const std::string& name, size_t i, const std::string& text) {
  const Series s = seriesNamed(dat, name);
  std::string& rec = dat.at(s.header + 1 + i / 4);
  rec.resize(std::max<size_t>(rec.size(), 60), ' ');
  rec.replace(15 * (i % 4), 15, (std::string(15, ' ') + text).substr(text.size()));
}

// ------------------------------------------------------------- class list

std::vector<std::string> classNames(const fs::path& p) {
  std::vector<std::string> names;
  std::istringstream in(readBytes(p));
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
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

Records makeClassList(int n) {
  Records names;
  for (int k = 1; k <= n; ++k) {
    char rec[64];
    std::snprintf(rec, sizeof rec, "%3d %-20s%-20s", k, ("SURNAME" + num3(k)).c_str(), "FIRSTNAME");
    names.push_back(rec);
  }
  return names;
}

// ------------------------------------------------------------- solutions document

const Records kPreamble = {
    "\\documentclass{article}", "\\raggedbottom",          "\\topmargin -2.0cm",
    "\\footskip 0mm",           "\\textwidth 17.8cm",      "\\textheight 27.0cm",
    "\\parindent 0.0cm",        "\\parskip 0.0cm",         "\\oddsidemargin -1.5cm",
    "\\evensidemargin -1.5cm",  "\\headheight 0.0cm",      "\\headsep 0.0cm",
    "\\begin{document}",        "\\footnotesize",          "\\baselineskip=0.25cm",
    "\\begin{verbatim}"};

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
  return tex.size() >= 2 && tex[tex.size() - 2] == "\\end{verbatim}" && tex.back() == "\\end{document}";
}

// ------------------------------------------------------------- least squares

Real LsFit::quadInv(const std::vector<Real>& x) const {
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

}  // namespace kvtest
