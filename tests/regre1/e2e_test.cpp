// End-to-end tests of KORVELAN-REGRE1.
//
// Each test copies the sample inputs (or a variant of them) into a scratch
// folder, runs the program there and reads what a student and a teacher get.
// Nothing here shares code with the program: the exam files are read with the
// test support's fixed-column reader, and every answer of the solution block is
// recomputed from the printed data table by the support's own least squares
// (Householder QR in long double).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/support.hpp"

namespace {

using namespace kvtest;

const int kStudents = 30;  // names in the sample NAMES.TXT
const int kPeriods = 60;   // periods of the sample data file

// A data row "(I5,2X,5F9.2)".
const std::vector<Item> kRowLayout = {Int(5), Lit("  "), Fix(9, 2), Fix(9, 2), Fix(9, 2), Fix(9, 2), Fix(9, 2)};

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
  RealMatrix x, restricted, equal;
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
  RealMatrix z;  // RESET: the regressors with the squared and cubed fitted values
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
  return studentName(k, name40) + std::string(8, ' ') + " Linear regression - cross-section data";
}

struct ExamFile {
  Records box;
  std::vector<Row> rows;
};

// Reads EXAMnnn.TXT: title, empty record, box, model text, empty record,
// heading, then nothing but data rows.
ExamFile readExamFile(const fs::path& p, int k, const std::string& name40) {
  const ExamPaper paper =
      readExamPaper(p, {titleRecord(k, name40), ""}, {kModelText, "", columnHeading()}, kRowLayout);
  ExamFile e{paper.box, {}};
  for (const auto& v : paper.rows) e.rows.push_back({static_cast<int>(v[0]), v[1], {v[2], v[3], v[4], v[5]}});
  return e;
}

// ---------------------------------------------------------------- solutions document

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
  Solution s;
  s.head = blockHead(tex, at, 6, where);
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

using Regre1EndToEnd = ProgramTest;

// ---------------------------------------------------------------- tests

// Checks every exam of a finished run against our own estimation of its
// printed table: the round values the key prints are what a student's package
// finds on the table at the key's precision, every estimate lies on or above
// its round value within the accepted total excess, and every statistic
// matches to its printed precision. `periods` is the sample's length before
// the student's shift.
void expectClassMatches(const fs::path& dir, const RunResult& run, int students, int periods) {
  ClassFiles files;
  ASSERT_NO_FATAL_FAILURE(readClassFiles(dir, students, 6, files));
  const Records& tex = files.tex;
  const std::vector<std::string>& names = files.names;
  const Records dat = readRecords(dir / "KORVELAN-REGRE1.DAT");
  const Series edu = seriesNamed(dat, "EDU");
  const int first = controlValues(dat)[8] - controlValues(dat)[6];  // NINIPER - NFIRST

  for (int k = 1; k <= students; ++k) {
    const std::string who = "student " + num3(k);
    SCOPED_TRACE(who);
    const ExamFile exam = readExamFile(dir / ("EXAM" + num3(k) + ".TXT"), k, names[k - 1]);
    EXPECT_EQ(exam.box, files.box);

    // The sample starts k mod 10 periods late; EDU is never moved, so its
    // column is the data file's from there on.
    const int shift = k % 10;
    ASSERT_EQ(exam.rows.size(), static_cast<size_t>(periods - shift));
    for (size_t i = 0; i < exam.rows.size(); ++i) {
      EXPECT_EQ(exam.rows[i].obs, static_cast<int>(i) + 1);
      EXPECT_EQ(exam.rows[i].x[0], 1.0L);
      EXPECT_NEAR(static_cast<double>(exam.rows[i].x[3]),
                  static_cast<double>(edu.values[first + shift + i]), 1e-9);
    }

    const Solution s = readSolution(tex, kHeadRecords + 6 * (k - 1), who);
    EXPECT_EQ(s.head, rtrim(studentName(k, names[k - 1])));

    const RoundValues rv = roundValues(k);
    const Answers a = answersFor(exam.rows);
    Real excess = 0;
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(s.b[j], rv.b[j]) << "printed b" << j + 1;
      // Our long double may differ from the program's double by rounding noise.
      EXPECT_GE(a.b[j], rv.b[j] - 1e-9L * std::max(1.0L, rv.b[j])) << "estimate b" << j + 1;
      EXPECT_EQ(printedAs(a.b[j], 1), printedAs(s.b[j], 1)) << "the key's b" << j + 1
                                                             << " is not what the table gives";
      excess += a.b[j] - rv.b[j];
    }
    EXPECT_EQ(s.var, rv.v) << "printed Var.";
    EXPECT_GE(a.s2, rv.v - 1e-9L * rv.v) << "estimated variance";
    EXPECT_EQ(printedAs(a.s2, 0), printedAs(s.var, 0)) << "the key's Var. is not what the table gives";
    excess += a.s2 - rv.v;
    EXPECT_LT(excess, 0.555L) << "total excess of the estimates over the round values";

    expectStatistics(s, a, who);
    EXPECT_LT(s.t4unilat, 0) << "b4 is 15 or 20, well below 30";

    EXPECT_TRUE(consoleHasLineStarting(run.console, progressHead(k, "NPROVE="))) << "no progress line for " << who;
  }
}

// The sample run: every student's exam is checked against our own estimation
// of the printed table.
TEST_F(Regre1EndToEnd, SampleRunGivesRoundEstimatesAndMatchingStatistics) {
  const fs::path dir = runFolder("run");
  const RunResult run = runProgram(dir);
  ASSERT_EQ(run.status, 0) << run.console;
  expectClassMatches(dir, run, kStudents, kPeriods);
}

// On a short sample the estimates may exceed their round values by enough to
// print differently at the key's precision; such students are redone, so every
// key of a large class still reads as its table.
TEST_F(Regre1EndToEnd, ShortSampleClassOf300KeysMatchTheirTables) {
  // NFINPER: a sample of periods 1..16
  const fs::path dir = runFolder("run", withControl(sampleData(), 9, 16), makeClassList(300));
  const RunResult run = runProgram(dir);
  ASSERT_EQ(run.status, 0) << run.console;
  expectClassMatches(dir, run, 300, 16);
  EXPECT_NE(run.console.find("KEY DIFFERS FROM THE PRINTED TABLE. TRASH AND REPEAT"), std::string::npos)
      << "a class this size on this sample meets the check at least once";
}

// The sample in other units: INCOME and every regressor ten times as large.
// The calibration meets its targets in the units of the data, so it takes the
// few passes it takes on the sample (a fixed tolerance took hundreds, near
// the pass limit), and every key still reads as its table.
TEST_F(Regre1EndToEnd, SampleInTenfoldUnitsGivesTheClassInAFewPasses) {
  Records dat = sampleData();
  for (const char* name : {"INCOME", "HOURS", "AGE", "EDU"}) scaleSeries(dat, name, 10);
  const fs::path dir = runFolder("run", dat);
  const RunResult run = runProgram(dir);
  ASSERT_EQ(run.status, 0) << run.console;
  expectClassMatches(dir, run, kStudents, kPeriods);
  for (int k = 1; k <= kStudents; ++k) {
    const Records line = linesStarting(run.console, progressHead(k, "NPROVE="));
    ASSERT_EQ(line.size(), 1u) << "student " << k;
    EXPECT_LE(std::stoi(line[0].substr(progressHead(k, "NPROVE=").size())), 10) << line[0];
  }
}

TEST_F(Regre1EndToEnd, TwoRunsGiveIdenticalFiles) {
  expectSameRuns(runFolder("one"), runFolder("two"), kStudents);
}

TEST_F(Regre1EndToEnd, ClassListOf301NamesStopsWithDimensionMessage) {
  const fs::path dir = runFolder("run", sampleData(), makeClassList(301));
  const RunResult run = runProgram(dir);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.console.find(" ESAME101: INSUFFICIENT DIMENSIONS\n*ERR* NAMES.TXT: names = 301, at most 300"),
            std::string::npos)
      << run.console;
  expectNoExams(dir);
}

// Regressors without variation stop the run with the inversion error and a
// line naming the file and the regressor.
TEST_F(Regre1EndToEnd, SingularRegressorsStopWithInversionError) {
  const std::string head =
      "*ERR* KORVELAN-REGRE1.DAT: student 001: the fit of the generated INCOME cannot be made, "
      "its cross products cannot be inverted: series EDU holds ";
  const std::string tail =
      " in every period of the sample 1..60; a regressor must vary over the sample";
  {
    SCOPED_TRACE("EDU 0: X'X gets a zero row");
    Records dat = sampleData();
    scaleSeries(dat, "EDU", 0);
    expectInversionErrorStop(dat, 1000, head + "0" + tail);
  }
  {
    SCOPED_TRACE("EDU 12 throughout: a column of X'X 12 times the constant's");
    Records dat = sampleData();
    const size_t n = seriesNamed(dat, "EDU").values.size();
    for (size_t i = 0; i < n; ++i) setSeriesValue(dat, "EDU", i, 12.0L);
    expectInversionErrorStop(dat, 2000, head + "12" + tail);
  }
}

TEST_F(Regre1EndToEnd, SampleTooShortForTheLargestShiftStops) {
  // NFINPER: a sample of periods 1..12; a shift of 9 leaves 3
  const fs::path dir = runFolder("run", withControl(sampleData(), 9, 12));
  const RunResult run = runProgram(dir);
  EXPECT_NE(run.status, 0);
  const std::string why =
      "*ERR* KORVELAN-REGRE1.DAT: sample periods after the largest shift of 9 (NFINPER - NINIPER "
      "+ 1 - 9) = 3, at least 7";
  EXPECT_TRUE(consoleHasLines(run.console,
                              " ESAME101: SAMPLE TOO SHORT:  12 PERIODS,   3 AFTER A SHIFT OF 9; "
                              "MORE THAN 6 ARE NEEDED",
                              why));
  EXPECT_EQ(consoleLines(run.console).back(), why);
  expectNoExams(dir);
}

// With no students requested the program works once on the data as read.
TEST_F(Regre1EndToEnd, NoStudentsGivesOneExamOnTheDataAsRead) {
  const Records dat = withControl(sampleData(), 0, 0);  // NSTUD
  fs::path dir;
  RunResult run;
  ASSERT_NO_FATAL_FAILURE(runOneExam(dat, dir, run));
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
  ASSERT_TRUE(isDocument(tex, 6)) << "one solution block";
  const Solution s = readSolution(tex, kHeadRecords, "the only student");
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
    SCOPED_TRACE(c.what);
    Records dat = sampleData();
    c.edit(dat);
    const fs::path dir = runFolder(c.folder, dat);
    const RunResult run = runProgram(dir);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.console.find("*ERR* KORVELAN-REGRE1.DAT"), std::string::npos) << run.console;
    EXPECT_NE(run.console.find(c.mentions), std::string::npos) << run.console;
    expectNoExams(dir);
  }
}

TEST_F(Regre1EndToEnd, MissingDataFileIsReported) {
  const fs::path dir = folder("run");
  writeRecords(dir / "NAMES.TXT", sampleNames());

  const RunResult run = runProgram(dir);
  EXPECT_NE(run.status, 0);
  bool named = false;
  for (const std::string& line : linesStarting(run.console, "*ERR*"))
    if (line.find("KORVELAN-REGRE1.DAT") != std::string::npos) named = true;
  EXPECT_TRUE(named) << "no *ERR* line naming the data file in:\n" << run.console;
}

}  // namespace

namespace {

// What a file-size limit (or a full disk) does to a run: one line naming the
// file and the system's reason, and an error status, never a silent loss.
TEST_F(Regre1EndToEnd, FailedWritesEndTheRunWithTheReason) {
  const fs::path dir = runFolder("limited");
  // The console goes through a pipe, which the limit does not reach.
  const std::string cmd = "cd '" + dir.string() + "' && (ulimit -f 16; '" + std::string(KV_PROGRAM_EXE) +
                          "' </dev/null; echo $? >status.txt) 2>&1 | cat >console.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(readBytes(dir / "status.txt"), "1\n");
  const std::string console = readBytes(dir / "console.txt");
  EXPECT_NE(console.find("*ERR* CANNOT WRITE "), std::string::npos) << console;
  EXPECT_NE(console.find("File too large"), std::string::npos) << console;
  EXPECT_TRUE(examFiles(dir).empty()) << "no paper takes its name after a failed run";
}

// A rerun of a class of three over a class of two, in a folder holding a
// folder named EXAM003.TXT: the run cannot put its class in place, so it ends
// on an error before it touches the earlier class. Then, with the folder gone
// and partial files of that run left as links (one to the class list, the
// key's to a full device), the run makes its files anew without following
// them and ends as a first run of the three does.
TEST_F(Regre1EndToEnd, ARerunNeverLosesTheEarlierClass) {
  const fs::path dir = runFolder("rerun", sampleData(), sampleNames(2));
  ASSERT_EQ(runProgram(dir).status, 0);
  writeRecords(dir / "NAMES.TXT", sampleNames(3));
  fs::create_directory(dir / "EXAM003.TXT");
  const auto earlier = folderFiles(dir);

  RunResult run = runProgram(dir);
  EXPECT_EQ(run.status, 1) << run.console;
  EXPECT_NE(run.console.find("*ERR* CANNOT RENAME EXAM003.TXT.PART TO EXAM003.TXT: EXAM003.TXT IS A "
                             "FOLDER, NOT A FILE; THE EARLIER FILES ARE LEFT AS THEY WERE"),
            std::string::npos)
      << run.console;
  auto now = folderFiles(dir);
  std::erase_if(now, [](const auto& f) { return f.first.ends_with(".PART"); });
  EXPECT_TRUE(now == earlier) << "the earlier class changed";
  EXPECT_TRUE(fs::is_directory(dir / "EXAM003.TXT"));
  EXPECT_EQ(partialPapers(dir),
            (std::vector<std::string>{"EXAM001.TXT.PART", "EXAM002.TXT.PART", "EXAM003.TXT.PART"}));
  // The partial key is the whole class's, and says why it was not put in place.
  const Records key = readRecords(partialKey(dir));
  EXPECT_TRUE(endsWithClosing(key));
  ASSERT_GE(key.size(), 6u);
  EXPECT_EQ(key[key.size() - 5],
            "*** THE RUN COULD NOT TAKE THE PLACE OF THE EARLIER FILES, SO THIS KEY STAYS PARTIAL: CANNOT");
  EXPECT_EQ(key[key.size() - 4],
            "*** RENAME EXAM003.TXT.PART TO EXAM003.TXT: EXAM003.TXT IS A FOLDER, NOT A FILE; THE EARLIER");

  fs::remove(dir / "EXAM003.TXT");
  fs::remove(dir / "EXAM001.TXT.PART");
  fs::create_symlink("NAMES.TXT", dir / "EXAM001.TXT.PART");
  if (fs::exists("/dev/full")) {
    fs::remove(partialKey(dir));
    fs::create_symlink("/dev/full", partialKey(dir));
  }
  const std::string names = readBytes(dir / "NAMES.TXT");
  run = runProgram(dir);
  ASSERT_EQ(run.status, 0) << run.console;
  EXPECT_EQ(readBytes(dir / "NAMES.TXT"), names);
  EXPECT_TRUE(partialPapers(dir).empty());
  EXPECT_FALSE(fs::exists(fs::symlink_status(partialKey(dir))));
  for (const char* name : {"EXAMOUT.TEX", "EXAM001.TXT"})
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name))) << name;
  const fs::path fresh = runFolder("fresh", sampleData(), sampleNames(3));
  ASSERT_EQ(runProgram(fresh).status, 0);
  expectSameFiles(dir, fresh, 3);
}

// A data file whose regressors make the generated INCOME absurdly negative
// ends at once with a message naming the period and its values, instead of
// raising INCOME to its floor 200 at a time for hours.
TEST_F(Regre1EndToEnd, RegressorsOutOfScaleEndTheRunAtOnce) {
  Records dat = sampleData();
  for (size_t i = 0; i < 60; ++i) setSeriesValue(dat, "HOURS", i, "-99999.99");
  const fs::path dir = runFolder("run", dat);
  const RunResult run = runProgram(dir, 30);
  EXPECT_EQ(run.status, 1);
  EXPECT_LT(run.seconds, 5.0);
  EXPECT_NE(run.console.find("*ERR* KORVELAN-REGRE1.DAT: period 1: the generated INCOME"), std::string::npos)
      << run.console;
  EXPECT_NE(run.console.find("HOURS=-99999.99"), std::string::npos) << run.console;
  expectNoExams(dir);
}

// Class lists saved by other editors: a byte-order mark is skipped, runs of
// carriage returns end a line, control characters are refused naming the
// record, and an empty list takes the pass on the data as read.
TEST_F(Regre1EndToEnd, ClassListsFromOtherEditors) {
  const std::string rossi = "1   ROSSI               ANNA";
  const std::string deLuca = "2   DE LUCA             MARIO";
  {
    const fs::path dir = runFolder("bom", false);
    std::ofstream(dir / "NAMES.TXT", std::ios::binary) << "\xEF\xBB\xBF" << rossi << "\r\r\n" << deLuca << "\r\n";
    const RunResult run = runProgram(dir);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(examFiles(dir), (std::vector<std::string>{"EXAM001.TXT", "EXAM002.TXT"}));
    EXPECT_EQ(readRecords(dir / "EXAM001.TXT").at(0).substr(0, 16), " 001 ROSSI ANNA ");
    EXPECT_EQ(readRecords(dir / "EXAM002.TXT").at(0).substr(0, 20), " 002 DE LUCA MARIO  ");
  }
  {
    const fs::path dir = runFolder("nul", false);
    std::ofstream(dir / "NAMES.TXT", std::ios::binary) << rossi << "\n" << std::string("2   DE ") + '\0' + "LUCA\n";
    const RunResult run = runProgram(dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.console.find("*ERR* NAMES.TXT, record 2: a control character (code 0)"), std::string::npos)
        << run.console;
    EXPECT_TRUE(examFiles(dir).empty());
  }
  {
    const fs::path dir = runFolder("empty", false);
    std::ofstream(dir / "NAMES.TXT", std::ios::binary);
    const RunResult run = runProgram(dir);
    ASSERT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(examFiles(dir), std::vector<std::string>{"EXAM001.TXT"});
  }
}

// The constant of the model is 1 in every period; anything else is refused.
TEST_F(Regre1EndToEnd, ConstantOtherThanOneIsRefused) {
  Records dat = sampleData();
  setSeriesValue(dat, "CONSTANT", 6, "-99999.99");
  const fs::path dir = runFolder("run", dat);
  const RunResult run = runProgram(dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.console.find("*ERR* KORVELAN-REGRE1.DAT: series CONSTANT, period 7: the constant is -99999.99; it must be 1"),
            std::string::npos)
      << run.console;
}

// The data file of another program under this program's name is refused by
// its shape, not at a later record or after many attempts.
TEST_F(Regre1EndToEnd, DataFilesOfOtherProgramsAreRefusedByTheirShape) {
  expectOtherProgramsDataRefused(" ESAME101: THE DATA FILE MUST HOLD INCOME, THE CONSTANT, HOURS, AGE AND EDU");
}

// A second run with fewer names leaves no paper of the first; a run that
// fails leaves the earlier run's files as they were and says so in its key.
TEST_F(Regre1EndToEnd, RerunsInOneFolderLoseNothing) { expectRerunsLoseNothing(); }

}  // namespace
