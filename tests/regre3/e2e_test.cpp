// End-to-end tests of KORVELAN-REGRE3.
//
// Each test copies the sample inputs (or a variant of them) into a scratch
// folder, runs the program there and reads what a student and a teacher get.
// Nothing here shares code with the program: the exam files are read with the
// test support's fixed-column reader, and every answer of the solution block
// is recomputed from the printed table, the row of the period before the
// sample included, by the long-double oracle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/regre3/oracle.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace kvtest;
using regre3test::Answers;
using regre3test::Row;

const int kStudents = 30;     // names in the sample NAMES.TXT
const int kFirstYear = 1950;  // first year of the sample data file
const int kSampleStart = 1952, kSampleEnd = 2009;
const size_t kOptionLines = 4;        // what the option prints after the citation box
const size_t kTexHead = kHeadRecords + kOptionLines;  // preamble, citation box, the option's lines
const size_t kBlock = 8;                        // records of one solution block

// The option record is the data file's last record.
void setOption(Records& dat, const std::string& text) { dat.back() = text; }

// ---------------------------------------------------------------- exam files

const std::string kModelText = " C(t) = b1 + b2*Y(t) + b3*C(t-1) + u(t)";
// "(/,'   t ',10X,A8,6X,A5,11X,A7)" with CONSUMPT, CONSTANT, INCOME.
const std::string kHeading = "   t           CONSUMPT      CONST           INCOME";

std::string titleRecord(int k, const std::string& name40) {
  return studentName(k, name40) + " Consumption equation";
}

struct ExamFile {
  Records box;
  std::vector<Row> rows;  // from the period before the sample
};

// EXAMnnn.TXT: title, empty record, box, model text, empty record, heading,
// then nothing but data rows "(I5,2X,5F15.6)".
ExamFile readExamFile(const fs::path& p, int k, const std::string& name40) {
  const std::vector<Item> row = {Int(5), Lit("  "), Fix(15, 6), Fix(15, 6), Fix(15, 6)};
  const ExamPaper paper = readExamPaper(p, {titleRecord(k, name40), ""}, {kModelText, "", kHeading}, row);
  ExamFile e{paper.box, {}};
  for (const auto& v : paper.rows) e.rows.push_back({static_cast<int>(v[0]), v[1], v[2], v[3]});
  return e;
}

// ---------------------------------------------------------------- solutions document

const Records kNotes = {
    " This program allows the choice between variances corrected or not corrected",
    " for the degrees of freedom. The choice affects estimated variances, t-ratios",
    " as well as Wald, LR and LM test statistics",
};

// One solution block as printed.
struct Solution {
  std::string head;
  Real b[3], var;
  int n;
  Real t[3], lrp, selrp;
  Real br[3], varr;
  Real waldH, wbisH, waldOP, wbisOP, lr, lm;
  Real powH[4], powOP[4];  // W(^1/3), W(^1/2), W(^2), W(^3)
};

Solution readSolution(const Records& tex, size_t at, const std::string& where) {
  Solution s;
  s.head = blockHead(tex, at, kBlock, where);
  auto v = readRecord(tex[at + 2],
                      {Lit("     b1="), Fix(5, 1), Lit("; b2="), Fix(5, 1), Lit("; b3="), Fix(5, 1),
                       Lit("; n="), Int(3), Lit(";  Var.="), Fix(8, 1)},
                      where);
  std::copy(v.begin(), v.begin() + 3, s.b);
  s.n = static_cast<int>(v[3]);
  s.var = v[4];
  v = readRecord(tex[at + 3],
                 {Lit("     t1="), Fix(5, 2), Lit("; t2="), Fix(5, 2), Lit("; t3="), Fix(5, 2),
                  Lit("; Longrun-prop="), Fix(4, 2), Lit("; asympt.std.err="), Fix(4, 2)},
                 where);
  std::copy(v.begin(), v.begin() + 3, s.t);
  s.lrp = v[3];
  s.selrp = v[4];
  v = readRecord(tex[at + 4],
                 {Lit("     Cff.rstr="), Fix(7, 2), Lit(" "), Fix(5, 2), Lit(" "), Fix(5, 2),
                  Lit("; Var.rstr.mod="), Fix(8, 1)},
                 where);
  std::copy(v.begin(), v.begin() + 3, s.br);
  s.varr = v[3];
  v = readRecord(tex[at + 5],
                 {Lit("     Wald(Hess)="), Fix(6, 3), Lit("; Wbis(Hess)="), Fix(6, 3),
                  Lit("; Wald(Op)  ="), Fix(6, 3), Lit("; Wbis(Op)  ="), Fix(6, 3), Lit("; LR="),
                  Fix(6, 3), Lit("; LM="), Fix(6, 3)},
                 where);
  s.waldH = v[0], s.wbisH = v[1], s.waldOP = v[2], s.wbisOP = v[3], s.lr = v[4], s.lm = v[5];
  v = readRecord(tex[at + 6],
                 {Lit("     W(^1/3)Hess="), Fix(8, 3), Lit("; W(^1/2)Hess="), Fix(8, 3),
                  Lit("; W(^2)Hess="), Fix(8, 3), Lit("; W(^3)Hess="), Fix(8, 3)},
                 where);
  std::copy(v.begin(), v.end(), s.powH);
  v = readRecord(tex[at + 7],
                 {Lit("     W(^1/3)Op  ="), Fix(8, 3), Lit("; W(^1/2)Op  ="), Fix(8, 3),
                  Lit("; W(^2)Op  ="), Fix(8, 3), Lit("; W(^3)Op  ="), Fix(8, 3)},
                 where);
  std::copy(v.begin(), v.end(), s.powOP);
  return s;
}

// Every answer of the block but the coefficients and the variance, against
// the oracle's.
void expectStatistics(const Solution& s, const Answers& a, const std::string& who) {
  EXPECT_EQ(s.n, a.n) << who;
  const char* tLabel[3] = {"t1", "t2", "t3"};
  for (int j = 0; j < 3; ++j) expectRounded(tLabel[j], s.t[j], a.t[j], 2, who);
  expectRounded("Longrun-prop", s.lrp, a.lrp, 2, who);
  expectRounded("asympt.std.err", s.selrp, a.selrp, 2, who);
  expectRounded("Cff.rstr b1", s.br[0], a.br[0], 2, who);
  expectRounded("Cff.rstr b2", s.br[1], a.br[1], 2, who);
  expectRounded("Cff.rstr b3", s.br[2], a.br[2], 2, who);
  expectRounded("Var.rstr.mod", s.varr, a.varr, 1, who);
  expectRounded("Wald(Hess)", s.waldH, a.hess.wald, 3, who);
  expectRounded("Wbis(Hess)", s.wbisH, a.hess.wbis, 3, who);
  expectRounded("Wald(Op)", s.waldOP, a.op.wald, 3, who);
  expectRounded("Wbis(Op)", s.wbisOP, a.op.wbis, 3, who);
  expectRounded("LR", s.lr, a.lr, 3, who);
  expectRounded("LM", s.lm, a.lm, 3, who);
  const char* pLabel[4] = {"W(^1/3)", "W(^1/2)", "W(^2)", "W(^3)"};
  const regre3test::Wald* w[2] = {&a.hess, &a.op};
  const Real* printed[2] = {s.powH, s.powOP};
  for (int f = 0; f < 2; ++f) {
    const Real forms[4] = {w[f]->w13, w[f]->w12, w[f]->w2, w[f]->w3};
    for (int j = 0; j < 4; ++j)
      expectRounded(std::string(pLabel[j]) + (f == 0 ? "Hess" : "Op"), printed[f][j],
                   forms[j], 3, who);
  }
}

const std::vector<Real> kB1 = {10, 20, 30, 40};
const std::vector<Real> kB2 = {0.1L, 0.2L, 0.3L, 0.4L};
const std::vector<Real> kVar = {2500, 3600, 4900, 6400};

// ---------------------------------------------------------------- fixture

class Regre3EndToEnd : public ProgramTest {
 protected:

  // Runs the class in `dir` and checks every student's paper and key against
  // the oracle; returns what the students' tables and keys hold, for further
  // checks. `dofsw` is the option the data file gives.
  struct Student {
    ExamFile exam;
    Solution key;
    Answers oracle;
  };
  std::vector<Student> checkClass(const fs::path& dir, bool dofsw, RunResult& run) {
    run = runProgram(dir);
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_EQ(examFiles(dir), examNames(kStudents));
    const Records tex = readRecords(dir / "EXAMOUT.TEX");
    EXPECT_TRUE(isDocument(tex, kOptionLines + kBlock * kStudents))
        << "the option's lines, 8 records per student";
    EXPECT_EQ(Records(tex.begin() + kHeadRecords, tex.begin() + kHeadRecords + 3), kNotes);
    EXPECT_EQ(tex[kHeadRecords + 3], dofsw ? " Variances etc.: CORRECTED by d.o.f."
                             : " Variances etc.: NOT corrected by d.o.f.");

    const Records box = documentBox(tex);
    const std::vector<std::string> names = classNames(dir / "NAMES.TXT");
    const Records dat = readRecords(dir / dataFile());
    const Series income = seriesNamed(dat, "INCOME");

    std::vector<Student> out;
    for (int k = 1; k <= kStudents; ++k) {
      const std::string who = "student " + num3(k);
      SCOPED_TRACE(who);
      Student st;
      st.exam = readExamFile(dir / ("EXAM" + num3(k) + ".TXT"), k, names[k - 1]);
      EXPECT_EQ(st.exam.box, box);

      // The sample starts k mod 10 years late and ends in the last year; the
      // table starts one year earlier, with the first lag.
      const int start = kSampleStart + k % 10;
      EXPECT_EQ(st.exam.rows.size(), static_cast<size_t>(kSampleEnd - start + 2));
      for (size_t i = 0; i < st.exam.rows.size(); ++i) {
        const Row& r = st.exam.rows[i];
        EXPECT_EQ(r.year, start - 1 + static_cast<int>(i));
        EXPECT_EQ(r.one, 1.0L);
        // Income is the data file's, up to the search's nudges of a few
        // millionths, unless the floors raised it by hundreds.
        const Real moved = r.y - income.values[static_cast<size_t>(r.year - kFirstYear)];
        EXPECT_NEAR(static_cast<double>(moved - 100 * std::round(moved / 100)), 0.0, 0.01) << r.year;
        EXPECT_GT(r.y, r.c) << r.year << ": income above consumption";
        EXPECT_GE(r.c, 100.0L) << r.year;
      }

      st.key = readSolution(tex, kTexHead + kBlock * (k - 1), who);
      EXPECT_EQ(st.key.head, rtrim(studentName(k, names[k - 1])));
      st.oracle = regre3test::answersFor(st.exam.rows, dofsw);
      const Answers& a = st.oracle;

      // The key prints round values: b1, b2, b3 = 0.9 - b2 and the variance,
      // and the estimates on the printed table lie at or above each, less
      // than 0.01 above in all.
      EXPECT_TRUE(oneOf(st.key.b[0], kB1)) << st.key.b[0];
      EXPECT_TRUE(oneOf(st.key.b[1], kB2)) << st.key.b[1];
      EXPECT_NEAR(static_cast<double>(st.key.b[2]), 0.9 - static_cast<double>(st.key.b[1]), 1e-9);
      EXPECT_TRUE(oneOf(st.key.var, kVar)) << st.key.var;
      const Real dev[4] = {a.b[0] - st.key.b[0], a.b[1] - st.key.b[1], a.b[2] - st.key.b[2],
                           a.var - st.key.var};
      Real total = 0;
      for (int j = 0; j < 4; ++j) {
        EXPECT_GE(dev[j], -1e-7L) << "estimate " << j + 1 << " below its round value";
        total += dev[j];
      }
      EXPECT_LT(total, 0.01L + 1e-7L) << "total distance of the estimates from the round values";
      expectRounded("b1", st.key.b[0], a.b[0], 1, who);
      expectRounded("b2", st.key.b[1], a.b[1], 1, who);
      expectRounded("b3", st.key.b[2], a.b[2], 1, who);
      expectRounded("Var.", st.key.var, a.var, 1, who);
      expectStatistics(st.key, a, who);
      EXPECT_EQ(linesStarting(run.console, progressHead(k, "NPROVC=")).size(), 1u) << "one progress line";
      out.push_back(st);
    }
    return out;
  }
};

// ---------------------------------------------------------------- tests

// The sample run (variances corrected by n - 3): every student's exam is
// checked against our own estimation of the printed table. The students whose
// round b2 is 0.1 are those whose restricted fit has two minima with the
// Newton start value between them: the key shows the global one.
TEST_F(Regre3EndToEnd, SampleRunGivesRoundEstimatesAndMatchingStatistics) {
  const fs::path dir = runFolder("run");
  RunResult run;
  const std::vector<Student> students = checkClass(dir, true, run);
  ASSERT_EQ(students.size(), static_cast<size_t>(kStudents));

  int twoMinima = 0, betweenThem = 0;
  for (const Student& st : students) {
    if (std::fabs(st.key.b[1] - 0.1L) > 1e-9L) continue;
    const Answers& a = st.oracle;
    if (a.localMinima != 2) continue;
    ++twoMinima;
    if (a.start > a.minima[0] && a.start < a.minima[1]) ++betweenThem;
    // The key's restricted b3 is the lower of the two minima's sums of squares.
    EXPECT_NEAR(static_cast<double>(st.key.br[2]), static_cast<double>(a.br[2]), 0.005);
  }
  EXPECT_GE(twoMinima, 2) << "the sample has students with round b2 0.1 and two minima";
  EXPECT_GE(betweenThem, 1) << "the Newton start value lies between the minima for some of them";
  // The console says where the Newton path did not end at the minimum.
  EXPECT_GE(linesStarting(run.console, "RESTRICTED MODEL: NEWTON ").size(),
            static_cast<size_t>(betweenThem));
}

// The option record F: every variance divides by n, the key changes with it.
TEST_F(Regre3EndToEnd, VariancesNotCorrectedDivideByN) {
  Records dat = sampleData();
  setOption(dat, "F");
  const fs::path dir = runFolder("run", dat);
  RunResult run;
  const std::vector<Student> students = checkClass(dir, false, run);
  ASSERT_EQ(students.size(), static_cast<size_t>(kStudents));
  // The same table would give the corrected key LR larger by n / (n - 3).
  for (const Student& st : students) {
    const Answers corrected = regre3test::answersFor(st.exam.rows, true);
    EXPECT_NEAR(static_cast<double>(corrected.lr * st.oracle.n / (st.oracle.n - 3)),
                static_cast<double>(st.oracle.lr), 1e-9 * std::max<double>(1, st.oracle.lr));
  }
}

// The sample in other units: consumption and income ten times as large
// (income 6,000 to 23,000). The calibration meets its targets in the units of
// the data, so the class is made as on the sample (a fixed tolerance made no
// student at all), and every key still holds on the printed table.
TEST_F(Regre3EndToEnd, SampleInTenfoldUnitsGivesTheClass) {
  Records dat = sampleData();
  scaleSeries(dat, "CONSUMPT", 10);
  scaleSeries(dat, "INCOME", 10);
  const fs::path dir = runFolder("run", dat);
  RunResult run;
  const std::vector<Student> students = checkClass(dir, true, run);
  EXPECT_EQ(students.size(), static_cast<size_t>(kStudents));
  EXPECT_FALSE(consoleHasLineStarting(run.console, "CONVERGENZA NUMERI TONDI NON RAGGIUNTA"))
      << "the calibration settles on data of this scale";
}

TEST_F(Regre3EndToEnd, TwoRunsGiveIdenticalFiles) {
  expectSameRuns(runFolder("one"), runFolder("two"), kStudents);
}

// With no students requested the program works once on the data as read.
TEST_F(Regre3EndToEnd, NoStudentsGivesOneExamOnTheDataAsRead) {
  const Records dat = withControl(sampleData(), 0, 0);  // NSTUD
  fs::path dir;
  RunResult run;
  ASSERT_NO_FATAL_FAILURE(runOneExam(dat, dir, run));
  const ExamFile exam = readExamFile(dir / "EXAM001.TXT", 1, std::string(40, ' '));

  const std::vector<Series> series = readSeries(dat);
  ASSERT_EQ(exam.rows.size(), static_cast<size_t>(kSampleEnd - kSampleStart + 2));
  for (size_t i = 0; i < exam.rows.size(); ++i) {
    const Row& r = exam.rows[i];
    const size_t p = static_cast<size_t>(kSampleStart - 1 - kFirstYear) + i;
    EXPECT_EQ(r.year, kSampleStart - 1 + static_cast<int>(i));
    EXPECT_EQ(r.c, series[0].values[p]);
    EXPECT_EQ(r.one, 1.0L);
    EXPECT_EQ(r.y, series[2].values[p]);
  }

  const Records tex = readRecords(dir / "EXAMOUT.TEX");
  ASSERT_TRUE(isDocument(tex, kOptionLines + kBlock)) << "one solution block";
  const Solution s = readSolution(tex, kTexHead, "the only exam");
  EXPECT_EQ(s.head, " 001");
  // The block shows the estimates themselves here, not round values.
  const Answers a = regre3test::answersFor(exam.rows, true);
  for (int j = 0; j < 3; ++j) expectRounded("b", s.b[j], a.b[j], 1, "no students");
  expectRounded("Var.", s.var, a.var, 1, "no students");
  expectStatistics(s, a, "no students");
  EXPECT_TRUE(consoleHasLineStarting(run.console, " STUDENT N.  1;  NPROVC=     0;  NPROVE=     0"));
}

// Income low enough in a few years that the generated consumption reaches it:
// the floors raise that year's income by 100 until it is above consumption,
// for this attempt only. Every student's income is the data file's plus the
// fewest hundreds its own consumption needs, never what an earlier attempt or
// student needed.
TEST_F(Regre3EndToEnd, IncomeFloorsHoldForOneAttemptOnly) {
  Records dat = sampleData();
  scaleSeries(dat, "INCOME", 0.6L, 1990, 1994);
  const fs::path dir = runFolder("run", dat);
  const RunResult run = runProgram(dir);
  ASSERT_EQ(run.status, 0) << run.console;
  const Series income = seriesNamed(dat, "INCOME");
  const std::vector<std::string> names = classNames(dir / "NAMES.TXT");

  int raised = 0;
  for (int k = 1; k <= kStudents; ++k) {
    SCOPED_TRACE("student " + num3(k));
    const ExamFile exam = readExamFile(dir / ("EXAM" + num3(k) + ".TXT"), k, names[k - 1]);
    for (const Row& r : exam.rows) {
      if (r.year < 1990 || r.year > 1994) continue;
      const Real moved = r.y - income.values[static_cast<size_t>(r.year - kFirstYear)];
      const Real hundreds = std::round(moved / 100);
      EXPECT_NEAR(static_cast<double>(moved - 100 * hundreds), 0.0, 0.01) << r.year;
      EXPECT_GE(hundreds, 0) << r.year;
      EXPECT_GT(r.y, r.c) << r.year;
      // One raise fewer would not have been above this consumption (with a
      // margin for the calibration passes before the last one).
      if (hundreds >= 1) {
        EXPECT_LE(r.y - 100, r.c + 50) << r.year << ": raised more than needed";
      }
      raised += static_cast<int>(hundreds);
    }
  }
  EXPECT_GE(raised, 10) << "the floors were exercised";
}

// Data files the exam cannot use are refused at set-up: the message, a line
// naming the file, the value and the limit, a complete solutions document
// without exams, an error status.
TEST_F(Regre3EndToEnd, UnusableDataAreRefusedAtSetUp) {
  struct Case {
    const char* folder;
    std::function<void(Records&, const fs::path&)> edit;
    const char* message;  // the first console line of the refusal
    const char* next;     // the line after it
    // A file of another shape is refused before the option record is read, so
    // the solutions document does not say which variance divisor it uses.
    size_t body = kOptionLines;
  };
  // The residual series' records: from its header to the coefficient count.
  auto residualRecords = [](const Records& d) {
    const size_t from = seriesEnd(readSeries(d).back());
    const auto coef = std::find(d.begin() + from, d.end(), "    3");
    return std::make_pair(d.begin() + from, coef);
  };
  const std::string dims = " KORVELAN-REGRE3: INSUFFICIENT DIMENSIONS";
  const std::string dat = "*ERR* KORVELAN-REGRE3.DAT: ";
  const Case cases[] = {
      {"three-regressors",
       [&](Records& d, const fs::path&) {
         copySeries(d, "INCOME", "WEALTH");
         setControl(d, 4, 3);  // NEXO
       },
       dims.c_str(), "exogenous series (NEXO; the constant and income) = 3, at most 2", 0},
      {"two-endogenous",
       [&](Records& d, const fs::path&) {
         copySeries(d, "CONSUMPT");
         setControl(d, 2, 2);  // NEND
       },
       dims.c_str(), "endogenous series (NEND; the exam explains consumption) = 2, at most 1", 0},
      {"four-coefficients",
       [](Records& d, const fs::path&) {
         setControl(d, 5, 4);  // NCOEF
         const auto count = std::find(d.begin(), d.end(), "    3");
         *count = "    4";
         *(count + 1) += "       0.000000";
       },
       dims.c_str(), "coefficients (NCOEF; b1, b2, b3) = 4, at most 3", 0},
      {"blocks-of-one",
       [](Records& d, const fs::path&) {
         const auto count = std::find(d.begin(), d.end(), "    3");
         const std::string values = *(count + 1);
         *count = "    1";
         *(count + 1) = values.substr(0, 15);
         d.insert(count + 2, {"    2", values.substr(15)});
       },
       dims.c_str(), "coefficients in the first block = 1, at least 3"},
      {"no-residual-series",
       [&](Records& d, const fs::path&) {
         setControl(d, 3, 0);  // NSTOC
         const auto [from, to] = residualRecords(d);
         d.erase(from, to);
       },
       dims.c_str(), "residual series (NSTOC) = 0, at least 1", 0},
      {"no-room-for-the-lag",
       [](Records& d, const fs::path&) { setControl(d, 8, 1951); },  // NINIPER: year 2
       dims.c_str(), "periods before the sample (NINIPER - NFIRST) = 1, at least 2"},
      {"short-sample",
       // 13 years, 4 after a shift of 9: too few for the four scores and n - 3
       [](Records& d, const fs::path&) { setControl(d, 9, 1964); },
       dims.c_str(),
       "sample periods after the largest shift of 9 (NFINPER - NINIPER + 1 - 9) = 4, at least 5"},
      {"constant-not-one",
       [](Records& d, const fs::path&) { setSeriesValue(d, "CONSTANT", 20, "2.000000"); },
       "*ERR* KORVELAN-REGRE3.DAT: series CONSTANT, period 1970: the constant is 2; it must be 1 "
       "in every period",
       ""},
      {"value-too-wide",
       [](Records& d, const fs::path&) { setSeriesValue(d, "INCOME", 30, "1.0E+09"); },
       "*ERR* KORVELAN-REGRE3.DAT: series INCOME, period 1980: the value 1e+09 does not fit "
       "the printed table (F15.6)",
       ""},
      {"two-disturbances",
       [&](Records& d, const fs::path&) {
         setControl(d, 3, 2);  // NSTOC
         const auto [from, to] = residualRecords(d);
         const Records resid(from, to);
         d.insert(to, resid.begin(), resid.end());
       },
       " EQUATION WITH DISTURBANCE U(  2) DOES NOT APPEAR IN THE MODEL;", " EXECUTION TERMINATES"},
      {"301-names",
       [](Records&, const fs::path& dir) { writeRecords(dir / "NAMES.TXT", makeClassList(301)); },
       dims.c_str(), "*ERR* NAMES.TXT: names = 301, at most 300"},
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
    const bool whole = next.empty() || next.rfind("*ERR*", 0) == 0 || next.rfind(" ", 0) == 0;
    EXPECT_TRUE(consoleHasLines(run.console, c.message, whole ? next : dat + next));
    expectNoExams(dir, c.body);
  }
}

// The option record is read before anything is written: a missing or
// unreadable one ends the run naming the file and the record.
TEST_F(Regre3EndToEnd, MissingOrBadOptionRecordIsRefused) {
  const struct {
    const char* folder;
    bool drop;
    const char* text;
    const char* message;
  } cases[] = {
      {"missing", true, "", "END OF FILE"},
      {"missing-said", true, "", "expected here: the option record after the coefficients: T"},
      {"not-a-logical", false, "MAYBE", "INVALID LOGICAL VALUE \"MAYBE\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    Records d = sampleData();
    if (c.drop) {
      d.pop_back();
    } else {
      setOption(d, c.text);
    }
    const fs::path dir = runFolder(c.folder, d);
    const RunResult run = runProgram(dir);
    EXPECT_NE(run.status, 0) << run.console;
    EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("KORVELAN-REGRE3.DAT"), std::string::npos) << run.console;
    EXPECT_FALSE(fs::exists(dir / "EXAMOUT.TEX"));
    EXPECT_TRUE(examFiles(dir).empty());
  }
}

// Income out of scale (negative millions) makes every generated consumption
// run far below its floor: each attempt fails at once, naming the year and
// its values, and the run ends on the attempt limit within seconds.
TEST_F(Regre3EndToEnd, IncomeOutOfScaleEndsTheRunOnTheAttemptLimit) {
  Records dat = sampleData();
  scaleSeries(dat, "INCOME", -1000);
  const fs::path dir = runFolder("run", dat);
  const RunResult run = runProgram(dir);
  EXPECT_NE(run.status, 0);
  const Records failures = linesStarting(run.console, "GENERATED DATA OUT OF SCALE AT period ");
  EXPECT_GE(failures.size(), 100u) << run.console;
  // It is income that is short (consumption starts from the data file's 450),
  // and the message says so.
  EXPECT_EQ(failures.front(), "GENERATED DATA OUT OF SCALE AT period 1950: INCOME -600000 lies "
                              "more than 1000 raises of 100 below CONSUMPT 450 (income must be "
                              "above consumption). TRASH AND REPEAT");
  EXPECT_TRUE(consoleHasLineStarting(
      run.console, "*ERR* KORVELAN-REGRE3.DAT: STUDENT 001: NO ACCEPTABLE DATA SET AFTER 200"));
  expectNoExams(dir, kOptionLines);
  EXPECT_LT(run.seconds, 30.0);
}

// Consumption far above income (ten million in every year): it is income
// that lies too far below its floor, above consumption, and the message names
// income and the consumption it must exceed, for the students' generated data
// and for the data as read. Consumption far below zero: the message names
// consumption and its floor.
TEST_F(Regre3EndToEnd, TheValueShortOfItsFloorIsNamed) {
  Records dat = sampleData();
  const Series c = seriesNamed(dat, "CONSUMPT");
  for (size_t i = 0; i < c.values.size(); ++i) setSeriesValue(dat, "CONSUMPT", i, Real(1e7));
  const std::string income = "INCOME 600 lies more than 1000 raises of 100 below CONSUMPT 10000000 "
                             "(income must be above consumption)";
  {
    const fs::path dir = runFolder("class", dat);
    const RunResult run = runProgram(dir);
    EXPECT_NE(run.status, 0);
    const Records failures = linesStarting(run.console, "GENERATED DATA OUT OF SCALE AT period ");
    ASSERT_FALSE(failures.empty()) << run.console;
    EXPECT_EQ(failures.front(), "GENERATED DATA OUT OF SCALE AT period 1950: " + income +
                                    ". TRASH AND REPEAT");
    expectNoExams(dir, kOptionLines);
  }
  {
    const fs::path dir = runFolder("as-read", withControl(dat, 0, 0), false);
    const RunResult run = runProgram(dir);
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(consoleHasLineStarting(run.console, "*ERR* KORVELAN-REGRE3.DAT: the data as read, "
                                                    "period 1950: " + income))
        << run.console;
  }
  // Consumption of minus a million: now consumption is short of its floor.
  for (size_t i = 0; i < c.values.size(); ++i) setSeriesValue(dat, "CONSUMPT", i, Real(-1e6));
  const fs::path dir = runFolder("consumption-as-read", withControl(dat, 0, 0), false);
  const RunResult run = runProgram(dir);
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(consoleHasLineStarting(
      run.console, "*ERR* KORVELAN-REGRE3.DAT: the data as read, period 1950: CONSUMPT -1000000 "
                   "lies more than 1000 raises of 100 below its floor of 100 (consumption must "
                   "be at least 100)"))
      << run.console;
}

// The data file of another program under this program's name is refused by
// its shape, not at a later record or after many attempts.
TEST_F(Regre3EndToEnd, DataFilesOfOtherProgramsAreRefusedByTheirShape) {
  expectOtherProgramsDataRefused(" KORVELAN-REGRE3: INSUFFICIENT DIMENSIONS");
}

// A second run with fewer names leaves no paper of the first; a run that
// fails leaves the earlier run's files as they were and says so in its key.
TEST_F(Regre3EndToEnd, RerunsInOneFolderLoseNothing) { expectRerunsLoseNothing(); }

}  // namespace
