// What every program's end-to-end test needs and shares nothing with the
// programs: running an executable in a scratch folder filled with its sample
// inputs or variants of them, reading the records of the files it wrote, the
// frame of an exam paper and of the solutions document, reading a record under
// a layout of literal texts and number fields, the data file's control record
// and series, the class list's names, an independent least-squares oracle
// (Householder QR in long double) and a small-matrix inverse for the other
// oracles. Each program's test keeps only its own answers.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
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
// Every file of a folder, by name, with its bytes.
std::map<std::string, std::string> folderFiles(const fs::path& dir);
// The EXAMnnn.TXT files of a folder, sorted.
std::vector<std::string> examFiles(const fs::path& dir);
std::string num3(int k);  // "001"
// The exam files a class of n students gets: EXAM001.TXT .. EXAMnnn.TXT.
std::vector<std::string> examNames(int n);
fs::path examplesDir(const std::string& program);  // examples/<program>
// The data file's name of a program: "KORVELAN-REGRE1.DAT" for "regre1".
std::string dataFileName(const std::string& program);
// The program an executable's path names: "regre1" for ".../KORVELAN-REGRE1".
std::string programOf(const std::string& exe);
// The records of the sample data file of examples/<program>.
Records sampleData(const std::string& program);
// The sample class list of examples/<program>, its first n records.
Records sampleNames(const std::string& program, size_t n = SIZE_MAX);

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
// The records of a console that start with `head`, without trailing blanks.
Records linesStarting(const std::string& console, const std::string& head);
// The console holds the record `first`, and `next` right after it unless
// `next` is empty.
::testing::AssertionResult consoleHasLines(const std::string& console, const std::string& first,
                                           const std::string& next = "");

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
// Stricter: the printed value is the recomputed one rounded to the printed
// decimals, within half a unit of the last digit (and a hair, 1e-9 relative,
// for the difference between our long double and the program's double at a
// rounding tie).
::testing::AssertionResult roundsTo(Real printed, Real computed, int decimals);
void expectRounded(const std::string& label, Real printed, Real computed, int decimals,
                   const std::string& who);
// The value is one of `values`, within `tolerance`.
bool oneOf(Real v, const std::vector<Real>& values, Real tolerance = 1e-9L);
// The text a value prints as under Fw.d, rounded half away from zero, as a
// student's package would show it (no asterisks: a value too wide gives more).
std::string printedAs(Real x, int d);

// ------------------------------------------------------------- data file

std::vector<int> controlValues(const Records& dat);  // the 11 values of record 4
void setControl(Records& dat, int index, int value);
// A copy of `dat` with control value `index` (0 NSTUD .. 10 IDYN) set to `value`.
Records withControl(Records dat, int index, int value);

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
// The same with the value written under F15.6.
void setSeriesValue(Records& dat, const std::string& name, size_t i, Real value);
// Every value of a series in the periods from..to times `factor`.
void scaleSeries(Records& dat, const std::string& name, Real factor, int from = INT_MIN,
                 int to = INT_MAX);
// The record index after the values of a series.
size_t seriesEnd(const Series& s);
// Inserts a copy of the records of series `name` after it; a `rename` gives
// the copy that name.
void copySeries(Records& dat, const std::string& name, const std::string& rename = "");

// ------------------------------------------------------------- class list

// The 40-character names of a class list: columns 5-24 and 25-44, each field
// cut after its last non-blank character, followed by one blank.
std::vector<std::string> classNames(const fs::path& p);
// A class list of n names SURNAMEnnn FIRSTNAME.
Records makeClassList(int n);

// ------------------------------------------------------------- exam papers

// " nnn " and the 40-character name: how the paper's title and the key's
// block begin for student k.
std::string studentName(int k, const std::string& name40);
// How student k's progress line on the console begins: " STUDENT N.  k;  "
// and the counter the program shows first, e.g. "NPROVC=".
std::string progressHead(int k, const std::string& counter);

// An exam paper as printed: the citation box and the values of every data row.
struct ExamPaper {
  Records box;
  std::vector<std::vector<Real>> rows;
};

// Reads an exam paper: exactly the records `head` (the title records), the
// citation box of six 92-column records, exactly the records `between` (the
// model's text, the empty records, the column heading), then at least one data
// row and nothing else, every row under the layout `row`. Throws
// std::runtime_error, naming the file and the record, where the paper differs.
ExamPaper readExamPaper(const fs::path& p, const Records& head, const Records& between,
                        const std::vector<Item>& row);

// ------------------------------------------------------------- solutions document

extern const Records kPreamble;
// The records of the preamble, and of the preamble and the citation box: where
// a document's body begins.
inline constexpr size_t kPreambleRecords = 27;
inline constexpr size_t kHeadRecords = kPreambleRecords + 6;
// The preamble, then a citation box of six 92-column records.
void expectDocumentHead(const Records& tex);
bool endsWithClosing(const Records& tex);
// The citation box of a solutions document (the six records after the preamble).
Records documentBox(const Records& tex);
// A complete solutions document: the preamble and the citation box, `body`
// records, the closing records.
::testing::AssertionResult isDocument(const Records& tex, size_t body);
// A run that ends on an error leaves what it wrote under partial names: the
// key EXAMOUT.TEX.PART and the papers EXAMnnn.TXT.PART.
fs::path partialKey(const fs::path& dir);
// The partial papers of a folder, EXAMnnn.TXT.PART, sorted.
std::vector<std::string> partialPapers(const fs::path& dir);
// The note that ends the key of a run stopped on an error: its records from
// the first that begins "*** THE RUN STOPPED ON AN ERROR" up to the closing
// records (or the end), each beginning with "***"; empty when there is none.
Records stopNote(const Records& tex);
// The note as one text: its records joined, the "***" of each continuation dropped.
std::string stopNoteText(const Records& tex);
// A run that ended on an error before its first student: the folder holds no
// finished key and no paper, finished or partial, and the partial key holds
// the preamble, the box, `body` records (what the program writes before the
// first student), the stop note and the closing records.
void expectNoExams(const fs::path& dir, size_t body = 0);
// A run that stopped before its first solution block without the closing
// records: no exam, and a partial key of the preamble, the citation box and
// the stop note only.
void expectStoppedAfterHead(const fs::path& dir);
// The files of a finished class run that every check of its students reads.
struct ClassFiles {
  Records tex;  // the solutions document
  Records box;  // its citation box
  std::vector<std::string> names;  // the class list's 40-character names
};
// Reads the files of a finished run of `students` students in `dir`, after
// checking that it wrote the exam files EXAM001.TXT .. EXAMnnn.TXT and no
// other, a complete solutions document of `records` records per student, and
// that the class list holds as many names. Fails fatally otherwise: call it
// under ASSERT_NO_FATAL_FAILURE.
void readClassFiles(const fs::path& dir, int students, size_t records, ClassFiles& files);
// The head of the solution block at record `at` (its second record), after
// checking that the document holds the block's `records` records and that the
// block begins with an empty record; throws naming `where` otherwise.
std::string blockHead(const Records& tex, size_t at, size_t records, const std::string& where);
// Two run folders hold the same `exams` exam files and solutions document,
// byte for byte.
void expectSameFiles(const fs::path& one, const fs::path& two, size_t exams);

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

// The stacked regressors and data of a system of equations, whitened with the
// Cholesky factor of the disturbances' covariance S: GLS with weight S^-1 is
// least squares on them. x[e] and y[e] are the regressors (one row per
// observation) and the data of equation e; the whitened rows come observation
// by observation, equation by equation, with the equations' coefficients one
// after the other.
void whitenedSystem(const RealMatrix& s, const std::vector<RealMatrix>& x,
                    const std::vector<std::vector<Real>>& y, RealMatrix& xs, std::vector<Real>& ys);

// The inverse of a small square matrix by Gauss-Jordan elimination with
// partial pivoting in long double; throws std::runtime_error naming `what`
// when a pivot is zero.
RealMatrix inverse(RealMatrix a, const std::string& what = "matrix");

// ------------------------------------------------------------- test fixtures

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

#ifdef KV_PROGRAM_EXE
// The fixture of a program's end-to-end tests: a fresh folder per test, run
// folders filled with the program's sample inputs or variants of them, and
// runs of the program there. The program is the one of the test executable:
// KV_PROGRAM_EXE names its KORVELAN-<NAME>, whose sample inputs are in
// examples/<name>/.
class ProgramTest : public ScratchTest {
 protected:
  ProgramTest() : program_(programOf(KV_PROGRAM_EXE)) {}

  Records sampleData() const { return kvtest::sampleData(program_); }
  Records sampleNames(size_t n = SIZE_MAX) const { return kvtest::sampleNames(program_, n); }
  std::string dataFile() const { return dataFileName(program_); }

  // A fresh run folder `name` with the sample data file and, with
  // `withNames`, the sample class list.
  fs::path runFolder(const std::string& name, bool withNames = true) const {
    const fs::path dir = folder(name);
    fs::copy_file(examplesDir(program_) / dataFile(), dir / dataFile());
    if (withNames) fs::copy_file(examplesDir(program_) / "NAMES.TXT", dir / "NAMES.TXT");
    return dir;
  }
  // The same with the records `dat` for the data file.
  fs::path runFolder(const std::string& name, const Records& dat, bool withNames = true) const {
    const fs::path dir = folder(name);
    writeRecords(dir / dataFile(), dat);
    if (withNames) fs::copy_file(examplesDir(program_) / "NAMES.TXT", dir / "NAMES.TXT");
    return dir;
  }
  // The same with the records `names` for the class list.
  fs::path runFolder(const std::string& name, const Records& dat, const Records& names) const {
    const fs::path dir = runFolder(name, dat, false);
    writeRecords(dir / "NAMES.TXT", names);
    return dir;
  }

  // Runs the program in `dir` (hiding the support's runProgram of any
  // executable), stopped after `seconds`, or after timeLimit.
  RunResult runProgram(const fs::path& dir, int seconds) const {
    return kvtest::runProgram(KV_PROGRAM_EXE, dir, seconds);
  }
  RunResult runProgram(const fs::path& dir) const { return runProgram(dir, timeLimit); }

  // Runs the program in two folders filled alike: both runs end normally and
  // show the same console, and the folders hold the same `exams` exam files
  // and solutions document.
  void expectSameRuns(const fs::path& one, const fs::path& two, size_t exams) const {
    const RunResult first = runProgram(one), second = runProgram(two);
    ASSERT_EQ(first.status, 0) << first.console;
    ASSERT_EQ(second.status, 0) << second.console;
    EXPECT_EQ(first.console, second.console);
    expectSameFiles(one, two, exams);
  }

  // Runs the program on `dat` in a fresh folder `dir` ("run") without a
  // class list: the run ends normally with one exam, EXAM001.TXT. Fails
  // fatally otherwise: call it under ASSERT_NO_FATAL_FAILURE.
  void runOneExam(const Records& dat, fs::path& dir, RunResult& run) const {
    dir = runFolder("run", dat, false);
    run = runProgram(dir);
    ASSERT_EQ(run.status, 0) << run.console;
    ASSERT_EQ(examFiles(dir), examNames(1));
  }

  // A run on `dat`, whose regressors make X'X singular, stops with the
  // inversion error (MATINV's `code`) and an error status before the first
  // solution block; the console ends on the line `why` right after it, the
  // "*ERR*" line naming the file and the likely cause in the data.
  void expectInversionErrorStop(const Records& dat, int code, const std::string& why) const {
    const fs::path dir = runFolder("run", dat);
    const RunResult run = runProgram(dir);
    EXPECT_NE(run.status, 0);
    char head[32];
    std::snprintf(head, sizeof head, " INVERSION ERROR=%8d", code);
    EXPECT_TRUE(consoleHasLines(run.console, head, why));
    EXPECT_EQ(consoleLines(run.console).back(), why);
    expectStoppedAfterHead(dir);
  }

  // The sample data file of every other program, under this program's name,
  // is refused at set-up by its shape: a line starting with the program's
  // `message`, one naming the data file, a complete solutions document
  // without exams, an error status, within seconds.
  void expectOtherProgramsDataRefused(const std::string& message) const {
    for (const char* other :
         {"arma", "garch", "klein1", "logit", "panel", "regre1", "regre2", "regre3"}) {
      if (program_ == other) continue;
      SCOPED_TRACE(std::string("the data file of ") + other);
      const Records dat = readRecords(examplesDir(other) / dataFileName(other));
      const fs::path dir = runFolder(std::string("from-") + other, dat);
      const RunResult run = runProgram(dir, 60);
      EXPECT_EQ(run.status, 1) << run.console;
      EXPECT_LT(run.seconds, 10) << run.console;
      EXPECT_TRUE(consoleHasLineStarting(run.console, message)) << run.console;
      EXPECT_NE(run.console.find("*ERR* " + dataFile() + ": "), std::string::npos) << run.console;
      expectNoExams(dir);
    }
  }

  // Reruns in one folder, as a teacher makes them. A class of three, then of
  // two: the folder then holds what a first run of the two gives, and no
  // paper of the three. Then a class list the set-up refuses (301 names), and
  // a class whose third paper cannot be created: each ends on an error and
  // leaves the two's files as they were, its own under partial names, its key
  // ending with a note of where and why the run stopped.
  void expectRerunsLoseNothing() const {
    const fs::path dir = runFolder("reruns", sampleData(), sampleNames(3));
    RunResult run = runProgram(dir);
    ASSERT_EQ(run.status, 0) << run.console;
    writeRecords(dir / "NAMES.TXT", sampleNames(2));
    run = runProgram(dir);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_TRUE(partialPapers(dir).empty());
    EXPECT_FALSE(fs::exists(partialKey(dir)));
    const fs::path fresh = runFolder("fresh", sampleData(), sampleNames(2));
    ASSERT_EQ(runProgram(fresh).status, 0);
    expectSameFiles(dir, fresh, 2);
    const auto second = folderFiles(dir);

    auto failedRun = [&](const Records& names, const std::string& noteHead,
                         const std::string& why) {
      SCOPED_TRACE(noteHead);
      writeRecords(dir / "NAMES.TXT", names);
      const RunResult failed = runProgram(dir);
      EXPECT_NE(failed.status, 0) << failed.console;
      EXPECT_NE(failed.console.find("*ERR* " + why), std::string::npos) << failed.console;
      auto now = folderFiles(dir);
      for (const auto& [name, bytes] : second) {
        if (name != "NAMES.TXT") {
          EXPECT_TRUE(now[name] == bytes) << name << " changed";
        }
      }
      const Records tex = readRecords(partialKey(dir));
      expectDocumentHead(tex);
      const std::string note = stopNoteText(tex);
      EXPECT_EQ(note.rfind(noteHead, 0), 0u) << note;
      EXPECT_NE(note.find(why), std::string::npos) << note;
    };
    failedRun(makeClassList(301), "*** THE RUN STOPPED ON AN ERROR BEFORE THE FIRST STUDENT: ",
              "NAMES.TXT: names = 301, at most 300");
    EXPECT_TRUE(partialPapers(dir).empty());
    fs::create_directory(dir / "EXAM003.TXT.PART");
    failedRun(sampleNames(3),
              "*** THE RUN STOPPED ON AN ERROR AFTER STUDENT 002, SO THIS KEY IS NOT A WHOLE CLASS: ",
              "CANNOT CREATE FILE EXAM003.TXT.PART");
    EXPECT_EQ(partialPapers(dir), (std::vector<std::string>{"EXAM001.TXT.PART", "EXAM002.TXT.PART"}));
  }

  int timeLimit = 600;  // seconds a run may take

 private:
  std::string program_;
};
#endif
#endif

}  // namespace kvtest
