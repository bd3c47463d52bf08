// End-to-end tests of KORVELAN-REGRE2.
//
// Each test copies the sample inputs (or a variant of them) into a scratch
// folder, runs the program there and reads what a student and a teacher get.
// Nothing here shares code with the program: the exam files are read with the
// test support's fixed-column reader, and every answer of the solution block is
// recomputed from the printed data table by the long-double oracle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/regre2/oracle.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace kvtest;
using regre2test::Answers;
using regre2test::Row;

const int kStudents = 30;     // names in the sample NAMES.TXT
const int kFirstYear = 1963;  // first year of the sample data file
const int kSampleStart = 1965, kSampleEnd = 1999;

// ---------------------------------------------------------------- exam files

const std::string kModelText = " REALINV(t) = b1 + b2*REALGNP(t) + b3*REALINT(t) + u(t)";
// "(/,'   t ',4X,A8,4X,A5,1X,A7,3X,A7)" with REALINV, CONSTANT, REALGNP, REALINT.
const std::string kHeading = "   t     REALINV     CONST REALGNP   REALINT";

std::string titleRecord(int k, const std::string& name40) {
  return studentName(k, name40) + std::string(11, ' ') + " Linear regression- time-series data";
}

struct ExamFile {
  Records box;
  std::vector<Row> rows;
};

// EXAMnnn.TXT: title, empty record, box, model text, empty record, heading,
// then nothing but data rows "(I5,2X,5F9.2)".
ExamFile readExamFile(const fs::path& p, int k, const std::string& name40) {
  const std::vector<Item> row = {Int(5), Lit("  "), Fix(9, 2), Fix(9, 2), Fix(9, 2), Fix(9, 2)};
  const ExamPaper paper = readExamPaper(p, {titleRecord(k, name40), ""}, {kModelText, "", kHeading}, row);
  ExamFile e{paper.box, {}};
  for (const auto& v : paper.rows) e.rows.push_back({static_cast<int>(v[0]), v[1], {v[2], v[3], v[4]}});
  return e;
}

// ---------------------------------------------------------------- solutions document

// One solution block as printed.
struct Solution {
  std::string head;
  Real b[3], var;
  int n, df, lmdf1, df2;
  Real t[3], urss, rrss, f, dw, lm, flm;
  Real forec, sefor, tunil, dforec, forec5;
};

Solution readSolution(const Records& tex, size_t at, const std::string& where) {
  Solution s;
  s.head = blockHead(tex, at, 6, where);
  auto v = readRecord(tex[at + 2],
                      {Lit("     b1="), Fix(5, 1), Lit("; b2="), Fix(5, 1), Lit("; b3="), Fix(5, 1),
                       Lit("; n="), Int(3), Lit("; Var.="), Fix(7, 1)},
                      where);
  std::copy(v.begin(), v.begin() + 3, s.b);
  s.n = static_cast<int>(v[3]);
  s.var = v[4];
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
  v = readRecord(tex[at + 4],
                 {Lit("     DW="), Fix(6, 3), Lit("; LM="), Fix(7, 3), Lit("; F("), Int(1), Lit(","),
                  Int(3), Lit(")="), Fix(7, 3)},
                 where);
  s.dw = v[0];
  s.lm = v[1];
  s.lmdf1 = static_cast<int>(v[2]);
  s.df2 = static_cast<int>(v[3]);
  s.flm = v[4];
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

void expectStatistics(const Solution& s, const Answers& a, const std::string& who) {
  EXPECT_EQ(s.n, a.n) << who;
  EXPECT_EQ(s.df, a.n - 3) << who;
  EXPECT_EQ(s.lmdf1, 2) << who;
  EXPECT_EQ(s.df2, a.n - 5) << who;
  const char* tLabel[3] = {"t1", "t2", "t3"};
  for (int j = 0; j < 3; ++j) expectRounded(tLabel[j], s.t[j], a.t[j], 2, who);
  expectRounded("Urss", s.urss, a.urss, 0, who);
  expectRounded("Rrss", s.rrss, a.rrss, 0, who);
  expectRounded("F", s.f, a.f, 2, who);
  expectRounded("DW", s.dw, a.dw, 3, who);
  expectRounded("LM", s.lm, a.lm, 3, who);
  expectRounded("F(2,df2)", s.flm, a.flm, 3, who);
  expectRounded("Forec", s.forec, a.forec, 2, who);
  expectRounded("se.for", s.sefor, a.sefor, 2, who);
  expectRounded("t-unil", s.tunil, a.tunil, 2, who);
  expectRounded("dforec", s.dforec, a.dforec, 1, who);
  expectRounded("Forec5", s.forec5, a.forec5, 2, who);
}

// Round values of student k: b1, b2, b3 and the disturbance variance.
struct RoundValues {
  Real b[3];
  Real v;
};

RoundValues roundValues(int k) {
  RoundValues r{{20, 0.1L, -5}, 400};
  if (k % 5 == 0) r.b[0] = 10, r.b[2] = -10;
  if (k % 2 == 0) r.b[0] = 30, r.b[2] = -2, r.v = 100;
  return r;
}

// ---------------------------------------------------------------- fixture

using Regre2EndToEnd = ProgramTest;

// ---------------------------------------------------------------- tests

// The sample run: every student's exam is checked against our own estimation
// of the printed table.
TEST_F(Regre2EndToEnd, SampleRunGivesRoundEstimatesAndMatchingStatistics) {
  const fs::path dir = runFolder("run");
  const RunResult run = runProgram(dir);
  ASSERT_EQ(run.status, 0) << run.console;
  ClassFiles files;
  ASSERT_NO_FATAL_FAILURE(readClassFiles(dir, kStudents, 6, files));
  const Records& tex = files.tex;
  const std::vector<std::string>& names = files.names;
  const Series gnp = seriesNamed(sampleData(), "REALGNP");
  const Series rate = seriesNamed(sampleData(), "REALINT");

  for (int k = 1; k <= kStudents; ++k) {
    const std::string who = "student " + num3(k);
    SCOPED_TRACE(who);
    const ExamFile exam = readExamFile(dir / ("EXAM" + num3(k) + ".TXT"), k, names[k - 1]);
    EXPECT_EQ(exam.box, files.box);

    // The sample starts k mod 10 years late and ends in the last year. The
    // search nudges single REALGNP and REALINT values by a few hundredths.
    const int start = kSampleStart + k % 10;
    ASSERT_EQ(exam.rows.size(), static_cast<size_t>(kSampleEnd - start + 1));
    for (size_t i = 0; i < exam.rows.size(); ++i) {
      const Row& r = exam.rows[i];
      const size_t p = static_cast<size_t>(start - kFirstYear) + i;
      EXPECT_EQ(r.year, start + static_cast<int>(i));
      EXPECT_EQ(r.x[0], 1.0L);
      EXPECT_NEAR(static_cast<double>(r.x[1]), static_cast<double>(gnp.values[p]), 2.0) << r.year;
      EXPECT_NEAR(static_cast<double>(r.x[2]), static_cast<double>(rate.values[p]), 0.5) << r.year;
    }

    const Solution s = readSolution(tex, kHeadRecords + 6 * (k - 1), who);
    EXPECT_EQ(s.head, rtrim(studentName(k, names[k - 1])));

    // The key prints the round values; the estimates on the printed table
    // lie on their side of them (b1, b2 and the variance at or above, b3 at or
    // below), less than 0.01 away in all.
    const RoundValues rv = roundValues(k);
    const Answers a = regre2test::answersFor(exam.rows);
    const Real eps = 1e-9L;
    for (int j = 0; j < 3; ++j) EXPECT_EQ(s.b[j], rv.b[j]) << "printed b" << j + 1;
    EXPECT_EQ(s.var, rv.v) << "printed Var.";
    const Real dev[4] = {a.b[0] - rv.b[0], a.b[1] - rv.b[1], rv.b[2] - a.b[2], a.s2 - rv.v};
    Real total = 0;
    for (int j = 0; j < 4; ++j) {
      EXPECT_GE(dev[j], -eps * 100) << "estimate " << j + 1 << " on the wrong side";
      total += dev[j];
    }
    EXPECT_LT(total, 0.01L + eps) << "total distance of the estimates from the round values";
    expectStatistics(s, a, who);
    EXPECT_LE(s.dw, 2.1L) << "an accepted student has DW <= 2.1";
    EXPECT_TRUE(consoleHasLineStarting(run.console, progressHead(k, "NPROVC="))) << "no progress line";
  }
}

TEST_F(Regre2EndToEnd, TwoRunsGiveIdenticalFiles) {
  expectSameRuns(runFolder("one"), runFolder("two"), kStudents);
}

// With no students requested the program works once on the data as read.
TEST_F(Regre2EndToEnd, NoStudentsGivesOneExamOnTheDataAsRead) {
  const Records dat = withControl(sampleData(), 0, 0);  // NSTUD
  fs::path dir;
  RunResult run;
  ASSERT_NO_FATAL_FAILURE(runOneExam(dat, dir, run));
  const ExamFile exam = readExamFile(dir / "EXAM001.TXT", 1, std::string(40, ' '));

  const std::vector<Series> series = readSeries(dat);
  ASSERT_EQ(exam.rows.size(), static_cast<size_t>(kSampleEnd - kSampleStart + 1));
  for (size_t i = 0; i < exam.rows.size(); ++i) {
    const Row& r = exam.rows[i];
    const size_t p = static_cast<size_t>(kSampleStart - kFirstYear) + i;
    EXPECT_EQ(r.year, kSampleStart + static_cast<int>(i));
    EXPECT_NEAR(static_cast<double>(r.y), static_cast<double>(series[0].values[p]), 1e-9);
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(static_cast<double>(r.x[j]), static_cast<double>(series[1 + j].values[p]), 1e-9);
  }

  const Records tex = readRecords(dir / "EXAMOUT.TEX");
  ASSERT_TRUE(isDocument(tex, 6)) << "one solution block";
  const Solution s = readSolution(tex, kHeadRecords, "the only exam");
  EXPECT_EQ(s.head, " 001");
  // The block shows the estimates themselves here, not round values.
  const Answers a = regre2test::answersFor(exam.rows);
  for (int j = 0; j < 3; ++j) expectRounded("b", s.b[j], a.b[j], 1, "no students");
  expectRounded("Var.", s.var, a.s2, 1, "no students");
  expectStatistics(s, a, "no students");
}

// Data files the exam cannot use are refused at set-up: the message, a line
// naming the file, the value and the limit, a complete solutions document
// without exams, an error status.
TEST_F(Regre2EndToEnd, UnusableDataAreRefusedAtSetUp) {
  struct Case {
    const char* folder;
    std::function<void(Records&, const fs::path&)> edit;
    const char* message;  // the first console line of the refusal
    const char* next;     // the line after it ("" when there is none)
  };
  const std::string dat = "*ERR* KORVELAN-REGRE2.DAT: ";
  const Case cases[] = {
      {"four-regressors",
       [&](Records& d, const fs::path&) {
         copySeries(d, "REALINT", "TREND");
         setControl(d, 4, 4);  // NEXO
       },
       " KORVELAN-REGRE2: INSUFFICIENT DIMENSIONS",
       "exogenous series (NEXO; CONSTANT, REALGNP, REALINT) = 4, at most 3"},
      {"two-endogenous",
       [&](Records& d, const fs::path&) {
         copySeries(d, "REALINV");
         setControl(d, 2, 2);  // NEND
       },
       " KORVELAN-REGRE2: INSUFFICIENT DIMENSIONS",
       "endogenous series (NEND; the exam explains REALINV) = 2, at most 1"},
      {"short-sample",
       // 14 years, 5 after a shift of 9: no degree of freedom left for the LM test
       [](Records& d, const fs::path&) { setControl(d, 9, 1978); },
       " KORVELAN-REGRE2: INSUFFICIENT DIMENSIONS",
       "sample years after the largest shift of 9 (NFINPER - NINIPER + 1 - 9) = 5, at least 6"},
      {"no-room-for-lags",
       [](Records& d, const fs::path&) { setControl(d, 8, 1964); },  // NINIPER: year 2
       " KORVELAN-REGRE2: INSUFFICIENT DIMENSIONS",
       "years before the sample (NINIPER - NFIRST) = 1, at least 2"},
      {"two-disturbances",
       [](Records& d, const fs::path&) {
         setControl(d, 3, 2);  // NSTOC
         // A second residual series, a copy of the first, before the coefficients.
         const auto coef = std::find(d.begin(), d.end(), "    3");
         const Records resid(d.begin() + seriesEnd(readSeries(d).back()), coef);
         d.insert(coef, resid.begin(), resid.end());
       },
       " EQUATION WITH DISTURBANCE U(  2) DOES NOT APPEAR IN THE MODEL;", " EXECUTION TERMINATES"},
      {"301-names",
       [](Records&, const fs::path& dir) { writeRecords(dir / "NAMES.TXT", makeClassList(301)); },
       " KORVELAN-REGRE2: INSUFFICIENT DIMENSIONS", "*ERR* NAMES.TXT: names = 301, at most 300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Records d = sampleData();
    const fs::path dir = runFolder(c.folder);
    c.edit(d, dir);
    writeRecords(dir / dataFile(), d);
    const RunResult run = runProgram(dir);
    EXPECT_NE(run.status, 0) << run.console;
    const std::string next = c.next;
    const bool whole = next.rfind("*ERR*", 0) == 0 || next.rfind(" ", 0) == 0;
    EXPECT_TRUE(consoleHasLines(run.console, c.message, whole ? next : dat + next));
    expectNoExams(dir);
  }
}

TEST_F(Regre2EndToEnd, SingularRegressorsStopWithInversionError) {
  Records dat = sampleData();
  scaleSeries(dat, "REALINT", 0);  // X'X gets a zero row
  expectInversionErrorStop(dat, 1000,
                           "*ERR* KORVELAN-REGRE2.DAT: student 001: the fit of REALINV on the "
                           "printed table cannot be made, its cross products cannot be inverted: "
                           "series REALINT holds 0 in every period of the sample 1966..1999; a "
                           "regressor must vary over the sample");
}

// REALGNP in the hundreds of thousands: the calibration meets its targets in
// the units of the data and settles (a fixed tolerance never did), but the
// t-ratios and test statistics of such data do not fit the key's fields, so
// every attempt is redone and the run ends with a message once the attempt
// limit is reached instead of redoing the first student for ever.
TEST_F(Regre2EndToEnd, RegressorsFarOutOfScaleEndTheRunOnTheAttemptLimit) {
  Records dat = sampleData();
  scaleSeries(dat, "REALGNP", 500);
  scaleSeries(dat, "REALINT", 100);
  const fs::path dir = runFolder("run", dat);
  const RunResult run = runProgram(dir);
  EXPECT_NE(run.status, 0);
  const Records lines = consoleLines(run.console);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "CALIBRATION DID NOT CONVERGE IN 50 PASSES. TRASH AND REPEAT"),
            0)
      << run.console;
  EXPECT_GT(std::count(lines.begin(), lines.end(),
                       "AN ANSWER DOES NOT FIT ITS FIELD. TRASH AND REPEAT"),
            50)
      << run.console;
  EXPECT_TRUE(consoleHasLineStarting(
      run.console, "*ERR* KORVELAN-REGRE2.DAT: STUDENT 001: NO ACCEPTABLE DATA SET AFTER 200"));
  expectNoExams(dir);
  // About a second; each attempt now runs the search and the statistics,
  // some forty seconds in the sanitizer build.
  EXPECT_LT(run.seconds, 120.0);
}

// REALINT in the tens of thousands makes the generated REALINV far below its
// floor of 10: raising it by 10 at a time would take hours, so the run ends at
// once, naming the year and its values.
TEST_F(Regre2EndToEnd, RealinvFarBelowItsFloorEndsTheRun) {
  Records dat = sampleData();
  scaleSeries(dat, "REALINT", 10000);
  const fs::path dir = runFolder("run", dat);
  const RunResult run = runProgram(dir);
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(consoleHasLineStarting(run.console, "*ERR* KORVELAN-REGRE2.DAT: year 1965: REALINV "))
      << run.console;
  EXPECT_NE(run.console.find("REALINT=14700.00 are out of scale for this exam"), std::string::npos)
      << run.console;
  expectNoExams(dir);
  EXPECT_LT(run.seconds, 30.0);
}

// The data file of another program under this program's name is refused by
// its shape, not at a later record or after many attempts.
TEST_F(Regre2EndToEnd, DataFilesOfOtherProgramsAreRefusedByTheirShape) {
  expectOtherProgramsDataRefused(" KORVELAN-REGRE2: THE DATA FILE MUST HOLD REALINV, THE CONSTANT, REALGNP AND REALINT");
}

// A second run with fewer names leaves no paper of the first; a run that
// fails leaves the earlier run's files as they were and says so in its key.
TEST_F(Regre2EndToEnd, RerunsInOneFolderLoseNothing) { expectRerunsLoseNothing(); }

}  // namespace
