// End-to-end tests of KORVELAN-GARCH.
//
// Each test copies the sample inputs (or a variant of them) into a scratch
// folder, runs the program there and reads what a student and a teacher get.
// Nothing here shares code with the program: the exam files are read with the
// test support's fixed-column reader, and the printed estimates are checked
// to be the maximum of the conditional likelihood of the printed table by
// our own fit (oracle.hpp), which also recomputes every other answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/garch/oracle.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace kvtest;
using garch_oracle::Row;
using garch_oracle::Theta;

const int kStudents = 30;  // names in the sample NAMES.TXT
const int kSampleStart = 3, kSampleEnd = 242;  // periods of the sample data file's exam sample

// ---------------------------------------------------------------- exam files

struct PrintedRow {
  int period;
  Row row;
};

struct ExamFile {
  Records box;
  std::vector<PrintedRow> rows;
};

// EXAMnnn.TXT: title, empty record, box, the model in three records, an empty
// record, the heading, then nothing but rows "(I5,2X,F21.13,5F8.3)".
ExamFile readExamFile(const fs::path& p, int k, const std::string& name40) {
  const Records head = {studentName(k, name40) + std::string(7, ' ') +
                            " Linear regression with GARCH(1,1) noise",
                        ""};
  const Records between = {" OUTPUT(t) = d1 + d2*HOURS(t) + d3*DUMMY(t) + e(t)", "",
                           " e(t) ==> GARCH(1,1)", "",
                           // "(/,'   t ',7X,A8,12X,A7,A6,2X,A8)" with OUTPUT, CONST, HOURS, DUMMY.
                           "   t        OUTPUT              CONST  HOURS   DUMMY"};
  const std::vector<Item> row = {Int(5), Lit("  "), Fix(21, 13), Fix(8, 3), Fix(8, 3), Fix(8, 3)};
  const ExamPaper paper = readExamPaper(p, head, between, row);
  ExamFile e{paper.box, {}};
  for (const auto& v : paper.rows) e.rows.push_back({static_cast<int>(v[0]), {v[1], {v[2], v[3], v[4]}}});
  return e;
}

std::vector<Row> rowsOf(const ExamFile& e) {
  std::vector<Row> rows;
  for (const PrintedRow& r : e.rows) rows.push_back(r.row);
  return rows;
}

// ---------------------------------------------------------------- solutions document

// One solution block as printed: b1, b2, b3, alfa0, alfa1, beta1, then uncvar,
// forec1, volat1, forec2, h(t+2), volat2.
struct Solution {
  std::string head;
  Theta theta;
  Real uncvar, forec1, volat1, forec2, h2, volat2;
  bool noUncvar = false;  // the key prints the word for "none" instead of uncvar
};

// What the key prints for uncvar where alfa1 + beta1 >= 1.
const std::string kNoUncvar = " infinite";

Solution readSolution(const Records& tex, size_t at, const std::string& where) {
  Solution s;
  s.head = blockHead(tex, at, 5, where);
  auto v = readRecord(tex[at + 2],
                      {Lit("      b1= "), Fix(9, 2), Lit(";     b2= "), Fix(9, 2), Lit(";    b3= "),
                       Fix(9, 2)},
                      where);
  std::copy(v.begin(), v.end(), s.theta.begin());
  const std::string noUncvar = "; uncvar= " + kNoUncvar;
  const std::string& rec = tex[at + 3];
  s.noUncvar = rec.size() > noUncvar.size() &&
               rec.compare(rec.size() - noUncvar.size(), noUncvar.size(), noUncvar) == 0;
  std::vector<Item> layout = {Lit("   alfa0= "), Fix(9, 2), Lit(";  alfa1= "), Fix(9, 2),
                              Lit("; beta1= "),  Fix(9, 2)};
  if (s.noUncvar) {
    layout.push_back(Lit(noUncvar));
  } else {
    layout.push_back(Lit("; uncvar= "));
    layout.push_back(Fix(9, 2));
  }
  v = readRecord(rec, layout, where);
  std::copy(v.begin(), v.begin() + 3, s.theta.begin() + 3);
  s.uncvar = s.noUncvar ? std::numeric_limits<Real>::quiet_NaN() : v[3];
  v = readRecord(tex[at + 4],
                 {Lit("  forec1= "), Fix(9, 2), Lit("; volat1= "), Fix(9, 2), Lit("; forec2="),
                  Fix(9, 2), Lit("; h(t+2)= "), Fix(9, 2), Lit("; volat2= "), Fix(9, 2)},
                 where);
  s.forec1 = v[0], s.volat1 = v[1], s.forec2 = v[2], s.h2 = v[3], s.volat2 = v[4];
  return s;
}

// The printed estimates are the maximum of the likelihood of the printed
// table (our fit started from them finds no other), and every other answer is
// what that maximum gives.
void expectKeyOfTable(const Solution& s, const std::vector<Row>& rows, const std::string& who) {
  const garch_oracle::Fit fit = garch_oracle::maximise(rows, s.theta);
  EXPECT_LT(fit.gradNorm, 1e-6L) << who << ": our fit did not reach a maximum";
  const char* labels[6] = {"b1", "b2", "b3", "alfa0", "alfa1", "beta1"};
  for (int i = 0; i < 6; ++i) expectRounded(labels[i], s.theta[i], fit.theta[i], 2, who);
  const garch_oracle::Forecasts f = garch_oracle::forecasts(rows, fit.theta);
  if (s.noUncvar)
    EXPECT_GE(fit.theta[4] + fit.theta[5], 1 - 1e-9L) << who << ": uncvar exists";
  else
    expectRounded("uncvar", s.uncvar, f.uncvar, 2, who);
  expectRounded("forec1", s.forec1, f.forec1, 2, who);
  expectRounded("volat1", s.volat1, f.volat1, 2, who);
  expectRounded("forec2", s.forec2, f.forec2, 2, who);
  expectRounded("h(t+2)", s.h2, f.h2, 2, who);
  expectRounded("volat2", s.volat2, f.volat2, 2, who);
}

// No start a package would use reaches a higher likelihood on the printed
// table than the key: our own ascent from the key and from least squares with
// a spread of alfa1, beta1 (rounding apart, 1e-9 of the log-likelihood; two
// maxima of a table differ by hundredths at least).
void expectNoStartBeatsKey(const Theta& key, const std::vector<Row>& rows, const std::string& who) {
  const garch_oracle::Fit atKey = garch_oracle::climb(rows, key);
  const garch_oracle::Best best =
      garch_oracle::bestFromStarts(rows, garch_oracle::packageStarts(rows));
  ASSERT_GE(best.start, 0) << who << ": no start could be fitted";
  EXPECT_LE(best.fit.logL, atKey.logL + 1e-9L * std::fabs(atKey.logL))
      << who << ": start " << best.start << " reaches lnL " << static_cast<double>(best.fit.logL)
      << " at alfa0 " << static_cast<double>(best.fit.theta[3]) << ", alfa1 "
      << static_cast<double>(best.fit.theta[4]) << ", beta1 "
      << static_cast<double>(best.fit.theta[5]) << "; the key gives "
      << static_cast<double>(atKey.logL);
}

// Every exam of a class run in `dir` of `students` names: its key is the
// maximum of its table and no start beats it.
void expectEveryKeyHolds(const fs::path& dir, int students) {
  ClassFiles files;
  ASSERT_NO_FATAL_FAILURE(readClassFiles(dir, students, 5, files));
  for (int k = 1; k <= students; ++k) {
    const std::string who = "student " + num3(k);
    SCOPED_TRACE(who);
    const ExamFile exam = readExamFile(dir / ("EXAM" + num3(k) + ".TXT"), k, files.names[k - 1]);
    const Solution s = readSolution(files.tex, kHeadRecords + 5 * (k - 1), who);
    expectKeyOfTable(s, rowsOf(exam), who);
    expectNoStartBeatsKey(s.theta, rowsOf(exam), who);
  }
}

// ---------------------------------------------------------------- fixture

using GarchEndToEnd = ProgramTest;

// ---------------------------------------------------------------- tests

// The sample run: every student's paper and key, checked against our own
// maximum-likelihood fit of the printed table.
TEST_F(GarchEndToEnd, SampleRunPrintsTheMaximumOfEveryTable) {
  const fs::path dir = runFolder("run");
  const RunResult run = runProgram(dir);
  ASSERT_EQ(run.status, 0) << run.console;
  ClassFiles files;
  ASSERT_NO_FATAL_FAILURE(readClassFiles(dir, kStudents, 5, files));
  const Records& tex = files.tex;
  const std::vector<std::string>& names = files.names;
  const Series hours = seriesNamed(sampleData(), "HOURS");
  const Series dummy = seriesNamed(sampleData(), "DUMMY");

  for (int k = 1; k <= kStudents; ++k) {
    const std::string who = "student " + num3(k);
    SCOPED_TRACE(who);
    const ExamFile exam = readExamFile(dir / ("EXAM" + num3(k) + ".TXT"), k, names[k - 1]);
    EXPECT_EQ(exam.box, files.box);

    // The sample starts k mod 20 periods late and ends in the last sample
    // period; its last eight periods have HOURS 0.1 and DUMMY 1, the others
    // the data file's regressors. OUTPUT is at most -1 everywhere.
    const int start = kSampleStart + k % 20;
    ASSERT_EQ(exam.rows.size(), static_cast<size_t>(kSampleEnd - start + 1));
    for (size_t i = 0; i < exam.rows.size(); ++i) {
      const PrintedRow& r = exam.rows[i];
      const int p = start + static_cast<int>(i);
      EXPECT_EQ(r.period, p);
      EXPECT_EQ(r.row.x[0], 1.0L);
      const bool fixed = p > kSampleEnd - 8;
      EXPECT_EQ(r.row.x[1], fixed ? 0.1L : hours.values[p - 1]) << p;
      EXPECT_EQ(r.row.x[2], fixed ? 1.0L : dummy.values[p - 1]) << p;
      EXPECT_LE(r.row.y, -1.0L) << p;
    }

    const Solution s = readSolution(tex, kHeadRecords + 5 * (k - 1), who);
    EXPECT_EQ(s.head, rtrim(studentName(k, names[k - 1])));
    // The estimates are round values, drawn from the exam's sets, with
    // alfa1 + beta1 between 0.5 and 0.9; the volatility is a multiple of 10,
    // the largest not above sqrt(h) + 0.2 for the variance h after a shock of
    // two standard deviations; both forecasts are b1 + 0.1 b2 + b3.
    const Theta& b = s.theta;
    EXPECT_TRUE(oneOf(b[0], {-6000, -7000, -8000})) << b[0];
    EXPECT_TRUE(oneOf(b[1], {100, 200, 300})) << b[1];
    EXPECT_TRUE(oneOf(b[2], {1000, 2000, 3000})) << b[2];
    EXPECT_TRUE(oneOf(b[3], {3000, 6000, 9000})) << b[3];
    EXPECT_TRUE(oneOf(b[4], {0.1L, 0.2L, 0.3L})) << b[4];
    EXPECT_TRUE(oneOf(b[5], {0.4L, 0.5L, 0.6L, 0.7L, 0.8L})) << b[5];
    EXPECT_GE(b[4] + b[5], 0.5L - 1e-9L);
    EXPECT_LE(b[4] + b[5], 0.9L + 1e-9L);
    const Real unc = b[3] / (1 - b[4] - b[5]);
    const Real h = 4 * b[4] * unc + b[3] + b[5] * unc + 0.1L;
    EXPECT_EQ(s.volat1, 10 * std::floor((std::sqrt(h) + 0.2L) / 10)) << "VOLTRG";
    EXPECT_EQ(s.forec1, b[0] + 0.1L * b[1] + b[2]);
    EXPECT_EQ(s.forec2, s.forec1);
    expectKeyOfTable(s, rowsOf(exam), who);
    expectNoStartBeatsKey(s.theta, rowsOf(exam), who);
    EXPECT_TRUE(consoleHasLineStarting(run.console, progressHead(k, "NPROVC="))) << "no progress line";
  }
}

// A student whose calibration ends at a lower maximum of the likelihood of
// its table: with the sample cut to periods 31..242 the first data set of
// student 1 has its key at a maximum that least squares with alfa1 0.1 and
// beta1 0.8 (among others) climbs past. The student is redone, and the key
// of the exam printed holds from every start.
TEST_F(GarchEndToEnd, AKeyAtALowerMaximumIsRedone) {
  const Records dat = withControl(sampleData(), 8, 31);  // NINIPER
  const fs::path dir = runFolder("run", dat, makeClassList(1));
  const RunResult run = runProgram(dir);
  ASSERT_EQ(run.status, 0) << run.console;
  const Records lines = consoleLines(run.console);
  const auto redo = std::find(lines.begin(), lines.end(),
                              "A HIGHER MAXIMUM OF THE LIKELIHOOD EXISTS. TRASH AND REPEAT");
  const auto done = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind(" STUDENT N.  1;", 0) == 0;
  });
  ASSERT_NE(redo, lines.end()) << run.console;
  ASSERT_NE(done, lines.end()) << run.console;
  EXPECT_LT(redo, done);
  expectEveryKeyHolds(dir, 1);
}

// A whole class of 300 on the sample data: every key holds from every start.
// Minutes under the sanitizers, so not part of the ordinary runs:
// scripts/garch-keys.sh runs it.
TEST_F(GarchEndToEnd, DISABLED_EveryKeyOfAClassOf300HoldsFromEveryStart) {
  const fs::path dir = runFolder("run", sampleData(), makeClassList(300));
  const RunResult run = runProgram(dir);
  ASSERT_EQ(run.status, 0) << run.console;
  expectEveryKeyHolds(dir, 300);
}

// Two runs on the same inputs (the first eight names of the class list: the
// sample run above covers the whole class) write the same bytes.
TEST_F(GarchEndToEnd, TwoRunsGiveIdenticalFiles) {
  const Records eight = sampleNames(8);
  expectSameRuns(runFolder("one", sampleData(), eight), runFolder("two", sampleData(), eight), 8);
}

// With no students the model is estimated on the data as read: one exam with
// the file's table and its maximum-likelihood estimates.
TEST_F(GarchEndToEnd, NoStudentsEstimatesTheDataAsRead) {
  const Records dat = withControl(sampleData(), 0, 0);  // NSTUD
  fs::path dir;
  RunResult run;
  ASSERT_NO_FATAL_FAILURE(runOneExam(dat, dir, run));
  const ExamFile exam = readExamFile(dir / "EXAM001.TXT", 1, std::string(40, ' '));

  const std::vector<Series> series = readSeries(dat);
  ASSERT_EQ(exam.rows.size(), static_cast<size_t>(kSampleEnd - kSampleStart + 1));
  for (size_t i = 0; i < exam.rows.size(); ++i) {
    const PrintedRow& r = exam.rows[i];
    const size_t p = static_cast<size_t>(kSampleStart - 1) + i;
    EXPECT_EQ(r.period, kSampleStart + static_cast<int>(i));
    EXPECT_NEAR(static_cast<double>(r.row.y), static_cast<double>(series[0].values[p]), 1e-9);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(r.row.x[j], series[1 + j].values[p]);
  }

  const Records tex = readRecords(dir / "EXAMOUT.TEX");
  ASSERT_TRUE(isDocument(tex, 5)) << "one solution block";
  const Solution s = readSolution(tex, kHeadRecords, "the only exam");
  EXPECT_EQ(s.head, " 001");
  expectKeyOfTable(s, rowsOf(exam), "no students");
}

// With no students, on data without a GARCH effect (OUTPUT the regression
// plus independent normal noise of a constant variance), the likelihood is
// flat along its boundary and has more than one maximum: the key is the
// highest that a package's starts reach, a point of the admissible region,
// with the unconditional variance printed as a word where alfa1 + beta1 = 1.
TEST_F(GarchEndToEnd, NoStudentsOnDataWithoutAGarchEffectPrintsTheMaximum) {
  Records dat = withControl(sampleData(), 0, 0);  // NSTUD
  const Series hours = seriesNamed(dat, "HOURS");
  const Series dummy = seriesNamed(dat, "DUMMY");
  // On these draws the estimation from least squares with alfa1 0.1 and
  // beta1 0.8 alone ended at alfa0 0, a point that is not the maximum.
  std::mt19937 draws(2);
  for (size_t i = 0; i < hours.values.size(); ++i) {
    // Box-Muller on two uniforms in (0, 1)
    const Real u1 = (draws() + 0.5L) / 4294967296.0L, u2 = (draws() + 0.5L) / 4294967296.0L;
    const Real z = std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586L * u2);
    const Real y = -7000 + 200 * hours.values[i] + 2000 * dummy.values[i] + 150 * z;
    setSeriesValue(dat, "OUTPUT", i, std::round(y * 1000) / 1000);
  }
  fs::path dir;
  RunResult run;
  ASSERT_NO_FATAL_FAILURE(runOneExam(dat, dir, run));
  const ExamFile exam = readExamFile(dir / "EXAM001.TXT", 1, std::string(40, ' '));
  const Records tex = readRecords(dir / "EXAMOUT.TEX");
  ASSERT_TRUE(isDocument(tex, 5)) << "one solution block";
  const Solution s = readSolution(tex, kHeadRecords, "the only exam");
  const std::vector<Row> rows = rowsOf(exam);
  const Theta& key = s.theta;
  EXPECT_TRUE(garch_oracle::admissible(key)) << tex[25];
  expectNoStartBeatsKey(key, rows, "no students");
  // The key is where the best start ends, to its printed digits.
  const garch_oracle::Best best =
      garch_oracle::bestFromStarts(rows, garch_oracle::packageStarts(rows));
  const char* labels[6] = {"b1", "b2", "b3", "alfa0", "alfa1", "beta1"};
  for (int i = 0; i < 6; ++i) expectPrinted(labels[i], key[i], best.fit.theta[i], 2, "no students");
  const bool persistent = best.fit.theta[4] + best.fit.theta[5] >= 1 - 1e-9L;
  EXPECT_EQ(s.noUncvar, persistent) << tex[25];
  if (!s.noUncvar) expectPrinted("uncvar", s.uncvar, garch_oracle::forecasts(rows, best.fit.theta).uncvar, 2, "no students");
}

// When the data as read cannot be estimated the run says so and ends with an
// error instead of printing a key.
TEST_F(GarchEndToEnd, NoStudentsWithCollinearRegressorsEndsWithAMessage) {
  Records dat = withControl(sampleData(), 0, 0);
  const Series hours = seriesNamed(dat, "HOURS");
  for (size_t i = 0; i < hours.values.size(); ++i) setSeriesValue(dat, "HOURS", i, 1.0L);
  const fs::path dir = runFolder("run", dat, false);
  const RunResult run = runProgram(dir);
  EXPECT_NE(run.status, 0) << run.console;
  EXPECT_TRUE(consoleHasLineStarting(
      run.console,
      "*ERR* KORVELAN-GARCH.DAT: CONST, HOURS and DUMMY are collinear over the sample"))
      << run.console;
  expectNoExams(dir);
}

// Data files the exam cannot use are refused at set-up: the message (the
// program's dimension message for shapes and limits), a line naming the file,
// the value and the limit, a complete solutions document without exams and
// an error status.
TEST_F(GarchEndToEnd, UnusableDataAreRefusedAtSetUp) {
  struct Case {
    const char* folder;
    std::function<void(Records&, const fs::path&)> edit;
    const char* message;  // the first line of the refusal ("" when there is none)
    const char* line;     // the line naming the file, the value and the limit
  };
  const std::string dims = " KORVELAN-GARCH: INSUFFICIENT DIMENSIONS";
  auto residualRecords = [&](const Records& d) {
    const size_t begin = seriesEnd(readSeries(d).back());
    const size_t end = static_cast<size_t>(std::find(d.begin(), d.end(), "    3") - d.begin());
    return std::make_pair(begin, end);
  };
  const Case cases[] = {
      {"hours-four-decimals",
       [](Records& d, const fs::path&) { setSeriesValue(d, "HOURS", 9, 1.2345L); }, "",
       "*ERR* KORVELAN-GARCH.DAT: series HOURS, period 10: the value 1.2345 is printed under (F8.3) "
       "as it stands and must already have its digits"},
      {"dummy-four-decimals",
       [](Records& d, const fs::path&) { setSeriesValue(d, "DUMMY", 99, 0.0001L); }, "",
       "*ERR* KORVELAN-GARCH.DAT: series DUMMY, period 100: the value 0.0001 is printed"},
      {"constant-not-one",
       [](Records& d, const fs::path&) { setSeriesValue(d, "CONST", 4, 2.0L); }, "",
       "*ERR* KORVELAN-GARCH.DAT: series CONST, period 5: the constant is 2; it must be 1 in every "
       "period"},
      {"output-above-minus-one-before-the-sample",
       [](Records& d, const fs::path&) { setSeriesValue(d, "OUTPUT", 0, -0.5L); }, "",
       "*ERR* KORVELAN-GARCH.DAT: series OUTPUT, period 1: the value -0.5 is above -1.0"},
      {"output-above-minus-one-in-a-forecast-period",
       [](Records& d, const fs::path&) { setSeriesValue(d, "OUTPUT", 243, 12.0L); }, "",
       "*ERR* KORVELAN-GARCH.DAT: series OUTPUT, period 244: the value 12 is above -1.0"},
      {"hours-out-of-scale",
       [](Records& d, const fs::path&) { setSeriesValue(d, "HOURS", 49, 80.0L); }, "",
       "*ERR* KORVELAN-GARCH.DAT: period 50: HOURS 80.000 and DUMMY"},
      {"no-pre-sample-period",
       [](Records& d, const fs::path&) { setControl(d, 8, 1); },  // NINIPER
       " KORVELAN-GARCH: INSUFFICIENT DIMENSIONS",
       "*ERR* KORVELAN-GARCH.DAT: periods before the sample (NINIPER - NFIRST; the pre-sample "
       "period) = 0, at least 1"},
      {"no-forecast-periods",
       [](Records& d, const fs::path&) { setControl(d, 9, 243); },  // NFINPER
       " KORVELAN-GARCH: INSUFFICIENT DIMENSIONS",
       "*ERR* KORVELAN-GARCH.DAT: periods after the sample (NLAST - NFINPER; the two forecast "
       "periods) = 1, at least 2"},
      {"short-sample",
       [](Records& d, const fs::path&) { setControl(d, 9, 34); },  // 32 periods, 13 after 19
       " KORVELAN-GARCH: INSUFFICIENT DIMENSIONS",
       "*ERR* KORVELAN-GARCH.DAT: sample periods after the largest shift of 19 (NFINPER - NINIPER "
       "+ 1 - 19) = 13, at least 14"},
      {"four-regressors",
       [](Records& d, const fs::path&) {
         copySeries(d, "DUMMY", "TREND");
         setControl(d, 4, 4);  // NEXO
       },
       " KORVELAN-GARCH: INSUFFICIENT DIMENSIONS",
       "*ERR* KORVELAN-GARCH.DAT: exogenous series (NEXO; CONSTANT, HOURS, DUMMY) = 4, at most 3"},
      {"two-endogenous",
       [](Records& d, const fs::path&) {
         copySeries(d, "OUTPUT");
         setControl(d, 2, 2);  // NEND
       },
       " KORVELAN-GARCH: INSUFFICIENT DIMENSIONS",
       "*ERR* KORVELAN-GARCH.DAT: endogenous series (NEND) = 2, at most 1"},
      {"no-residual-series-asked",
       [&](Records& d, const fs::path&) {
         const auto [begin, end] = residualRecords(d);
         d.erase(d.begin() + begin, d.begin() + end);
         setControl(d, 3, 0);  // NSTOC
       },
       " KORVELAN-GARCH: INSUFFICIENT DIMENSIONS",
       "*ERR* KORVELAN-GARCH.DAT: residual series (NSTOC) = 0, at least 1"},
      {"empty-residual-series",
       [&](Records& d, const fs::path&) {
         const auto [begin, end] = residualRecords(d);
         d.erase(d.begin() + begin, d.begin() + end);
         d.insert(d.begin() + begin, {"    1    0", ""});
       },
       "",
       "*ERR* KORVELAN-GARCH.DAT: the model has no residual series 1 within the data period "
       "1..244"},
      {"coefficients-in-two-blocks",
       [](Records& d, const fs::path&) {
         auto at = std::find(d.begin(), d.end(), "    3");
         *at = "    2";
         const std::string values = at[1];
         at[1] = values.substr(0, 30);
         d.insert(at + 2, {"    1", values.substr(30, 15)});
       },
       " KORVELAN-GARCH: INSUFFICIENT DIMENSIONS",
       "*ERR* KORVELAN-GARCH.DAT: coefficients in the first block = 2, at least 3"},
      {"301-names",
       [](Records&, const fs::path& dir) { writeRecords(dir / "NAMES.TXT", makeClassList(301)); },
       " KORVELAN-GARCH: INSUFFICIENT DIMENSIONS", "*ERR* NAMES.TXT: names = 301, at most 300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Records d = sampleData();
    const fs::path dir = runFolder(c.folder);
    c.edit(d, dir);
    writeRecords(dir / dataFile(), d);
    const RunResult run = runProgram(dir);
    EXPECT_NE(run.status, 0) << run.console;
    const Records lines = consoleLines(run.console);
    const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.rfind(c.line, 0) == 0;
    });
    ASSERT_NE(at, lines.end()) << run.console;
    if (*c.message) {
      ASSERT_NE(at, lines.begin());
      EXPECT_EQ(at[-1], c.message);
    }
    EXPECT_FALSE(consoleHasLineStarting(run.console, " STUDENT N."));
    expectNoExams(dir);
  }
}

// HOURS just below 80 in every period before the last eight passes the set-up
// (the most favourable round values leave the expected OUTPUT at -1 to -7),
// but no attempt gives an acceptable data set (on this short sample most end
// on horrible estimates): the run ends on the attempt limit with a message,
// in seconds, instead of redoing the first student for ever.
TEST_F(GarchEndToEnd, DataThatAlmostNeverPassEndOnTheAttemptLimit) {
  Records dat = withControl(sampleData(), 9, 22);  // a sample of 20 periods, quick to calibrate
  for (size_t i = 0; i < 244; ++i) {
    setSeriesValue(dat, "HOURS", i, 79.99L - (i % 7) * 0.01L);
    setSeriesValue(dat, "DUMMY", i, 0.0L);
  }
  const fs::path dir = runFolder("run", dat, makeClassList(1));
  const RunResult run = runProgram(dir);
  EXPECT_NE(run.status, 0) << run.console;
  EXPECT_TRUE(consoleHasLineStarting(
      run.console,
      "*ERR* KORVELAN-GARCH.DAT: STUDENT 001: NO ACCEPTABLE DATA SET AFTER 200 ATTEMPTS"))
      << run.console.substr(run.console.size() > 2000 ? run.console.size() - 2000 : 0);
  expectNoExams(dir);
  EXPECT_LT(run.seconds, 30.0);
}

// The data file of another program under this program's name is refused by
// its shape, not at a later record or after many attempts.
TEST_F(GarchEndToEnd, DataFilesOfOtherProgramsAreRefusedByTheirShape) {
  expectOtherProgramsDataRefused(" KORVELAN-GARCH: THE DATA FILE MUST HOLD OUTPUT, THE CONSTANT, HOURS AND DUMMY");
}

// A second run with fewer names leaves no paper of the first; a run that
// fails leaves the earlier run's files as they were and says so in its key.
TEST_F(GarchEndToEnd, RerunsInOneFolderLoseNothing) { expectRerunsLoseNothing(); }

}  // namespace
