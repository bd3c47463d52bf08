// What every program's end-to-end test needs and shares nothing with the
// programs: running an executable in a scratch folder, reading the records of
// the files it wrote, reading a record under a layout of literal texts and
// number fields, the data file's control record and series, the class list's
// names, and an independent least-squares oracle (Householder QR in long
// double). Each program's test keeps only its own answers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kvtest {

namespace fs = std::filesystem;
using Real = long double;
using Records = std::vector<std::string>;

// ------------------------------------------------------------- files

std::string rtrim(std::string s);  // trailing blanks and carriage returns dropped
std::string trim(const std::string& s);
std::string readBytes(const fs::path& p);
// The records of a text file, each without its line end and trailing blanks.
Records readRecords(const fs::path& p);
void writeRecords(const fs::path& p, const Records& records);
// The EXAMnnn.TXT files of a folder, sorted.
std::vector<std::string> examFiles(const fs::path& dir);
std::string num3(int k);  // "001"
fs::path examplesDir(const std::string& program);  // examples/<program>

// ------------------------------------------------------------- running

struct RunResult {
  int status = -1;  // exit status; -1 when killed by a signal
  std::string console;
  double seconds = 0;  // wall time of the run
};

// The records of a console, without their line ends.
Records consoleLines(const std::string& console);

// Runs `exe` in `dir` (no arguments, no input), standard output and error
// together as the console, with a time limit of `seconds`.
RunResult runProgram(const std::string& exe, const fs::path& dir, int seconds = 600);
bool consoleHasLineStarting(const std::string& console, const std::string& head);

#ifdef KV_TEST_TMP
// A fresh folder per test under KV_TEST_TMP/<suite>/<test>/ (KV_TEST_TMP is
// defined by each test executable).
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    base_ = fs::path(KV_TEST_TMP) / info->test_suite_name() / info->name();
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  // A subfolder `name` of the test's folder, created empty.
  fs::path folder(const std::string& name) const {
    const fs::path dir = base_ / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
  }
  fs::path base_;
};
#endif

// ------------------------------------------------------------- record layouts

// One item of a record layout: a literal text, an integer Iw or a fixed-point Fw.d.
struct Item {
  char kind;  // 'L', 'I' or 'F'
  std::string text;
  int w = 0, d = 0;
};
Item Lit(const std::string& text);
Item Int(int w);
Item Fix(int w, int d);

// Reads a record under a layout and returns the values of its number fields.
// Throws std::runtime_error, naming `where`, when the record does not have the
// layout exactly (a number field must be right-justified with exactly d
// decimals; text after the last item is refused).
std::vector<Real> readRecord(const std::string& rec, const std::vector<Item>& layout,
                             const std::string& where);

// A printed value matches when it is within one unit of its last digit of the
// recomputed value (the unit absorbs a tie at the rounding boundary).
void expectPrinted(const std::string& label, Real printed, Real computed, int decimals,
                   const std::string& who);
// The text a value prints as under Fw.d, rounded half away from zero, as a
// student's package would show it (no asterisks: a value too wide gives more).
std::string printedAs(Real x, int d);

// ------------------------------------------------------------- data file

std::vector<int> controlValues(const Records& dat);  // the 11 values of record 4
void setControl(Records& dat, int index, int value);

// One endogenous or exogenous series: header "(2I5,1X,A8,1X,I1)", values "(4F15.6)".
struct Series {
  std::string name;
  int first = 0, last = 0;
  size_t header = 0;  // record index of the header
  std::vector<Real> values;
};
std::vector<Series> readSeries(const Records& dat);
Series seriesNamed(const Records& dat, const std::string& name);
// Replaces one value (period index i from 0) of a series by `text` (15 columns).
void setSeriesValue(Records& dat, const std::string& name, size_t i, const std::string& text);

// ------------------------------------------------------------- class list

// The 40-character names of a class list: columns 5-24 and 25-44, each field
// cut after its last non-blank character, followed by one blank.
std::vector<std::string> classNames(const fs::path& p);
// A class list of n names SURNAMEnnn FIRSTNAME.
Records makeClassList(int n);

// ------------------------------------------------------------- solutions document

extern const Records kPreamble;
// The preamble, then a citation box of six 92-column records.
void expectDocumentHead(const Records& tex);
bool endsWithClosing(const Records& tex);

// ------------------------------------------------------------- least squares

using RealMatrix = std::vector<std::vector<Real>>;  // one row per observation

// Least squares by Householder QR. quadInv(x) = x'(X'X)^-1 x.
struct LsFit {
  std::vector<Real> b;
  Real rss = 0;
  RealMatrix r;  // k x k upper triangle
  Real quadInv(const std::vector<Real>& x) const;
};
LsFit leastSquares(const RealMatrix& x, const std::vector<Real>& y);

}  // namespace kvtest
