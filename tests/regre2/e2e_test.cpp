// End-to-end tests of KORVELAN-REGRE2.
//
// Each test copies the sample inputs (or a variant of them) into a scratch
// folder, runs the program there and reads what a student and a teacher get.
// Nothing here shares code with the program: the exam files are read with the
// test support's fixed-column reader, and every answer of the solution block is
// recomputed from the printed data table by the long-double oracle.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <stdexcept>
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

fs::path sampleDir() { return examplesDir("regre2"); }
Records sampleData() { return readRecords(sampleDir() / "KORVELAN-REGRE2.DAT"); }

RunResult runProgram(const fs::path& dir, double* seconds = nullptr) {
  RunResult r = kvtest::runProgram(KV_PROGRAM_EXE, dir);
  if (seconds) *seconds = r.seconds;
  return r;
}


// The record after the values of a series.
size_t seriesEnd(const Series& s) { return s.header + 1 + (s.values.size() + 3) / 4; }

// Every value of a series times `factor`.
void scaleSeries(Records& dat, const std::string& name, Real factor) {
  const Series s = seriesNamed(dat, name);
  for (size_t i = 0; i < s.values.size(); ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6Lf", s.values[i] * factor);
    setSeriesValue(dat, name, i, buf);
  }
}

// ---------------------------------------------------------------- exam files

const std::string kModelText = " REALINV(t) = b1 + b2*REALGNP(t) + b3*REALINT(t) + u(t)";
// "(/,'   t ',4X,A8,4X,A5,1X,A7,3X,A7)" with REALINV, CONSTANT, REALGNP, REALINT.
const std::string kHeading = "   t     REALINV     CONST REALGNP   REALINT";

std::string titleRecord(int k, const std::string& name40) {
  return " " + num3(k) + " " + name40 + std::string(11, ' ') + " Linear regression- time-series data";
}

struct ExamFile {
  Records box;
  std::vector<Row> rows;
};

// EXAMnnn.TXT: title, empty record, box, model text, empty record, heading,
// then nothing but data rows "(I5,2X,5F9.2)".
ExamFile readExamFile(const fs::path& p, int k, const std::string& name40) {
  const Records r = readRecords(p);
  const std::string where = p.filename().string();
  if (r.size() < 11) throw std::runtime_error(where + ": only " + std::to_string(r.size()) + " records");
  if (r[0] != rtrim(titleRecord(k, name40))) throw std::runtime_error(where + ": title \"" + r[0] + "\"");
  if (!r[1].empty()) throw std::runtime_error(where + ": record 2 not empty");
  if (r[8] != kModelText) throw std::runtime_error(where + ": model text \"" + r[8] + "\"");
  if (!r[9].empty()) throw std::runtime_error(where + ": record 10 not empty");
  if (r[10] != kHeading) throw std::runtime_error(where + ": heading \"" + r[10] + "\"");
  ExamFile e;
  e.box.assign(r.begin() + 2, r.begin() + 8);
  const std::vector<Item> row = {Int(5), Lit("  "), Fix(9, 2), Fix(9, 2), Fix(9, 2), Fix(9, 2)};
  for (size_t i = 11; i < r.size(); ++i) {
    const auto v = readRecord(r[i], row, where + " record " + std::to_string(i + 1));
    e.rows.push_back({static_cast<int>(v[0]), v[1], {v[2], v[3], v[4]}});
  }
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
  if (at + 6 > tex.size()) throw std::runtime_error(where + ": solutions document ends early");
  if (!tex[at].empty()) throw std::runtime_error(where + ": block does not begin with an empty record");
  Solution s;
  s.head = tex[at + 1];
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

// A printed value matches when it is what rounding our value to the printed
// decimals gives (a hair's breadth of slack for a value on a rounding tie):
// stricter than the support's check, which allows a whole unit.
void expectRounds(const char* label, Real printed, Real computed, int decimals, const std::string& who) {
  const Real half = std::pow(10.0L, -decimals) / 2;
  EXPECT_LE(std::fabs(printed - computed), half + 1e-9L * std::max(1.0L, std::fabs(computed)))
      << who << " " << label << ": printed " << static_cast<double>(printed) << ", recomputed "
      << static_cast<double>(computed);
}

void expectStatistics(const Solution& s, const Answers& a, const std::string& who) {
  EXPECT_EQ(s.n, a.n) << who;
  EXPECT_EQ(s.df, a.n - 3) << who;
  EXPECT_EQ(s.lmdf1, 2) << who;
  EXPECT_EQ(s.df2, a.n - 5) << who;
  const char* tLabel[3] = {"t1", "t2", "t3"};
  for (int j = 0; j < 3; ++j) expectRounds(tLabel[j], s.t[j], a.t[j], 2, who);
  expectRounds("Urss", s.urss, a.urss, 0, who);
  expectRounds("Rrss", s.rrss, a.rrss, 0, who);
  expectRounds("F", s.f, a.f, 2, who);
  expectRounds("DW", s.dw, a.dw, 3, who);
  expectRounds("LM", s.lm, a.lm, 3, who);
  expectRounds("F(2,df2)", s.flm, a.flm, 3, who);
  expectRounds("Forec", s.forec, a.forec, 2, who);
  expectRounds("se.for", s.sefor, a.sefor, 2, who);
  expectRounds("t-unil", s.tunil, a.tunil, 2, who);
  expectRounds("dforec", s.dforec, a.dforec, 1, who);
  expectRounds("Forec5", s.forec5, a.forec5, 2, who);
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

class Regre2EndToEnd : public ScratchTest {
 protected:
  // A fresh run folder with the sample data file (or the given variant) and,
  // unless told otherwise, the sample class list.
  fs::path runFolder(const std::string& name, const Records* dat = nullptr, bool withNames = true) {
    const fs::path dir = folder(name);
    if (dat)
      writeRecords(dir / "KORVELAN-REGRE2.DAT", *dat);
    else
      fs::copy_file(sampleDir() / "KORVELAN-REGRE2.DAT", dir / "KORVELAN-REGRE2.DAT");
    if (withNames) fs::copy_file(sampleDir() / "NAMES.TXT", dir / "NAMES.TXT");
    return dir;
  }
};

// ---------------------------------------------------------------- tests

// The sample run: every student's exam is checked against our own estimation
// of the printed table.
TEST_F(Regre2EndToEnd, SampleRunGivesRoundEstimatesAndMatchingStatistics) {
  const fs::path dir = runFolder("run");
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
    const Real dev[4] = {a.b[0] - rv.b[0], a.b[1] - rv.b[1], rv.b[2] - a.b[2], a.s2 - rv.v};
    Real total = 0;
    for (int j = 0; j < 4; ++j) {
      EXPECT_GE(dev[j], -eps * 100) << "estimate " << j + 1 << " on the wrong side";
      total += dev[j];
    }
    EXPECT_LT(total, 0.01L + eps) << "total distance of the estimates from the round values";
    expectStatistics(s, a, who);
    EXPECT_LE(s.dw, 2.1L) << "an accepted student has DW <= 2.1";

    char progress[64];
    std::snprintf(progress, sizeof progress, " STUDENT N.%3d;  NPROVC=", k);
    EXPECT_TRUE(std::any_of(console.begin(), console.end(),
                            [&](const std::string& l) { return l.rfind(progress, 0) == 0; }))
        << "no progress line";
  }
}

TEST_F(Regre2EndToEnd, TwoRunsGiveIdenticalFiles) {
  const fs::path one = runFolder("one"), two = runFolder("two");
  ASSERT_EQ(runProgram(one).status, 0);
  ASSERT_EQ(runProgram(two).status, 0);
  const auto files = examFiles(one);
  ASSERT_EQ(files.size(), static_cast<size_t>(kStudents));
  ASSERT_EQ(examFiles(two), files);
  EXPECT_EQ(readBytes(one / "EXAMOUT.TEX"), readBytes(two / "EXAMOUT.TEX"));
  for (const auto& f : files) EXPECT_EQ(readBytes(one / f), readBytes(two / f)) << f;
  EXPECT_EQ(readBytes(one.parent_path() / "one.console"),
            readBytes(two.parent_path() / "two.console"));
}

// With no students requested the program works once on the data as read.
TEST_F(Regre2EndToEnd, NoStudentsGivesOneExamOnTheDataAsRead) {
  Records dat = sampleData();
  setControl(dat, 0, 0);  // NSTUD
  const fs::path dir = runFolder("run", &dat, false);

  const RunResult run = runProgram(dir);
  ASSERT_EQ(run.status, 0) << run.console;
  ASSERT_EQ(examFiles(dir), std::vector<std::string>{"EXAM001.TXT"});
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
  expectDocumentHead(tex);
  ASSERT_EQ(tex.size(), 22u + 6u + 2u) << "one solution block";
  EXPECT_TRUE(endsWithClosing(tex));
  const Solution s = readSolution(tex, 22, "the only exam");
  EXPECT_EQ(s.head, " 001");
  // The block shows the estimates themselves here, not round values.
  const Answers a = regre2test::answersFor(exam.rows);
  for (int j = 0; j < 3; ++j) expectRounds("b", s.b[j], a.b[j], 1, "no students");
  expectRounds("Var.", s.var, a.s2, 1, "no students");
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
  // A copy of the records of series `name`, inserted after it; `rename` gives
  // the copy another name.
  auto copySeries = [](Records& dat, const std::string& name, const std::string& rename) {
    const Series s = seriesNamed(dat, name);
    Records copy(dat.begin() + s.header, dat.begin() + seriesEnd(s));
    if (!rename.empty()) copy[0].replace(11, 8, (rename + "        ").substr(0, 8));
    dat.insert(dat.begin() + seriesEnd(s), copy.begin(), copy.end());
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
         copySeries(d, "REALINV", "");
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
    const fs::path dir = runFolder(c.folder, nullptr, true);
    c.edit(d, dir);
    writeRecords(dir / "KORVELAN-REGRE2.DAT", d);
    const RunResult run = runProgram(dir);
    EXPECT_NE(run.status, 0) << run.console;
    const Records lines = consoleLines(run.console);
    const auto at = std::find(lines.begin(), lines.end(), c.message);
    ASSERT_NE(at, lines.end()) << run.console;
    ASSERT_NE(at + 1, lines.end()) << run.console;
    const std::string next = c.next;
    EXPECT_EQ(at[1], next.rfind("*ERR*", 0) == 0 || next.rfind(" ", 0) == 0 ? next : dat + next);
    const Records tex = readRecords(dir / "EXAMOUT.TEX");
    expectDocumentHead(tex);
    EXPECT_EQ(tex.size(), 24u) << "preamble, box and the closing records only";
    EXPECT_TRUE(endsWithClosing(tex));
    EXPECT_TRUE(examFiles(dir).empty());
  }
}

TEST_F(Regre2EndToEnd, SingularRegressorsStopWithInversionError) {
  Records dat = sampleData();
  scaleSeries(dat, "REALINT", 0);  // X'X gets a zero row
  const fs::path dir = runFolder("run", &dat);

  const RunResult run = runProgram(dir);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.console.find(" INVERSION ERROR=    1000"), std::string::npos) << run.console;
  const Records tex = readRecords(dir / "EXAMOUT.TEX");
  expectDocumentHead(tex);
  EXPECT_EQ(tex.size(), 22u) << "the run stops before any solution block";
  EXPECT_FALSE(endsWithClosing(tex));
  EXPECT_TRUE(examFiles(dir).empty());
}

// REALGNP in the hundreds of thousands: the estimates of the generated data
// hardly ever settle within the calibration tolerance, nearly every attempt
// reaches the pass limit, and the run ends with a message once the attempt
// limit is reached instead of redoing the first student for ever.
TEST_F(Regre2EndToEnd, CalibrationThatNeverConvergesEndsTheRun) {
  Records dat = sampleData();
  scaleSeries(dat, "REALGNP", 500);
  scaleSeries(dat, "REALINT", 100);
  const fs::path dir = runFolder("run", &dat);

  double seconds = 0;
  const RunResult run = runProgram(dir, &seconds);
  EXPECT_NE(run.status, 0);
  const Records lines = consoleLines(run.console);
  EXPECT_GT(std::count(lines.begin(), lines.end(),
                       "CALIBRATION DID NOT CONVERGE IN 50 PASSES. TRASH AND REPEAT"),
            100)
      << run.console;
  EXPECT_TRUE(consoleHasLineStarting(
      run.console, "*ERR* KORVELAN-REGRE2.DAT: STUDENT 001: NO ACCEPTABLE DATA SET AFTER 200"));
  EXPECT_TRUE(endsWithClosing(readRecords(dir / "EXAMOUT.TEX")));
  EXPECT_TRUE(examFiles(dir).empty());
  EXPECT_LT(seconds, 30.0);
}

// REALINT in the tens of thousands makes the generated REALINV far below its
// floor of 10: raising it by 10 at a time would take hours, so the run ends at
// once, naming the year and its values.
TEST_F(Regre2EndToEnd, RealinvFarBelowItsFloorEndsTheRun) {
  Records dat = sampleData();
  scaleSeries(dat, "REALINT", 10000);
  const fs::path dir = runFolder("run", &dat);

  double seconds = 0;
  const RunResult run = runProgram(dir, &seconds);
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(consoleHasLineStarting(run.console, "*ERR* KORVELAN-REGRE2.DAT: year 1965: REALINV "))
      << run.console;
  EXPECT_NE(run.console.find("REALINT=14700.00 are out of scale for this exam"), std::string::npos)
      << run.console;
  EXPECT_TRUE(endsWithClosing(readRecords(dir / "EXAMOUT.TEX")));
  EXPECT_TRUE(examFiles(dir).empty());
  EXPECT_LT(seconds, 30.0);
}

}  // namespace
