// End-to-end tests of KORVELAN-PANEL.
//
// Each test copies the sample inputs (or a variant of them) into a scratch
// folder, runs the program there and reads what a student and a teacher get.
// Nothing here shares code with the program: the printed panels are read with
// the test support's fixed-column reader and every answer of the solution
// block is recomputed from the printed table by the long-double oracle of
// oracle.hpp (maximum likelihood by the profile of the variance ratio, the
// exam's numerical Hessian, the within estimator).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/panel/oracle.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace kvtest;

const int kStudents = 30;  // names in the sample NAMES.TXT
const int kFirms = 28;     // firms of the sample data file

// The fixture of every test here; a run takes a fraction of a second, so two
// minutes is a generous limit.
class PanelTest : public ProgramTest {
 protected:
  PanelTest() { timeLimit = 120; }
};

// ---------------------------------------------------------------- exam files

const std::string kModel =
    " PRODUCT(i,t) = b1 + b2*RESEARCH(i,t) + b3*FUNDS(i,t) + b4*DUMMYVAR(i,t) + u(i) + eps(i,t)";
// "(/,'  i t',(9X,A8,10X),1X,A8,1X,A8,2X,A8,2X,A8)" with PRODUCT, CONSTANT, RESEARCH, FUNDS, DUMMYVAR.
const std::string kHeading = "  i t         PRODUCT            CONSTANT RESEARCH  FUNDS     DUMMYVAR";
// A data row "(I3,' ',I1,2X,F20.13,4F10.2)".
const std::vector<Item> kRow = {Int(3), Lit(" "), Int(1), Lit("  "), Fix(20, 13),
                                Fix(10, 2), Fix(10, 2), Fix(10, 2), Fix(10, 2)};

// EXAMnnn.TXT: the title " nnn name Production", empty record, box, model,
// empty record, heading, then the rows, numbered by firm and year.
panel_oracle::Panel readExam(const fs::path& p, int k, const std::string& name40) {
  const ExamPaper paper =
      readExamPaper(p, {studentName(k, name40) + " Production", ""}, {kModel, "", kHeading}, kRow);
  panel_oracle::Panel rows;
  for (size_t n = 0; n < paper.rows.size(); ++n) {
    const std::vector<Real>& v = paper.rows[n];
    if (v[0] != n / 4 + 1 || v[1] != n % 4 + 1)
      throw std::runtime_error(p.filename().string() + " record " + std::to_string(n + 12) +
                               ": firm and year out of order");
    rows.push_back({v[2], {v[3], v[4], v[5], v[6]}});
  }
  return rows;
}

// ---------------------------------------------------------------- solutions document

struct Block {
  std::string head;
  Real b[4], vu, ve, t[4], hausman;
};

const std::vector<Item> kParameters = {Lit("     b1="), Fix(3, 0), Lit("; b2="), Fix(3, 0), Lit("; b3="), Fix(3, 0),
                                       Lit("; b4="), Fix(3, 0), Lit("; Var.rndeff.="), Fix(3, 0),
                                       Lit("; Var.distur.="), Fix(3, 0)};
const std::vector<Item> kTRatios = {Lit("     t-ratios="), Fix(6, 2), Fix(6, 2), Fix(6, 2), Fix(6, 2)};
const std::vector<Item> kHausman = {Lit("     Hausman test="), Fix(15, 6)};

// The blocks of a document in order: an empty record, " nnn name",
// "     Equat. parameters", the parameters, the t-ratios, the Hausman record.
std::vector<Block> readBlocks(const Records& tex) {
  std::vector<Block> out;
  for (size_t i = kHeadRecords; i + 2 < tex.size(); ++i) {
    if (!tex[i].empty() || tex[i + 2] != "     Equat. parameters") continue;
    const std::string where = "block " + std::to_string(out.size() + 1);
    if (i + 6 > tex.size()) throw std::runtime_error(where + ": document ends early");
    Block b;
    b.head = tex[i + 1];
    const std::vector<Real> p = readRecord(tex[i + 3], kParameters, where);
    std::copy(p.begin(), p.begin() + 4, b.b);
    b.vu = p[4];
    b.ve = p[5];
    const std::vector<Real> t = readRecord(tex[i + 4], kTRatios, where);
    std::copy(t.begin(), t.end(), b.t);
    b.hausman = readRecord(tex[i + 5], kHausman, where)[0];
    out.push_back(b);
  }
  return out;
}

// ---------------------------------------------------------------- the exam's answers

struct Targets {
  Real b[4], vu, ve;
};

// The round values of student k.
Targets targets(int k) {
  Targets t = k % 2 == 0 ? Targets{{2, 1, 1, 9}, 0, 0} : Targets{{1, 3, 1, 8}, 0, 0};
  if (k % 3 == 0)
    t = Targets{{3, 3, 1, 5}, 81, 36};
  else
    t.vu = 64, t.ve = 81;
  if (k % 5 == 0) t.b[0] = 3, t.vu = 49;
  if (k % 7 == 0) t.ve = 64;
  return t;
}

// Recomputes every answer of `block` from the printed panel. `bKey` are the
// coefficients the key shows (the round values, or the estimates of the pass
// on the data as read), which the t-ratios divide and the Hausman statistic
// compares with the fixed effects.
void expectAnswers(const panel_oracle::Panel& rows, const Block& block, const Real bKey[4]) {
  const panel_oracle::RandomEffects ml = panel_oracle::maximumLikelihood(rows);
  for (int j = 0; j < 4; ++j) EXPECT_TRUE(roundsTo(block.b[j], ml.b[j], 0)) << "b" << j + 1;
  EXPECT_TRUE(roundsTo(block.vu, ml.su, 0)) << "Var.rndeff.";
  EXPECT_TRUE(roundsTo(block.ve, ml.se, 0)) << "Var.distur.";
  const panel_oracle::Mat6 V = panel_oracle::hessianCovariance(rows, ml);
  for (int j = 0; j < 4; ++j)
    EXPECT_TRUE(roundsTo(block.t[j], bKey[j] / std::sqrt(V[j][j]), 2)) << "t-ratio " << j + 1;
  const Real H = panel_oracle::hausman(panel_oracle::within(rows), V, bKey);
  EXPECT_TRUE(roundsTo(block.hausman, H, 6)) << "Hausman";
  EXPECT_GT(block.hausman, 0);
  EXPECT_LE(block.hausman, 300);
}

// ---------------------------------------------------------------- the sample class

// Each test runs the sample class in a folder of its own.
class PanelSampleClass : public PanelTest {
 protected:
  RunResult runSample(const std::string& name = "run") {
    dir_ = runFolder(name);
    return runProgram(dir_);
  }
  fs::path dir_;
};

TEST_F(PanelSampleClass, ConsoleShowsTheDataChecksAndOneProgressLinePerStudent) {
  const RunResult run = runSample();
  ASSERT_EQ(run.status, 0) << run.console;
  const Records con = consoleLines(run.console);
  const Records head = {" AREA DIMENSION:   3026; MAXIMUM ALLOWED IS 2400000",
                        " DIMENSIONS CONTROL OK",
                        " COEFF. RESTRICTIONS ALLOWED",
                        "    1 ENDOG. HAVE BEEN READ;    1 MUST BE DISPLAYED",
                        "    4 EXOG. HAVE BEEN READ",
                        "    1 RESID. HAVE BEEN READ",
                        "    4 COEFFIC. HAVE BEEN READ; RESTRICTED ARE:    4"};
  ASSERT_GE(con.size(), head.size());
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(con[i], head[i]);
  int next = 1;
  for (size_t i = head.size(); i < con.size(); ++i) {
    const std::string& l = con[i];
    if (l.rfind(" STUDENT N.", 0) == 0) {
      EXPECT_EQ(l.substr(0, 24), progressHead(next, "NPROVE="));
      ASSERT_EQ(l.size(), 30u) << l;
      const int nprove = std::stoi(l.substr(24));
      EXPECT_GE(nprove, 1);
      EXPECT_LE(nprove, 1300);
      ++next;
    } else {
      EXPECT_TRUE(l == " QUESTO MODELLO NON CONVERGE. SI CAMBIA" || l == " HAUSMAN ABSURD VALUES. CHANGE MODEL")
          << "unexpected console line: " << l;
    }
  }
  EXPECT_EQ(next, kStudents + 1);
}

// Every answer of a finished class in `dir`, run on the data file `dat`, is
// what the printed panel gives.
// `scale` is the factor of the data's units over the sample's: the estimates'
// rounding noise grows with it.
void expectClassAnswers(const fs::path& dir_, const Records& dat, Real scale = 1) {
  const Records tex = readRecords(dir_ / "EXAMOUT.TEX");
  expectDocumentHead(tex);
  EXPECT_TRUE(endsWithClosing(tex));
  const std::vector<Block> blocks = readBlocks(tex);
  ASSERT_EQ(blocks.size(), static_cast<size_t>(kStudents));
  ASSERT_EQ(examFiles(dir_), examNames(kStudents));
  const std::vector<std::string> names = classNames(dir_ / "NAMES.TXT");
  const Series research = seriesNamed(dat, "RESEARCH"), funds = seriesNamed(dat, "FUNDS"),
               dummy = seriesNamed(dat, "DUMMYVAR");

  for (int k = 1; k <= kStudents; ++k) {
    SCOPED_TRACE("student " + num3(k));
    const panel_oracle::Panel rows = readExam(dir_ / ("EXAM" + num3(k) + ".TXT"), k, names[k - 1]);
    EXPECT_EQ(blocks[k - 1].head, rtrim(studentName(k, names[k - 1])));

    // The student's sample drops the first MOD(k,10) firms of the data; the
    // regressors are the data file's, PRODUCT keeps its floors.
    const int shift = k % 10;
    ASSERT_EQ(rows.size(), static_cast<size_t>(4 * (kFirms - shift)));
    for (size_t i = 0; i < rows.size(); ++i) {
      const size_t d = 4 * shift + i;
      const panel_oracle::Obs& o = rows[i];
      ASSERT_EQ(o.x[0], 1);
      ASSERT_EQ(o.x[1], research.values[d]) << "row " << i + 1;
      ASSERT_EQ(o.x[2], funds.values[d]) << "row " << i + 1;
      ASSERT_EQ(o.x[3], dummy.values[d]) << "row " << i + 1;
      ASSERT_GE(o.y, i % 4 == 0 ? 5 : 0) << "row " << i + 1 << ": PRODUCT below its floor";
    }

    const Targets t = targets(k);
    const Block& b = blocks[k - 1];
    for (int j = 0; j < 4; ++j) EXPECT_EQ(b.b[j], t.b[j]) << "b" << j + 1;
    EXPECT_EQ(b.vu, t.vu);
    EXPECT_EQ(b.ve, t.ve);
    // The round values are the maximum-likelihood estimates of the printed panel.
    const panel_oracle::RandomEffects ml = panel_oracle::maximumLikelihood(rows);
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(ml.b[j], t.b[j], 1e-9L * scale) << "b" << j + 1;
    EXPECT_NEAR(ml.su, t.vu, 1e-8L * scale);
    EXPECT_NEAR(ml.se, t.ve, 1e-8L * scale);
    expectAnswers(rows, b, t.b);
  }
}

TEST_F(PanelSampleClass, EveryAnswerIsWhatThePrintedPanelGives) {
  const RunResult run = runSample();
  ASSERT_EQ(run.status, 0) << run.console;
  expectClassAnswers(dir_, sampleData());
}

// The sample in other units: PRODUCT, RESEARCH and FUNDS ten times as large.
// The calibration and GLS meet their tolerances in the units of the data, so
// the class is made as on the sample (fixed tolerances made five students in
// 200 attempts of the sixth), and every answer is what the printed panel gives.
TEST_F(PanelSampleClass, SampleInTenfoldUnitsGivesTheClass) {
  Records dat = sampleData();
  for (const char* name : {"PRODUCT", "RESEARCH", "FUNDS"}) scaleSeries(dat, name, 10);
  dir_ = runFolder("run", dat);
  const RunResult run = runProgram(dir_);
  ASSERT_EQ(run.status, 0) << run.console;
  expectClassAnswers(dir_, dat, 10);
}

TEST_F(PanelSampleClass, TheSameInputsGiveTheSameFiles) {
  expectSameRuns(runFolder("first"), runFolder("second"), kStudents);
}

// ---------------------------------------------------------------- the plain pass

class PanelPlainPass : public PanelTest {};

TEST_F(PanelPlainPass, OneExamOfTheDataAsReadWithItsOwnEstimates) {
  const Records dat = withControl(sampleData(), 0, 0);
  const fs::path dir = runFolder("run", dat);
  const RunResult r = runProgram(dir);
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(consoleLines(r.console).back(), " STUDENT N.  1;  NPROVE=     0");
  ASSERT_EQ(examFiles(dir), examNames(1));
  const panel_oracle::Panel rows = readExam(dir / "EXAM001.TXT", 1, std::string(40, ' '));
  const Series y = seriesNamed(dat, "PRODUCT"), funds = seriesNamed(dat, "FUNDS");
  ASSERT_EQ(rows.size(), static_cast<size_t>(4 * kFirms));
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].y, y.values[i]);
    ASSERT_EQ(rows[i].x[2], funds.values[i]);
  }
  const Records tex = readRecords(dir / "EXAMOUT.TEX");
  expectDocumentHead(tex);
  EXPECT_TRUE(endsWithClosing(tex));
  const std::vector<Block> blocks = readBlocks(tex);
  ASSERT_EQ(blocks.size(), 1u);
  // The key shows this pass's own estimates: the t-ratios divide them and
  // the Hausman statistic compares the fixed effects with them.
  const panel_oracle::RandomEffects ml = panel_oracle::maximumLikelihood(rows);
  expectAnswers(rows, blocks[0], ml.b);
}

// ---------------------------------------------------------------- refusals

struct Refusal {
  const char* name;
  void (*edit)(Records& dat, Records& names);
  std::vector<std::string> console;  // texts that follow the driver's lines, in order
};

class PanelRefusals : public PanelTest {
 protected:
  void expectRefused(const Refusal& c) {
    SCOPED_TRACE(c.name);
    Records dat = sampleData(), names = sampleNames();
    c.edit(dat, names);
    const fs::path dir = runFolder(c.name, dat, names);
    const RunResult r = runProgram(dir);
    EXPECT_EQ(r.status, 1) << r.console;
    size_t pos = r.console.find("COEFFIC. HAVE BEEN READ");
    ASSERT_NE(pos, std::string::npos) << r.console;
    for (const std::string& text : c.console) {
      const size_t at = r.console.find(text, pos);
      EXPECT_NE(at, std::string::npos) << "expected \"" << text << "\" in\n" << r.console.substr(pos);
      if (at != std::string::npos) pos = at + text.size();
    }
    expectNoExams(dir);
  }
};

const std::string kDim = " KORVELAN-PANEL: INSUFFICIENT OR WRONG DIMENSIONS";

TEST_F(PanelRefusals, SetUpRefusesDataTheExamsCannotUse) {
  const Refusal cases[] = {
      {"too-many-names", [](Records&, Records& n) { n = makeClassList(301); },
       {kDim, "*ERR* NAMES.TXT: names = 301, at most 300"}},
      {"five-coefficients",
       [](Records& d, Records&) {
         setControl(d, 5, 5);
         // A block of five, so that the blocks hold what the control line says.
         const auto count = std::find(d.begin(), d.end(), "    4");
         *count = "    5";
         *(count + 1) += "       0.000000";
       },
       {kDim, "*ERR* KORVELAN-PANEL.DAT: coefficients (NCOEF) = 5, at most 4"}},
      {"two-endogenous-series",
       [](Records& d, Records&) {
         setControl(d, 2, 2);
         copySeries(d, "PRODUCT", "OUTPUT");
       },
       {kDim, "*ERR* KORVELAN-PANEL.DAT: endogenous series (NEND) = 2, at most 1"}},
      {"data-period-too-long", [](Records& d, Records&) { setControl(d, 7, 600); },
       {kDim, "*ERR* KORVELAN-PANEL.DAT: observations (NOBS) = 600, at most 561"}},
      {"sample-off-firm-bounds", [](Records& d, Records&) { setControl(d, 8, 2); },
       {" ESAME06: CHECK NINIT AND NFINSM FOR MULTIPLES OF 4", "it must start on a firm's first year"}},
      {"more-firms-than-the-fit-holds",
       [](Records& d, Records&) {
         setControl(d, 7, 412);
         setControl(d, 9, 412);
       },
       {kDim, "firms in the sample (blocks of four observations) = 103, at most 102"}},
      {"shifted-sample-below-two-firms", [](Records& d, Records&) { setControl(d, 9, 40); },
       {kDim, "drops up to 9 and keeps at least 2, and the effects need 5) = 10, at least 11"}},
      {"regressor-with-three-decimals",
       [](Records& d, Records&) { setSeriesValue(d, "FUNDS", 16, "12.345000"); },
       {"*ERR* KORVELAN-PANEL.DAT: series FUNDS, period 17:",
        "the value 12.345 is printed under (F10.2) as it stands and must already have its digits"}},
      {"regressor-not-from-the-first-period",
       [](Records& d, Records&) {
         const size_t h = seriesNamed(d, "RESEARCH").header;
         d[h].replace(0, 5, "    5");
         d.erase(d.begin() + static_cast<long>(h) + 1);  // four values fewer
       },
       {"exogenous series 2 RESEARCH covers periods 5..112", "so it must start there"}},
      {"dummy-constant-within-firms",
       [](Records& d, Records&) {
         for (size_t i = 0; i < 4 * kFirms; ++i) setSeriesValue(d, "DUMMYVAR", i, (i / 4) % 2 ? "1.000000" : "0.000000");
       },
       {"series DUMMYVAR does not change within the firms", "fixed effects cannot estimate its coefficient"}},
      {"disturbance-in-no-equation",
       [](Records& d, Records&) {
         for (size_t r = 0; r < d.size(); ++r)
           if (d[r] == "    1  112") {
             d[r + 1].replace(0, 15, "      -0.500000");
             return;
           }
         throw std::runtime_error("no residual header");
       },
       {" EQUATION WITH DISTURBANCE U(  1) DOES NOT APPEAR IN THE MODEL;", " EXECUTION TERMINATES"}},
  };
  for (const Refusal& c : cases) expectRefused(c);
}

// FUNDS in the hundreds of thousands: GLS and the calibration meet their
// tolerances in the units of the data and settle (fixed tolerances never did,
// and every attempt used up its budget of GLS iterations), but the answers of
// such data do not fit their fields, so the run ends, in seconds, on the
// attempt limit with advice on the data. (A sample of 8 firms and a class of
// one keep the test short.)
TEST_F(PanelRefusals, DataOutOfScaleEndOnTheAttemptLimit) {
  Records dat = withControl(sampleData(), 9, 32);
  scaleSeries(dat, "FUNDS", 10000);
  const fs::path dir = runFolder("run", dat, makeClassList(1));
  const RunResult r = runProgram(dir);
  EXPECT_EQ(r.status, 1);
  const Records con = consoleLines(r.console);
  ASSERT_GE(con.size(), 3u);
  EXPECT_EQ(con[con.size() - 3], " A VALUE DOES NOT FIT ITS FIELD. CHANGE MODEL");
  // GLS settles in nearly every attempt (with fixed tolerances, in none).
  EXPECT_LT(std::count(con.begin(), con.end(), " GLS ITERATIONS EXHAUSTED (13000). CHANGE MODEL"), 20);
  EXPECT_EQ(con[con.size() - 2],
            "*ERR* KORVELAN-PANEL.DAT: STUDENT 001: NO ACCEPTABLE DATA SET AFTER 200 ATTEMPTS (THE "
            "ATTEMPT LIMIT OF KORVELAN-PANEL)");
  EXPECT_NE(con.back().find("FUNDS STAYS IN A MODEST RANGE"), std::string::npos);
  expectNoExams(dir);
}

// The data file of another program under this program's name is refused by
// its shape, not at a later record or after many attempts.
TEST_F(PanelRefusals, DataFilesOfOtherProgramsAreRefusedByTheirShape) {
  expectOtherProgramsDataRefused(" KORVELAN-PANEL: THE DATA FILE MUST HOLD PRODUCT, THE CONSTANT, RESEARCH, FUNDS AND "
      "DUMMYVAR");
}

// A second run with fewer names leaves no paper of the first; a run that
// fails leaves the earlier run's files as they were and says so in its key.
TEST_F(PanelTest, RerunsInOneFolderLoseNothing) { expectRerunsLoseNothing(); }

}  // namespace
