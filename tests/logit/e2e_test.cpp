// End-to-end tests of KORVELAN-LOGIT.
//
// Each test writes the sample inputs (or a variant of them) into a scratch
// folder, runs the program there and reads what a student and a teacher get.
// Nothing here shares code with the program: the exam files are read with the
// test support's fixed-column reader, and every answer of the solution block is
// recomputed from the printed data table by our own logit fit (Newton's method
// on the exact likelihood in long double, logit_oracle.hpp).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/logit/logit_oracle.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace kvtest;

const int kStudents = 30;   // names in the sample NAMES.TXT
const int kPeriods = 150;   // periods of the sample data file

// ---------------------------------------------------------------- data files

// A data file of the logit exam's kind, written from its parts.
struct DataFile {
  std::vector<int> control;    // the 11 values of the control record
  std::vector<Series> series;  // endogenous, then exogenous
  int residualSeries = 1;      // each all zero over the series' periods
  std::vector<std::vector<double>> blocks = {{-4, 0.5, 0.4, 0.8}};

  // The sample data file, read back into its parts.
  static DataFile sample() {
    const Records dat = sampleData("logit");
    return {controlValues(dat), readSeries(dat)};
  }
  Series& named(const std::string& name) {
    for (Series& s : series)
      if (s.name == name) return s;
    throw std::runtime_error("no series " + name);
  }
  Records records() const {
    Records r = {"LOGIT TEST DATA", "VARIANT OF THE SAMPLE", "0", ""};
    for (int v : control) r[3] += (r[3].empty() ? "" : " ") + std::to_string(v);
    auto values = [&](const std::vector<Real>& v, size_t per) {
      for (size_t i = 0; i < v.size(); i += per) {
        std::string rec;
        for (size_t j = i; j < std::min(v.size(), i + per); ++j) {
          char f[32];
          std::snprintf(f, sizeof f, "%15.6Lf", v[j]);
          rec += f;
        }
        r.push_back(rec);
      }
    };
    for (const Series& s : series) {
      char h[32];
      std::snprintf(h, sizeof h, "%5d%5d %-8s 0", s.first, s.last, s.name.c_str());
      r.push_back(h);
      values(s.values, 4);
    }
    const Series& y = series.at(0);
    for (int j = 0; j < residualSeries; ++j) {
      char h[16];
      std::snprintf(h, sizeof h, "%5d%5d", y.first, y.last);
      r.push_back(h);
      values(std::vector<Real>(y.values.size(), 0), 5);
    }
    size_t n = 0;
    for (const auto& b : blocks) {
      char h[8];
      std::snprintf(h, sizeof h, "%5zu", b.size());
      r.push_back(h);
      values(std::vector<Real>(b.begin(), b.end()), 5);
      n += b.size();
    }
    for (size_t i = 1; i <= n; ++i) values(std::vector<Real>(i, i == 1 ? 1 : 0), 5);
    return r;
  }
};

// ---------------------------------------------------------------- exam file

// One row of the printed table: number, Y, the intercept's regressor, REV, WAIT, RELIAB.
struct Row {
  int obs;
  Real y, x[4];
};

const std::vector<Item> kRowLayout = {Int(5),    Lit("  "), Fix(4, 0), Fix(8, 1),
                                      Fix(8, 1), Fix(8, 1), Fix(20, 15)};

std::string pad(const std::string& s, size_t w) { return (s + std::string(w, ' ')).substr(0, w); }

// "(/,4X,'i',(4X,A6),2X,A6,3(1X,A6,1X))" with Y, CONST, REV, WAIT, RELIAB.
const std::string kHeading = rtrim("    i" + std::string(4, ' ') + pad("Y", 6) + "  " +
                                   pad("CONST", 6) + " " + pad("REV", 6) + "  " + pad("WAIT", 6) +
                                   "  " + pad("RELIAB", 6));
const std::string kModel = " Logit[prob(Y(i)=1)] = b1 + b2*REV(i) + b3*WAIT(i) + b4*RELIAB(i)";

struct ExamFile {
  Records box;
  std::vector<Row> rows;
};

// Reads EXAMnnn.TXT: title, empty record, box, model text, empty record,
// heading, then nothing but data rows.
ExamFile readExamFile(const fs::path& p, int k, const std::string& name40) {
  const ExamPaper paper =
      readExamPaper(p, {studentName(k, name40) + " Logit model", ""}, {kModel, "", kHeading}, kRowLayout);
  ExamFile e{paper.box, {}};
  for (const auto& v : paper.rows) e.rows.push_back({static_cast<int>(v[0]), v[1], {v[2], v[3], v[4], v[5]}});
  return e;
}

// ---------------------------------------------------------------- solution block

struct Solution {
  std::string head;  // " nnn name"
  Real b[4], t[4], R[3];
  Real LR, Wald, Prob, Odds, SeOdds, Reliab70, Wait70;
};

Solution readSolution(const Records& tex, size_t at, const std::string& where) {
  Solution s;
  s.head = blockHead(tex, at, 4, where);
  auto v = readRecord(tex[at + 2],
                      {Lit("     b1="), Fix(4, 1), Lit("; b2="), Fix(4, 1), Lit("; b3="), Fix(4, 1),
                       Lit("; b4="), Fix(4, 1), Lit("; t-ratios="), Fix(6, 2), Fix(6, 2), Fix(6, 2),
                       Fix(6, 2), Lit("; R-coeff="), Fix(6, 2), Fix(6, 2), Fix(6, 2)},
                      where);
  for (int j = 0; j < 4; ++j) s.b[j] = v[j], s.t[j] = v[4 + j];
  for (int j = 0; j < 3; ++j) s.R[j] = v[8 + j];
  v = readRecord(tex[at + 3],
                 {Lit("     LR(1)="), Fix(6, 2), Lit("; Wald(2)="), Fix(6, 2), Lit("; Prob="),
                  Fix(4, 0), Lit("%"), Lit("; Odds="), Fix(6, 2), Lit("; Se.odds="), Fix(6, 2),
                  Lit("; Reliab70="), Fix(6, 2), Lit("; Wait70="), Fix(4, 0)},
                 where);
  s.LR = v[0], s.Wald = v[1], s.Prob = v[2], s.Odds = v[3], s.SeOdds = v[4], s.Reliab70 = v[5],
  s.Wait70 = v[6];
  return s;
}

// ---------------------------------------------------------------- the exam's answers

// Everything the solution block reports, recomputed from the printed table.
struct Answers {
  logit_oracle::Fit full, restricted;
  Real t[4], LR, Wald, Prob, Odds, SeOdds, Reliab70, Wait70;
};

Answers answersFor(const std::vector<Row>& rows) {
  std::vector<std::vector<Real>> x, x3;
  std::vector<Real> y;
  for (const Row& r : rows) {
    x.push_back({r.x[0], r.x[1], r.x[2], r.x[3]});
    x3.push_back({r.x[0], r.x[1], r.x[2]});
    y.push_back(r.y);
  }
  Answers a;
  a.full = logit_oracle::fit(x, y);
  a.restricted = logit_oracle::fit(x3, y);
  const auto& b = a.full.b;
  const auto& V = a.full.cov;
  for (int j = 0; j < 4; ++j) a.t[j] = b[j] / std::sqrt(V[j][j]);
  a.LR = 2 * (a.full.logL - a.restricted.logL);
  const Real det = V[1][1] * V[2][2] - V[1][2] * V[2][1];
  a.Wald = (b[1] * b[1] * V[2][2] - 2 * b[1] * b[2] * V[1][2] + b[2] * b[2] * V[1][1]) / det;
  // The reference person: REV 3, WAIT 2, RELIAB 0.
  const Real x0[4] = {1, 3, 2, 0};
  Real z0 = 0, q = 0;
  for (int i = 0; i < 4; ++i) {
    z0 += b[i] * x0[i];
    for (int j = 0; j < 4; ++j) q += x0[i] * V[i][j] * x0[j];
  }
  a.Odds = std::exp(z0);
  a.Prob = 100 * a.Odds / (1 + a.Odds);
  a.SeOdds = a.Odds * std::sqrt(q);
  const Real L = std::log(7.0L / 3.0L);  // log-odds of probability 0.7
  a.Reliab70 = (L - b[0] - 3 * b[1] - 2 * b[2]) / b[3];
  a.Wait70 = (L - b[0] - 3 * b[1]) / b[2];
  return a;
}

// The solution block against our answers from the printed table; the
// coefficients are round values that the table reproduces within the
// program's tolerance.
void expectAnswers(const Solution& s, const Answers& a, const std::string& who, Real* worst) {
  const char* bLabel[4] = {"b1", "b2", "b3", "b4"};
  for (int j = 0; j < 4; ++j) {
    const Real miss = std::fabs(a.full.b[j] - s.b[j]);
    if (worst) *worst = std::max(*worst, miss);
    EXPECT_LE(miss, 1e-10L) << who << " " << bLabel[j] << ": printed " << static_cast<double>(s.b[j])
                           << ", maximum likelihood on the table "
                           << static_cast<double>(a.full.b[j]);
  }
  const char* tLabel[4] = {"t1", "t2", "t3", "t4"};
  for (int j = 0; j < 4; ++j) expectRounded(tLabel[j], s.t[j], a.t[j], 2, who);
  const char* rLabel[3] = {"R1", "R2", "R3"};
  for (int j = 0; j < 3; ++j) expectRounded(rLabel[j], s.R[j], a.restricted.b[j], 2, who);
  expectRounded("LR(1)", s.LR, a.LR, 2, who);
  expectRounded("Wald(2)", s.Wald, a.Wald, 2, who);
  expectRounded("Prob", s.Prob, a.Prob, 0, who);
  expectRounded("Odds", s.Odds, a.Odds, 2, who);
  expectRounded("Se.odds", s.SeOdds, a.SeOdds, 2, who);
  expectRounded("Reliab70", s.Reliab70, a.Reliab70, 2, who);
  expectRounded("Wait70", s.Wait70, a.Wait70, 0, who);
}

// ---------------------------------------------------------------- fixture

class LogitEndToEnd : public ProgramTest {
 protected:

  // Checks every student's paper and block of a finished run: rows of the
  // sample only, REV and WAIT as in the data file, the key recomputed from the
  // printed table. `rowsOf(k)` is the number of rows of student k.
  void expectClassRun(const fs::path& dir, const RunResult& run, const std::vector<std::string>& names,
                      const std::function<int(int)>& rowsOf, const DataFile& data) {
    const int n = static_cast<int>(names.size());
    ASSERT_EQ(examFiles(dir), examNames(n));
    const Records tex = readRecords(dir / "EXAMOUT.TEX");
    ASSERT_TRUE(isDocument(tex, 4u * n)) << "4 records per student";
    const Records box = documentBox(tex);
    const Series& rev = const_cast<DataFile&>(data).named("REV");
    const Series& wait = const_cast<DataFile&>(data).named("WAIT");

    Real worst = 0;
    for (int k = 1; k <= n; ++k) {
      const std::string who = "student " + num3(k);
      SCOPED_TRACE(who);
      const ExamFile exam = readExamFile(dir / ("EXAM" + num3(k) + ".TXT"), k, names[k - 1]);
      EXPECT_EQ(exam.box, box);
      // The sample starts k mod 10 periods late and REV and WAIT are never
      // moved: their columns are the data file's from there on.
      const int shift = k % 10;
      ASSERT_EQ(exam.rows.size(), static_cast<size_t>(rowsOf(k)));
      for (size_t i = 0; i < exam.rows.size(); ++i) {
        const Row& r = exam.rows[i];
        EXPECT_EQ(r.obs, static_cast<int>(i) + 1);
        EXPECT_TRUE(r.y == 0 || r.y == 1) << "row " << i + 1;
        EXPECT_EQ(r.x[0], 1.0L);
        EXPECT_NEAR(static_cast<double>(r.x[1]), static_cast<double>(rev.values[shift + i]), 1e-9);
        EXPECT_NEAR(static_cast<double>(r.x[2]), static_cast<double>(wait.values[shift + i]), 1e-9);
      }

      const Solution s = readSolution(tex, kHeadRecords + 4 * (k - 1), who);
      EXPECT_EQ(s.head, rtrim(studentName(k, names[k - 1])));
      // The round targets the exam draws.
      EXPECT_TRUE(oneOf(s.b[0], {-3, -4, -5}, 1e-12L)) << s.b[0];
      EXPECT_TRUE(oneOf(s.b[2], {0.2, 0.3, 0.4, 0.5}, 1e-12L)) << s.b[2];
      EXPECT_TRUE(oneOf(s.b[1] - s.b[2], {0.1}, 1e-12L)) << s.b[1];
      EXPECT_TRUE(oneOf(s.b[3], {0.5, 0.7, 0.8, 1.0}, 1e-12L)) << s.b[3];
      expectAnswers(s, answersFor(exam.rows), who, &worst);

      char progress[32];
      std::snprintf(progress, sizeof progress, " STUD.%3d; NUMPROV=", k);
      EXPECT_TRUE(consoleHasLineStarting(run.console, progress)) << "no progress line";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3Lg", worst);
    RecordProperty("largest_miss_of_b", text);
  }
};

// ---------------------------------------------------------------- tests

TEST_F(LogitEndToEnd, SampleRunGivesRoundEstimatesAndMatchingAnswers) {
  const fs::path dir = runFolder("run");
  const RunResult run = runProgram(dir);
  ASSERT_EQ(run.status, 0) << run.console;
  expectClassRun(dir, run, classNames(dir / "NAMES.TXT"),
                 [](int k) { return kPeriods - k % 10; }, DataFile::sample());
}

TEST_F(LogitEndToEnd, TwoRunsGiveIdenticalFiles) {
  expectSameRuns(runFolder("one"), runFolder("two"), kStudents);
}

// A sample that ends before the data do: the papers show the sample's rows
// only, the rows the answers are computed from.
TEST_F(LogitEndToEnd, RowsAfterTheSampleAreNotPrinted) {
  DataFile data = DataFile::sample();
  data.control[9] = 140;  // NFINPER
  const fs::path dir = runFolder("run", data.records(), makeClassList(12));
  const RunResult run = runProgram(dir);
  ASSERT_EQ(run.status, 0) << run.console;
  expectClassRun(dir, run, classNames(dir / "NAMES.TXT"), [](int k) { return 140 - k % 10; },
                 data);
}

// Without students (from the control record, or from an empty class list)
// the program works once on the data as read, with the coefficients as read
// for the round values.
TEST_F(LogitEndToEnd, WithoutStudentsOneExamOnTheDataAsRead) {
  DataFile zero = DataFile::sample();
  zero.control[0] = 0;  // NSTUD
  const fs::path nstud0 = runFolder("nstud0", zero.records(), false);
  const fs::path emptyList = runFolder("emptylist", sampleData(), Records{});
  for (const fs::path& dir : {nstud0, emptyList}) {
    SCOPED_TRACE(dir.filename().string());
    const RunResult run = runProgram(dir);
    ASSERT_EQ(run.status, 0) << run.console;
    ASSERT_EQ(examFiles(dir), std::vector<std::string>{"EXAM001.TXT"});
    const ExamFile exam = readExamFile(dir / "EXAM001.TXT", 1, std::string(40, ' '));
    ASSERT_EQ(exam.rows.size(), static_cast<size_t>(kPeriods));
    const DataFile sample = DataFile::sample();
    for (size_t i = 0; i < exam.rows.size(); ++i) {
      EXPECT_EQ(exam.rows[i].y, sample.series[0].values[i]) << "row " << i + 1;
      EXPECT_EQ(exam.rows[i].x[1], sample.series[2].values[i]) << "row " << i + 1;
    }
    const Records tex = readRecords(dir / "EXAMOUT.TEX");
    ASSERT_TRUE(isDocument(tex, 4));
    const Solution s = readSolution(tex, kHeadRecords, "the only exam");
    EXPECT_EQ(s.head, " 001");
    const Real read[4] = {-4, 0.5L, 0.4L, 0.8L};
    for (int j = 0; j < 4; ++j) EXPECT_EQ(s.b[j], read[j]);
    expectAnswers(s, answersFor(exam.rows), "no students", nullptr);
    EXPECT_TRUE(consoleHasLineStarting(run.console, " STUD.  1; NUMPROV=    0;"));
  }
}

// Data the exam cannot use are refused at set-up: the message, a line naming
// the file, the value and the limit, a complete solutions document without
// exams, an error status.
TEST_F(LogitEndToEnd, UnusableDataAreRefusedAtSetUp) {
  struct Case {
    const char* folder;
    std::function<void(DataFile&)> edit;
    const char* message;
    const char* detail;
  };
  auto extraSeries = [](DataFile& d) {
    Series s = d.named("WAIT");
    s.name = "EXTRA";
    d.series.push_back(s);
    d.control[4] = 5;  // NEXO
  };
  const Case cases[] = {
      {"nexo5", extraSeries, " KORVELAN-LOGIT: THE DATA FILE DOES NOT HAVE THE SHAPE OF THE EXAM",
       "*ERR* KORVELAN-LOGIT.DAT: exogenous series (NEXO) = 5, at most 4"},
      {"nexo7",
       [&](DataFile& d) {
         extraSeries(d), extraSeries(d), extraSeries(d);
         d.control[4] = 7;
       },
       " KORVELAN-LOGIT: INSUFFICIENT DIMENSIONS",
       "*ERR* KORVELAN-LOGIT.DAT: exogenous series (NEXO) = 7, at most 6"},
      {"nend2",
       [](DataFile& d) {
         Series y = d.series[0];
         y.name = "Y2";
         d.series.insert(d.series.begin() + 1, y);
         d.control[2] = 2;
       },
       " KORVELAN-LOGIT: THE DATA FILE DOES NOT HAVE THE SHAPE OF THE EXAM",
       "*ERR* KORVELAN-LOGIT.DAT: endogenous series (NEND) = 2, at most 1"},
      {"nstoc2",
       [](DataFile& d) {
         d.residualSeries = 2;
         d.control[3] = 2;
       },
       " KORVELAN-LOGIT: THE DATA FILE DOES NOT HAVE THE SHAPE OF THE EXAM",
       "*ERR* KORVELAN-LOGIT.DAT: residual series (NSTOC) = 2, at most 1"},
      {"ncoef3",
       [](DataFile& d) {
         d.blocks = {{-4, 0.5, 0.4}};
         d.control[5] = 3;
       },
       " KORVELAN-LOGIT: THE DATA FILE DOES NOT HAVE THE SHAPE OF THE EXAM",
       "*ERR* KORVELAN-LOGIT.DAT: coefficients (NCOEF) = 3, at least 4"},
      {"blocks22", [](DataFile& d) { d.blocks = {{-4, 0.5}, {0.4, 0.8}}; },
       " KORVELAN-LOGIT: THE DATA FILE DOES NOT HAVE THE SHAPE OF THE EXAM",
       "*ERR* KORVELAN-LOGIT.DAT: coefficients of the first block = 2, at least 4"},
      {"revdecimals", [](DataFile& d) { d.named("REV").values[6] = 3.25L; }, "",
       "*ERR* KORVELAN-LOGIT.DAT: series REV, period 7: the value 3.25 is printed under (F8.1)"},
      {"outcome", [](DataFile& d) { d.series[0].values[2] = 2; }, "",
       "*ERR* KORVELAN-LOGIT.DAT: series Y, period 3: the outcome must be 0 or 1"},
      {"short",
       [](DataFile& d) { d.control[9] = 12; },  // NFINPER: 12 periods, 3 after a shift of 9
       " KORVELAN-LOGIT: SAMPLE TOO SHORT",
       "*ERR* KORVELAN-LOGIT.DAT: sample periods left after the largest shift of the sample "
       "start = 3, at least 5"},
      {"reliab0",
       [](DataFile& d) {
         d.control[0] = 0;
         d.blocks = {{-4, 0.5, 0.4, 0}};
       },
       "", "*ERR* KORVELAN-LOGIT.DAT: the coefficient of RELIAB (coefficient 4) is 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    DataFile data = DataFile::sample();
    c.edit(data);
    const fs::path dir = runFolder(c.folder, data.records());
    const RunResult run = runProgram(dir, 60);
    EXPECT_EQ(run.status, 1) << run.console;
    if (*c.message) {
      EXPECT_TRUE(consoleHasLineStarting(run.console, std::string(c.message) + "\n") ||
                  run.console.find(std::string(c.message) + "\n") != std::string::npos)
          << run.console;
    }
    EXPECT_NE(run.console.find(c.detail), std::string::npos) << run.console;
    expectNoExams(dir);
  }
}

TEST_F(LogitEndToEnd, ClassListOf301NamesStopsWithDimensionMessage) {
  const fs::path dir = runFolder("run", sampleData(), makeClassList(301));
  const RunResult run = runProgram(dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.console.find(" KORVELAN-LOGIT: INSUFFICIENT DIMENSIONS\n*ERR* NAMES.TXT: names = 301, at most 300"),
            std::string::npos)
      << run.console;
  expectNoExams(dir);
}

// Data that can never give an exam end with the attempt limit's message,
// quickly, and without an exam of a failed attempt: a REV that does not vary
// (the information matrix is singular at every attempt), and a REV forty
// times out of scale (the index overflows, the estimates are not numbers).
TEST_F(LogitEndToEnd, DataThatNeverGiveAnExamEndWithAMessage) {
  struct Case {
    const char* folder;
    std::function<void(Real&)> edit;
    const char* redoLine;
  };
  const Case cases[] = {
      {"constant", [](Real& v) { v = 4; }, " Intoppo. Coeffic. diversi misteriosam. Si ripete"},
      {"scale", [](Real& v) { v = 40 * v; }, "ESTIMATES NOT FINITE. TRASH AND REPEAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    DataFile data = DataFile::sample();
    for (Real& v : data.named("REV").values) c.edit(v);
    const fs::path dir = runFolder(c.folder, data.records());
    const RunResult run = runProgram(dir, 60);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.console.find("*ERR* KORVELAN-LOGIT.DAT: STUDENT 001: NO ACCEPTABLE DATA SET "
                               "AFTER 50 ATTEMPTS"),
              std::string::npos)
        << run.console.substr(run.console.size() > 3000 ? run.console.size() - 3000 : 0);
    EXPECT_TRUE(consoleHasLineStarting(run.console, c.redoLine));
    EXPECT_LT(run.seconds, 30);
    expectNoExams(dir);
  }
}

// The data file of another program under this program's name is refused by
// its shape, not at a later record or after many attempts.
TEST_F(LogitEndToEnd, DataFilesOfOtherProgramsAreRefusedByTheirShape) {
  // The data file of KORVELAN-ARMA names its one series Y too: it is refused
  // by the number of its series.
  expectOtherProgramsDataRefused(" KORVELAN-LOGIT: THE DATA FILE ");
}

// A second run with fewer names leaves no paper of the first; a run that
// fails leaves the earlier run's files as they were and says so in its key.
TEST_F(LogitEndToEnd, RerunsInOneFolderLoseNothing) { expectRerunsLoseNothing(); }

}  // namespace
