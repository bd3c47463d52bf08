// The exam skeleton: data extension, draws, the disturbance probe and the size
// check, calibration, the student loop's outcomes and redo kinds, row rounding,
// the greedy search and the acceptance checks.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/examfiles.hpp"
#include "frame/random.hpp"
#include "frame/skeleton.hpp"
#include "test_support.hpp"
#include "tests/support/support.hpp"

namespace {

using kvtest::InScratchFolder;

kv::ExamArgs smallArgs(int NEND, int NEXO, int NSTOC, int NOBS) {
  kv::ExamArgs a;
  a.NEND = NEND, a.NEXO = NEXO, a.NSTOC = NSTOC, a.NOBS = NOBS, a.NFIRST = 1, a.NLAST = NOBS;
  a.YOBS.resize(NEND, NOBS), a.YSTOC.resize(NEND, NOBS), a.YSUM.resize(NEND, NOBS);
  a.XOBS.resize(NEXO, NOBS), a.URES.resize(NSTOC, NOBS), a.USTOC.resize(NSTOC);
  a.IX1.resize(NEXO), a.IX2.resize(NEXO), a.IY1.resize(NEND), a.IY2.resize(NEND);
  a.IU1.resize(NSTOC), a.IU2.resize(NSTOC), a.IBLK.resize(NSTOC > 0 ? NSTOC : 1);
  a.VENDA.resize(NEND), a.YPREV.resize(NEND), a.COEF2.resize(2), a.NCOEF = 2;
  a.EXONAM.resize(kv::MAXSER), a.ENDNAM.resize(kv::MAXSER);
  return a;
}

TEST(Extdata, ReflectsExogenousAndCyclesEndogenousSeries) {
  std::ostringstream console;
  kv::Run run("KORVELAN-TEST", &console);
  kv::ExamArgs& a = run.args;
  a = smallArgs(1, 1, 0, 12);
  a.IX1(1) = 1, a.IX2(1) = 5;  // exogenous observed in columns 1..5
  a.IY1(1) = 3, a.IY2(1) = 6;  // endogenous observed in columns 3..6
  for (int t = 1; t <= 12; ++t) {
    a.XOBS(1, t) = t <= 5 ? 100 + t : -1;
    a.YOBS(1, t) = t >= 3 && t <= 6 ? 100 + t : -1;
  }
  kv::Skeleton sk;
  kv::bookkeeping(run, sk);
  kv::EXTDATA(run, sk);
  const int xSource[] = {1, 2, 3, 4, 5, 4, 3, 2, 1, 2, 3, 4};
  const int ySource[] = {5, 6, 3, 4, 5, 6, 3, 4, 5, 6, 3, 4};
  for (int t = 1; t <= 12; ++t) {
    EXPECT_EQ(a.XOBS(1, t), 100 + xSource[t - 1]) << "column " << t;
    EXPECT_EQ(a.YOBS(1, t), 100 + ySource[t - 1]) << "column " << t;
  }
  // Run again (a redone first student): the same series.
  kv::EXTDATA(run, sk);
  EXPECT_EQ(a.XOBS(1, 9), 101);
  EXPECT_EQ(a.YOBS(1, 9), 105);
  EXPECT_EQ(console.str(), "");
}

using SetUpChecks = InScratchFolder;

TEST_F(SetUpChecks, SeriesThatCannotBeExtendedAreRefused) {
  kv::openSolutions(io_);
  kv::ExamArgs& a = run_.args;
  a = smallArgs(1, 1, 0, 12);
  a.dataFile = "KORVELAN-TEST.DAT";
  a.EXONAM(1) = "HOURS   ";
  a.IX1(1) = 3, a.IX2(1) = 12, a.IY1(1) = 1, a.IY2(1) = 12;
  EXPECT_THROW(kv::checkExtendable(run_), kv::Stop);
  EXPECT_NE(console().find("HOURS"), std::string::npos) << console();
  EXPECT_NE(console().find("KORVELAN-TEST.DAT"), std::string::npos);
  EXPECT_EQ(readLines("EXAMOUT.TEX.PART").back(), "\\end{document}");
  a.IX1(1) = 1;
  EXPECT_NO_THROW(kv::checkExtendable(run_));
}

// EXTDATA checks the series itself: one whose last period precedes its first
// is refused with a message (the endogenous refill would divide by its length),
// and nothing is extended.
TEST_F(SetUpChecks, ExtdataRefusesASeriesThatEndsBeforeItBegins) {
  struct Case {
    const char* name;
    int IX1, IX2, IY1, IY2;
    const char* mentions;
  };
  const Case cases[] = {
      {"endogenous of no period", 1, 12, 6, 5, "endogenous series 1 INCOME covers no period (6..5)"},
      {"endogenous ending two before it begins", 1, 12, 6, 4, "covers no period (6..4)"},
      {"exogenous reversed", 1, 0, 1, 12, "exogenous series 1 HOURS covers periods 1..0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    kv::Run run("KORVELAN-TEST", &out);
    kv::openSolutions(run.io);
    kv::ExamArgs& a = run.args;
    a = smallArgs(1, 1, 0, 12);
    a.dataFile = "KORVELAN-TEST.DAT";
    a.EXONAM(1) = "HOURS   ", a.ENDNAM(1) = "INCOME  ";
    a.IX1(1) = c.IX1, a.IX2(1) = c.IX2, a.IY1(1) = c.IY1, a.IY2(1) = c.IY2;
    a.XOBS.fill(3.0), a.YOBS.fill(4.0);
    kv::Skeleton sk;
    sk.XSAVE.resize(1, 12);
    try {
      kv::EXTDATA(run, sk);
      ADD_FAILURE() << "the run should have ended";
    } catch (const kv::Stop& s) {
      EXPECT_EQ(s.status, 1);
    }
    EXPECT_EQ(out.str().rfind("*ERR* KORVELAN-TEST.DAT: ", 0), 0u) << out.str();
    EXPECT_NE(out.str().find(c.mentions), std::string::npos) << out.str();
    for (int t = 1; t <= 12; ++t) {
      EXPECT_EQ(a.XOBS(1, t), 3.0);
      EXPECT_EQ(a.YOBS(1, t), 4.0);
    }
    EXPECT_EQ(readLines("EXAMOUT.TEX.PART").back(), "\\end{document}");
  }
}

// y1 := COEF(1) * X(1, IT) + U(1): disturbance 1 enters equation 1.
void oneEquation(const double*, const double* X, int NEXO, int, int IT, const double*, int,
                 const double* U, const double* COEF, double* YOUT, int&, int, int) {
  YOUT[0] = COEF[0] * X[(IT - 1) * NEXO] + U[0];
}

TEST_F(SetUpChecks, ProbeFindsTheEquationOfEachDisturbance) {
  kv::openSolutions(io_);
  kv::ExamArgs& a = run_.args;
  a = smallArgs(1, 1, 1, 4);
  a.IU1(1) = 2, a.IU2(1) = 4, a.COEF2(1) = 3, a.XOBS(1, 2) = 2, a.URES(1, 2) = 0.25, a.IBLK(1) = 2;
  kv::Skeleton sk;
  kv::disturbanceProbe(run_, sk, oneEquation);
  EXPECT_EQ(sk.IEQ(1), 1);
  EXPECT_EQ(sk.MAXBLK, 2);
  EXPECT_EQ(a.USTOC(1), 0.0);
  EXPECT_NO_THROW(kv::sizeCheck(run_, sk, 2));
  EXPECT_EQ(console(), "");
  // A longest equation over the limit fails the size check.
  EXPECT_THROW(kv::sizeCheck(run_, sk, 1), kv::Stop);
  EXPECT_NE(console().find(" DIMENSION INSUFFICIENT."), std::string::npos);
}

TEST_F(SetUpChecks, ResidualOfMinusOneHalfLooksLikeNoDisturbance) {
  // The probe perturbs U by 2 * (-0.5) + 1 = 0: the equation seems unchanged.
  kv::openSolutions(io_);
  kv::ExamArgs& a = run_.args;
  a = smallArgs(1, 1, 1, 4);
  a.IU1(1) = 2, a.IU2(1) = 4, a.COEF2(1) = 3, a.XOBS(1, 2) = 2, a.URES(1, 2) = -0.5, a.IBLK(1) = 1;
  kv::Skeleton sk;
  EXPECT_THROW(kv::disturbanceProbe(run_, sk, oneEquation), kv::Stop);
  EXPECT_EQ(console(),
            " EQUATION WITH DISTURBANCE U(  1) DOES NOT APPEAR IN THE MODEL;\n"
            " EXECUTION TERMINATES\n"
            "*ERR* : residual series 1 of 1 enters no equation of this exam's model (perturbed at "
            "period 2)\n");
}

TEST_F(SetUpChecks, ProbeWithoutResidualSeriesInTheDataPeriodIsRefused) {
  // A file that ended before its residual series leaves IU1 at 0.
  kv::openSolutions(io_);
  kv::ExamArgs& a = run_.args;
  a = smallArgs(1, 1, 1, 4);
  a.dataFile = "KORVELAN-TEST.DAT";
  a.IU1(1) = 0, a.IU2(1) = 0;
  kv::Skeleton sk;
  EXPECT_THROW(kv::disturbanceProbe(run_, sk, oneEquation), kv::Stop);
  EXPECT_NE(console().find("*ERR* KORVELAN-TEST.DAT"), std::string::npos) << console();
  EXPECT_EQ(readLines("EXAMOUT.TEX.PART").back(), "\\end{document}");
}

TEST(Calibrate, CountsPassesAndHonoursTheLimits) {
  using C = kv::Calibration;
  kv::Skeleton sk;
  int passes = 0;
  auto convergesAt = [&](int n) {
    return [&passes, n] { return ++passes == n ? kv::Pass::Converged : kv::Pass::NotYet; };
  };
  EXPECT_EQ(kv::calibrate(sk, 1000, convergesAt(3)), C::Converged);
  EXPECT_EQ(sk.NPROVE, 3);
  // A program's own limit, also above the usual safety figure, stands.
  passes = 0;
  EXPECT_EQ(kv::calibrate(sk, 1300, convergesAt(5000)), C::LimitReached);
  EXPECT_EQ(passes, 1300);
  // The safety figure gives up a hopeless calibration.
  passes = 0;
  EXPECT_EQ(kv::calibrate(sk, 1000, convergesAt(5000)), C::LimitReached);
  EXPECT_EQ(passes, 1000);
}

TEST(Calibrate, ThreeResultsAndTheLimitTestedBeforeEachPass) {
  using C = kv::Calibration;
  using P = kv::Pass;
  struct Case {
    const char* name;
    int MAXPRV;
    std::vector<P> script;  // the passes' outcomes in order; NotYet after the end
    C result;
    int passes, NPROVE;
  };
  const Case cases[] = {
      {"converges on the last allowed pass", 3, {P::NotYet, P::NotYet, P::Converged},
       C::Converged, 3, 3},
      {"limit reached before a fourth pass", 3, {P::NotYet, P::NotYet, P::NotYet, P::Converged},
       C::LimitReached, 3, 4},
      {"a failed pass ends the loop", 10, {P::NotYet, P::Failed, P::Converged}, C::Failed, 2, 2},
      {"a failure on the first pass", 10, {P::Failed}, C::Failed, 1, 1},
      {"no pass allowed", 0, {P::Converged}, C::LimitReached, 0, 1},
  };
  kv::Skeleton sk;  // one skeleton: NPROVE starts again at every calibration
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int passes = 0;
    auto pass = [&] {
      const int k = passes++;
      return k < static_cast<int>(c.script.size()) ? c.script[k] : P::NotYet;
    };
    EXPECT_EQ(kv::calibrate(sk, c.MAXPRV, pass), c.result);
    EXPECT_EQ(passes, c.passes);
    EXPECT_EQ(sk.NPROVE, c.NPROVE);
  }
}

// The calibration's test holds a miss against the size of the data: the same
// data in any units meet it alike, a miss at the data's rounding noise meets
// it, and a NaN never does.
TEST(MeetsTarget, TheSameDataInOtherUnitsMeetItAlike) {
  struct Case {
    double estimate, target, unit, size;
    bool met;
  };
  const Case cases[] = {
      {0.3 + 1e-13, 0.3, 2000, 1800, true},    // slope: 2e-10 in the data's units
      {0.3 + 1e-11, 0.3, 2000, 1800, false},   // 2e-8: far above the noise
      {10 + 1e-9, 10, 1, 1800, true},          // intercept of data in the thousands
      {10 + 1e-9, 10, 1, 18, false},           // the same miss on data in the tens
      {70 + 1e-11, 70, 1, 1800, true},         // standard deviation
      {std::nan(""), 0.3, 2000, 1800, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.estimate) + " " + std::to_string(c.size));
    EXPECT_EQ(kv::meetsTarget(c.estimate, c.target, c.unit, c.size, kv::COEFREL), c.met);
    // The data a hundred times as large: a slope keeps its value and its miss,
    // an intercept or a standard deviation grows with the data.
    const double k = c.unit == 1 ? 100 : 1;
    EXPECT_EQ(kv::meetsTarget(c.estimate * k, c.target * k, c.unit * (c.unit == 1 ? 1 : 100),
                              c.size * 100, kv::COEFREL),
              c.met);
  }
  kv::Matrix m(2, 4);
  for (int t = 1; t <= 4; ++t) m(2, t) = t == 3 ? -7.5 : t;
  EXPECT_EQ(kv::seriesSize(m, 2, 1, 4), 7.5);
  EXPECT_EQ(kv::seriesSize(m, 2, 1, 2), 2);
  EXPECT_EQ(kv::seriesSize(m, 2, 3, 2), 0);
}

TEST(Drawchk, TestsLagOneThenLagTwo) {
  kv::Matrix Z(1, 4);
  // Lag-1 products 1*1 + 1*(-1) + (-1)*(-1) = 1; lag-2 products 1*(-1) + 1*(-1) = -2.
  Z(1, 1) = 1, Z(1, 2) = 1, Z(1, 3) = -1, Z(1, 4) = -1;
  EXPECT_TRUE(kv::DRAWCHK(Z, 1, 4, 1.0, 4));   // |1| <= 2 and |-2| <= 2
  EXPECT_FALSE(kv::DRAWCHK(Z, 1, 4, 0.9, 4));  // |-2| > 1.8
  EXPECT_FALSE(kv::DRAWCHK(Z, 1, 4, 0.4, 4));  // |1| > 0.8
}

TEST(DrawBatch, DrawsSampleColumnsInOrderAndRefusesASmallMatrix) {
  kv::Run run("KORVELAN-TEST");
  run.args.ISEED = 1;
  // NSTOC = 3 asks for 4 deviates a column (NORRND's even count).
  kv::Matrix Z(4, 6);
  Z.fill(99.0);
  kv::drawBatch(run, Z, 2, 4, 3);
  kv::NorrndTable table;
  int seed = 1;
  double expected[12];
  kv::NORRND(table, seed, expected, 12);
  for (int t = 1; t <= 6; ++t)
    for (int i = 1; i <= 4; ++i)
      EXPECT_EQ(Z(i, t), t >= 2 && t <= 4 ? expected[(i - 1) + 4 * (t - 2)] : 99.0) << i << "," << t;
  EXPECT_EQ(run.args.ISEED, seed);

  // Too few rows for the even count, too few columns, a start before column 1:
  // refused before anything is drawn.
  struct Case {
    const char* name;
    int rows, cols, NINIT, NFINSM, NSTOC;
  };
  const Case bad[] = {
      {"odd NSTOC rounded up past the rows", 3, 6, 2, 4, 3},
      {"rows for fewer disturbances", 2, 6, 2, 4, 3},
      {"sample past the last column", 4, 6, 2, 7, 3},
      {"sample before column 1", 4, 6, 0, 4, 3},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    kv::Run fresh("KORVELAN-TEST");
    fresh.args.ISEED = 1;
    kv::Matrix small(c.rows, c.cols);
    small.fill(99.0);
    EXPECT_THROW(kv::drawBatch(fresh, small, c.NINIT, c.NFINSM, c.NSTOC), std::logic_error);
    EXPECT_EQ(fresh.args.ISEED, 1);
    EXPECT_FALSE(fresh.norrnd.filled);
    for (int t = 1; t <= c.cols; ++t)
      for (int i = 1; i <= c.rows; ++i) ASSERT_EQ(small(i, t), 99.0);
  }
}

// The student loop with a scripted attempt: student 2 fails its first attempt
// after moving the sample start, as a calibration pass does.
class StudentLoop : public InScratchFolder {
 protected:
  std::vector<std::pair<int, int>> run(kv::RedoEntry redo) {
    kv::openSolutions(io_);
    kv::ExamArgs& a = run_.args;
    a = smallArgs(1, 1, 0, 10);
    a.NSTUD = 3, a.NINIT = 1, a.NFINSM = 10;
    a.IX1(1) = 1, a.IX2(1) = 10, a.IY1(1) = 1, a.IY2(1) = 10;
    a.XOBS(1, 1) = 7;
    kv::Skeleton sk;
    kv::bookkeeping(run_, sk);
    sk.NINIT0 = 1, sk.NFINSM0 = 10;
    std::vector<std::pair<int, int>> seen;  // (ISTUD, NINIT) at each attempt
    int failed = 0;
    try {
      kv::studentLoop(run_, sk, {redo, kv::ExtendWhen::FirstStudent, 100, ""}, [&] {
        seen.emplace_back(sk.ISTUD, a.NINIT);
        // The data are extended for student 1 only, on its redo too.
        EXPECT_EQ(a.XOBS(1, 1), sk.ISTUD == 1 ? 7 : -1);
        a.XOBS(1, 1) = -1;
        a.NINIT = sk.NINIT0 + 5;
        if ((sk.ISTUD == 1 && failed == 0) || (sk.ISTUD == 2 && failed == 1)) {
          ++failed;
          return kv::Attempt::Redo;
        }
        return kv::Attempt::Accepted;
      });
    } catch (const kv::Stop& s) {
      EXPECT_EQ(s.status, 0);
    }
    EXPECT_EQ(readLines("EXAMOUT.TEX").back(), "\\end{document}");
    return seen;
  }
};

TEST_F(StudentLoop, ResumeKeepsTheShiftedSample) {
  EXPECT_EQ(run(kv::RedoEntry::Resume),
            (std::vector<std::pair<int, int>>{{1, 1}, {1, 6}, {2, 1}, {2, 6}, {3, 1}}));
}

TEST_F(StudentLoop, RestartRestoresTheSample) {
  EXPECT_EQ(run(kv::RedoEntry::Restart),
            (std::vector<std::pair<int, int>>{{1, 1}, {1, 1}, {2, 1}, {2, 1}, {3, 1}}));
}

// Each attempt's outcome comes from a script; the log shows when the program's
// extension ran ("E" and the student) and each attempt ("A", the student and
// the sample start it found). Every attempt moves the sample start to 6.
TEST_F(StudentLoop, OutcomesDecideTheRedoAndTheExtension) {
  using A = kv::Attempt;
  using R = kv::RedoEntry;
  using W = kv::ExtendWhen;
  struct Case {
    const char* name;
    R redo;
    W when;
    std::vector<A> script;  // Accepted after the end
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"redo extends student 1 again", R::Resume, W::FirstStudent, {A::Redo},
       {"E1", "A1:1", "E1", "A1:6", "A2:1"}},
      {"redo without extension skips it once", R::Resume, W::FirstStudent,
       {A::RedoWithoutExtension, A::Redo},
       {"E1", "A1:1", "A1:6", "E1", "A1:6", "A2:1"}},
      {"no extension after student 1", R::Resume, W::FirstStudent, {A::Accepted, A::Redo},
       {"E1", "A1:1", "A2:1", "A2:6"}},
      {"every attempt extends", R::Resume, W::EveryAttempt,
       {A::Accepted, A::RedoWithoutExtension, A::Redo},
       {"E1", "A1:1", "E2", "A2:1", "A2:6", "E2", "A2:6"}},
      {"the skip ends with the accepted attempt", R::Resume, W::EveryAttempt,
       {A::RedoWithoutExtension}, {"E1", "A1:1", "A1:6", "E2", "A2:1"}},
      {"restart counts the student back", R::Restart, W::FirstStudent, {A::Accepted, A::Redo},
       {"E1", "A1:1", "A2:1", "A2:1"}},
      {"restart of student 1 extends again", R::Restart, W::FirstStudent, {A::Redo},
       {"E1", "A1:1", "E1", "A1:1", "A2:1"}},
      {"restart without extension skips it once", R::Restart, W::FirstStudent,
       {A::RedoWithoutExtension, A::Redo},
       {"E1", "A1:1", "A1:1", "E1", "A1:1", "A2:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    kv::Run run("KORVELAN-TEST", &out);
    kv::openSolutions(run.io);
    run.args = smallArgs(1, 1, 0, 10);
    run.args.NSTUD = 2;
    kv::Skeleton sk;
    sk.NINIT0 = 1, sk.NFINSM0 = 10;
    std::vector<std::string> log;
    size_t next = 0;
    auto attempt = [&] {
      log.push_back("A" + std::to_string(sk.ISTUD) + ":" + std::to_string(run.args.NINIT));
      run.args.NINIT = sk.NINIT0 + 5;
      return next < c.script.size() ? c.script[next++] : A::Accepted;
    };
    auto extend = [&] { log.push_back("E" + std::to_string(sk.ISTUD)); };
    try {
      kv::studentLoop(run, sk, {c.redo, c.when, 10, ""}, attempt, extend);
      ADD_FAILURE() << "the loop returned";
    } catch (const kv::Stop& s) {
      EXPECT_EQ(s.status, 0);
    }
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(out.str(), "");
  }
}

TEST_F(StudentLoop, AStudentThatNeverSucceedsEndsTheRun) {
  for (auto redo : {kv::RedoEntry::Resume, kv::RedoEntry::Restart}) {
    for (auto outcome : {kv::Attempt::Redo, kv::Attempt::RedoWithoutExtension}) {
      kv::Run run("KORVELAN-TEST", &console_);
      kv::openSolutions(run.io);
      kv::ExamArgs& a = run.args;
      a = smallArgs(1, 1, 0, 10);
      a.NSTUD = 3, a.dataFile = "KORVELAN-TEST.DAT";
      a.IX1(1) = 1, a.IX2(1) = 10, a.IY1(1) = 1, a.IY2(1) = 10;
      kv::Skeleton sk;
      kv::bookkeeping(run, sk);
      int attempts = 0;
      try {
        // Student 1 succeeds at its third attempt; student 2 never does.
        kv::studentLoop(run, sk,
                        {redo, kv::ExtendWhen::FirstStudent, 50, "WIDEN THE SAMPLE PERIOD"}, [&] {
                          ++attempts;
                          return sk.ISTUD == 1 && attempts == 3 ? kv::Attempt::Accepted
                                                                : outcome;
                        });
        ADD_FAILURE() << "the loop returned";
      } catch (const kv::Stop& s) {
        EXPECT_EQ(s.status, 1);
      }
      EXPECT_EQ(attempts, 3 + 50);
      EXPECT_EQ(console(),
                "*ERR* KORVELAN-TEST.DAT: STUDENT 002: NO ACCEPTABLE DATA SET AFTER 50 ATTEMPTS "
                "(THE ATTEMPT LIMIT OF KORVELAN-TEST)\n"
                "*ERR* WIDEN THE SAMPLE PERIOD\n");
      const auto lines = readLines("EXAMOUT.TEX.PART");
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[lines.size() - 2], "\\end{verbatim}");
      EXPECT_EQ(lines.back(), "\\end{document}");
      console_.str("");
    }
  }
}

// Reruns in one folder. A run writes its key and papers under partial names
// and gives them their own names only at a normal end, removing the papers of
// an earlier, larger class; a run that stops on an error leaves the earlier
// run's files as they were, and its own under their partial names, its key
// ending with a note of the stop.
class Reruns : public StudentLoop {
 protected:
  // A class of `students`; student `never` (0: none) gets no acceptable data
  // set, the others write a paper and a block that name the run `tag`.
  int classRun(int students, int never, const std::string& tag) {
    kv::Run run("KORVELAN-TEST", &console_);
    kv::openSolutions(run.io);
    kv::ExamArgs& a = run.args;
    a = smallArgs(1, 1, 0, 10);
    a.NSTUD = students, a.dataFile = "KORVELAN-TEST.DAT";
    kv::Skeleton sk;
    try {
      kv::studentLoop(run, sk, {kv::RedoEntry::Restart, kv::ExtendWhen::FirstStudent, 5, ""},
                      [&] {
                        if (sk.ISTUD == never) return kv::Attempt::Redo;
                        kv::openExamFile(run.io, sk.ISTUD);
                        run.io.writeList(kv::EXAMFILE, {tag + " paper " + kv::NUM3(sk.ISTUD)});
                        run.io.writeList(kv::SOLUTIONS, {tag + " block " + kv::NUM3(sk.ISTUD)});
                        kv::closeExamFile(run.io);
                        return kv::Attempt::Accepted;
                      },
                      [] {});
    } catch (const kv::Stop& s) {
      return s.status;
    }
    ADD_FAILURE() << "the loop returned";
    return -1;
  }
  // The files of the folder, by name, and their records.
  std::map<std::string, std::vector<std::string>> files() {
    std::map<std::string, std::vector<std::string>> all;
    for (const auto& e : std::filesystem::directory_iterator("."))
      all[e.path().filename().string()] = readLines(e.path().filename().string());
    return all;
  }
  // The key's records after the preamble and the citation box.
  std::vector<std::string> body(const std::string& name) {
    const auto lines = readLines(name);
    return lines.size() < kvtest::kHeadRecords ? lines : std::vector<std::string>(lines.begin() + kvtest::kHeadRecords, lines.end());
  }
};

TEST_F(Reruns, ASmallerClassLeavesNoPaperOfTheEarlierOne) {
  ASSERT_EQ(classRun(4, 0, "first"), 0);
  writeFile("EXAM007.TXT.PART", "left by a run that was killed\n");
  ASSERT_EQ(classRun(2, 0, "second"), 0);
  const auto all = files();
  std::vector<std::string> names;
  for (const auto& [name, lines] : all) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"EXAM001.TXT", "EXAM002.TXT", "EXAMOUT.TEX"}));
  EXPECT_EQ(all.at("EXAM002.TXT"), std::vector<std::string>{"second paper 002"});
  EXPECT_EQ(body("EXAMOUT.TEX"),
            (std::vector<std::string>{"second block 001", "second block 002", "\\end{verbatim}",
                                      "\\end{document}"}));
  EXPECT_EQ(console(), "");
}

TEST_F(Reruns, ARunStoppedAfterSomeStudentsLeavesTheEarlierRunAsItWas) {
  ASSERT_EQ(classRun(4, 0, "first"), 0);
  const auto earlier = files();
  writeFile("EXAM004.TXT.PART", "left by an earlier failed run\n");
  EXPECT_EQ(classRun(4, 3, "second"), 1);
  auto now = files();
  EXPECT_FALSE(now.contains("EXAM004.TXT.PART")) << "a partial paper this run did not write";
  for (const auto& [name, lines] : earlier) EXPECT_EQ(now[name], lines) << name;
  EXPECT_EQ(now["EXAM002.TXT.PART"], std::vector<std::string>{"second paper 002"});
  EXPECT_EQ(now.size(), earlier.size() + 3) << "the key and two papers, partial";
  // The key says where and why the run stopped, before its closing lines, in
  // records that fit the citation box's width.
  const std::vector<std::string> key = body("EXAMOUT.TEX.PART");
  ASSERT_EQ(key.size(), 7u);
  EXPECT_EQ(key[0], "second block 001");
  EXPECT_EQ(key[1], "second block 002");
  EXPECT_EQ(key[2],
            "*** THE RUN STOPPED ON AN ERROR AFTER STUDENT 002, SO THIS KEY IS NOT A WHOLE CLASS:");
  EXPECT_EQ(key[3],
            "*** KORVELAN-TEST.DAT: STUDENT 003: NO ACCEPTABLE DATA SET AFTER 5 ATTEMPTS (THE "
            "ATTEMPT");
  EXPECT_EQ(key[4], "*** LIMIT OF KORVELAN-TEST)");
  EXPECT_EQ(key[5], "\\end{verbatim}");
  EXPECT_EQ(key[6], "\\end{document}");
  for (const auto& line : key) EXPECT_LE(line.size(), 92u) << line;
}

TEST_F(StudentLoop, AnAttemptLimitMustBeSet) {
  run_.args.NSTUD = 1;
  kv::Skeleton sk;
  int attempts = 0;
  EXPECT_THROW(kv::studentLoop(run_, sk, {}, [&] {
                 ++attempts;
                 return kv::Attempt::Accepted;
               }),
               std::logic_error);
  EXPECT_EQ(attempts, 0);
}

TEST(Roundrow, GivesThePrintedValues) {
  static const kv::Layout row("(I5,2X,5F9.2)");
  kv::RecordBuffer buffer;
  const double regressors[] = {1.0, 40.004, 23.005};
  double into[4];
  EXPECT_EQ(kv::ROUNDROW(buffer, row, 3, 1234.5678, regressors, into), 0);
  EXPECT_EQ(into[0], 1234.57);
  EXPECT_EQ(into[1], 1.0);
  EXPECT_EQ(into[2], 40.0);
  EXPECT_EQ(into[3], 23.0);  // the double of 23.005 lies just below it
  const double exact[] = {0.375};
  double two[2];
  EXPECT_EQ(kv::ROUNDROW(buffer, row, 1, -0.125, exact, two), 0);
  EXPECT_EQ(two[0], -0.13);
  EXPECT_EQ(two[1], 0.38);
}

// ROUNDROW of a table row gives, value for value and bit for bit, what the
// record itself gives: the values written into the record buffer under the
// layout and read back. Random values of many sizes, halves of the last
// decimal that doubles hold exactly, negatives that round to zero, values
// that just fit or just miss their field.
TEST(Roundrow, RowsOfATableAreTheRecordsValuesBitForBit) {
  struct Shape {
    const char* layout;
    int values;
    int first;                // column where the first value's field begins
    std::vector<int> widths;  // the fields' widths
  };
  for (const Shape& shape :
       {Shape{"(I5,16F13.6)", 15, 5, std::vector<int>(15, 13)},
        Shape{"(I5,2X,5F9.2)", 5, 7, std::vector<int>(5, 9)},
        Shape{"(I4,3X,F10.1,2F8.3)", 3, 7, {10, 8, 8}}}) {
    SCOPED_TRACE(shape.layout);
    const kv::Layout row(shape.layout);
    kv::RecordBuffer buffer;
    std::uint64_t state = 88172645463325252ull;
    auto uniform = [&] {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    std::vector<double> values(static_cast<size_t>(shape.values));
    const double special[] = {0.0, -0.0, 0.125, -0.125, 0.005, -0.0000004, 2.5e-7, -5e-7,
                              999999.9999994, -99999.9999996, 123456.785, 1e-300};
    for (int trial = 0; trial < 20000; ++trial) {
      for (double& v : values) {
        const double u = uniform();
        if (u < 0.1) {
          v = special[static_cast<size_t>(uniform() * 12)];
        } else {
          const double scale = std::pow(10.0, std::floor(uniform() * 12) - 5);
          v = (uniform() - 0.3) * scale;
          if (u < 0.3) v = std::round(v * 2e6) / 2e6;  // a tie of the sixth decimal
        }
      }
      std::vector<double> fast(values.size(), -7.0), slow(values.size(), -7.0);
      const int got = kv::ROUNDROW(buffer, row, 12, values[0],
                                   std::span<const double>(values).subspan(1), fast);
      // The record itself.
      int overflow = buffer.write(row, {12, std::span<const double>(values)});
      if (overflow == 0) {
        int label = 0;
        buffer.read(row, {label, std::span<double>(slow)});
        // ... whose fields the C library reads as the same numbers.
        size_t at = static_cast<size_t>(shape.first);
        for (size_t k = 0; k < values.size(); ++k) {
          const std::string field(buffer.text().substr(at, static_cast<size_t>(shape.widths[k])));
          ASSERT_EQ(std::strtod(field.c_str(), nullptr), slow[k]) << field;
          at += static_cast<size_t>(shape.widths[k]);
        }
      }
      ASSERT_EQ(got, overflow == 0 ? 0 : overflow - 1) << trial;
      for (size_t k = 0; k < values.size(); ++k)
        ASSERT_EQ(std::signbit(fast[k]), std::signbit(slow[k])) << trial << " " << values[k];
      for (size_t k = 0; k < values.size(); ++k)
        ASSERT_EQ(fast[k], slow[k]) << trial << " " << values[k];
    }
  }
}

TEST(Roundrow, AValueThatDoesNotFitIsNamedAndNothingChanges) {
  static const kv::Layout row("(I5,2X,5F9.2)");
  kv::RecordBuffer buffer;
  struct Case {
    double dependent;
    std::vector<double> regressors;
    int position;  // 1 the dependent value, 2.. the regressors
  };
  const Case cases[] = {
      {123456.78, {1.0, 2.0}, 0},   // "123456.78" fills the field exactly
      {1234567.0, {1.0, 2.0}, 1},   // ten characters into nine
      {-123456.7, {1.0, 2.0}, 1},
      {5.0, {1.0, 99999999.0}, 3},
      {5.0, {std::numeric_limits<double>::quiet_NaN(), 2.0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    std::vector<double> into(c.regressors.size() + 1, -7.0);
    EXPECT_EQ(kv::ROUNDROW(buffer, row, 12, c.dependent, c.regressors, into), c.position);
    if (c.position == 0) {
      EXPECT_EQ(into[0], c.dependent);
    } else {
      for (double v : into) EXPECT_EQ(v, -7.0);
    }
  }
}

// One row, one value; the distance is a table of the values tried.
class TableSearch : public kv::SearchProblem {
 public:
  explicit TableSearch(std::map<long, double> D) : D_(std::move(D)) {}
  int columns() const override { return 1; }
  double& value(int, int) override { return v; }
  void settle(int, int) override {}
  double trial() override {
    const long key = std::lround(v * 100);
    tried.push_back(key);
    const auto it = D_.find(key);
    return it == D_.end() ? 1e12 : it->second;
  }
  void kept(int, int) override { ++keptMoves; }
  void passMessage(int IGIRI, double DB) override { passes.emplace_back(IGIRI, DB); }

  double v = 1.00;
  std::vector<long> tried;  // hundredths
  int keptMoves = 0;
  std::vector<std::pair<int, double>> passes;

 private:
  std::map<long, double> D_;
};

TEST(Grdsrch, DoublesItsStepWhileTrialsImprove) {
  // Downwards 0.99, 0.98, 0.96 improve and 0.92 does not; upwards 1.01 does not.
  TableSearch p({{99, 0.3}, {98, 0.2}, {96, 0.1}, {92, 0.15}, {101, 0.5}});
  double DB = 0.4;
  kv::GRDSRCH(p, 1, 1, 1, 0.01, DB);
  EXPECT_EQ(p.tried, (std::vector<long>{99, 98, 96, 92, 101}));
  EXPECT_DOUBLE_EQ(p.v, 0.96);
  EXPECT_EQ(DB, 0.1);
  EXPECT_EQ(p.keptMoves, 3);
  EXPECT_EQ(p.passes, (std::vector<std::pair<int, double>>{{1, 0.1}}));
}

TEST(Grdsrch, UpwardsStartsAgainFromTheStartAndMustBeatTheBest) {
  // Down improves once (0.99), up improves twice (1.01, 1.02): the later wins.
  TableSearch p({{99, 0.3}, {101, 0.2}, {102, 0.1}, {104, 0.2}});
  double DB = 0.4;
  kv::GRDSRCH(p, 2, 1, 1, 0.01, DB);
  EXPECT_EQ(std::vector<long>(p.tried.begin(), p.tried.begin() + 5),
            (std::vector<long>{99, 98, 101, 102, 104}));
  EXPECT_DOUBLE_EQ(p.v, 1.02);
  EXPECT_EQ(p.passes.size(), 2u);
}

// Logs what the search asks of the problem, to check the order of the steps.
class LoggingSearch : public TableSearch {
 public:
  using TableSearch::TableSearch;
  void settle(int, int) override { log.push_back("settle " + std::to_string(std::lround(v * 100))); }
  double trial() override {
    log.push_back("trial");
    return TableSearch::trial();
  }
  void kept(int, int) override { log.push_back("kept " + std::to_string(std::lround(v * 100))); }
  std::vector<std::string> log;
};

TEST(Grdsrch, SettlesEveryMoveAndTheRestoredValue) {
  LoggingSearch p({{99, 0.3}});
  double DB = 0.4;
  kv::GRDSRCH(p, 1, 1, 1, 0.01, DB);
  EXPECT_EQ(p.log, (std::vector<std::string>{"settle 99", "trial", "kept 99", "settle 98",
                                             "trial", "settle 99", "settle 101", "trial",
                                             "settle 99"}));
}

// A problem that keeps the best row itself: remember copies the row, restore
// puts the copy back instead of setting the value and settling again.
class RememberingSearch : public LoggingSearch {
 public:
  using LoggingSearch::LoggingSearch;
  void remember(int, int) override {
    saved = v;
    log.push_back("remember " + std::to_string(std::lround(v * 100)));
  }
  void restore(int, int, double best) override {
    v = saved;
    log.push_back("restore " + std::to_string(std::lround(best * 100)));
  }
  double saved = 0;
};

TEST(Grdsrch, UsesTheProblemsOwnRestore) {
  RememberingSearch p({{99, 0.3}});
  double DB = 0.4;
  kv::GRDSRCH(p, 1, 1, 1, 0.01, DB);
  EXPECT_EQ(p.log, (std::vector<std::string>{"remember 100", "settle 99", "trial", "kept 99",
                                             "remember 99", "settle 98", "trial", "restore 99",
                                             "settle 101", "trial", "restore 99"}));
  EXPECT_DOUBLE_EQ(p.v, 0.99);  // remembered after the kept move, put back by the problem
  EXPECT_EQ(DB, 0.3);
}

TEST(Grdsrch, EqualDistanceIsNoImprovement) {
  TableSearch p({{99, 0.4}, {101, 0.4}});
  double DB = 0.4;
  kv::GRDSRCH(p, 1, 1, 1, 0.01, DB);
  EXPECT_EQ(p.tried, (std::vector<long>{99, 101}));
  EXPECT_EQ(p.v, 1.00);
  EXPECT_EQ(p.keptMoves, 0);
}

// ---------------------------------------------------------------------------
// Acceptance checks.

TEST(KeyMatchesTable, RoundValueMustReadAsTheEstimateAtThePrintedPrecision) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double round, estimate;
    int w, d;
    bool matches;
  };
  const Case cases[] = {
      {"variance a half over", 10000, 10000.55, 8, 0, false},  // "  10001." against "  10000."
      {"variance just under a half over", 10000, 10000.49, 8, 0, true},
      {"exactly the round value", 10000, 10000, 8, 0, true},
      {"estimate not a number", 10000, nan, 8, 0, false},
      {"F5.1: 1.25 is exact and rounds up", 1.2, 1.25, 5, 1, false},
      {"F5.1: just under the half", 1.2, 1.2499999999, 5, 1, true},
      {"F5.1: 1.15 lies below its decimal", 1.1, 1.15, 5, 1, true},
      {"F5.1: negative, just over the half", -3.0, -3.05000001, 5, 1, false},
      {"F5.1: estimate too wide for the field", 100.0, 999.95, 5, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kv::keyMatchesTable({{c.round, c.estimate, c.w, c.d}}), c.matches);
  }
  // Every value must match: one mismatch anywhere fails the key.
  EXPECT_TRUE(kv::keyMatchesTable({}));
  EXPECT_TRUE(kv::keyMatchesTable({{30, 30.004, 8, 2}, {2, 2.0049, 8, 2}}));
  EXPECT_FALSE(kv::keyMatchesTable({{30, 30.004, 8, 2}, {2, 2.0051, 8, 2}, {1, 1, 8, 2}}));
  EXPECT_FALSE(kv::keyMatchesTable({{30, nan, 8, 2}, {2, 2, 8, 2}}));
}

TEST(RaiseToFloor, StepByStepOrRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Sane values: exactly the value raised one step at a time (a step that is no
  // binary fraction shows any other order of operations).
  struct Sane {
    double x, floor, step;
  };
  const Sane sane[] = {
      {-3.7, 0.5, 0.1}, {0.49, 0.5, 0.1}, {0.5, 0.5, 0.1}, {7.25, 0.5, 0.1},
      {-123.456, 1.0, 0.3}, {-1000, 0, 1},  // exactly maxRaises steps below
  };
  for (const Sane& c : sane) {
    SCOPED_TRACE(c.x);
    double expected = c.x;
    while (expected < c.floor) expected += c.step;
    double x = c.x;
    EXPECT_TRUE(kv::raiseToFloor(x, c.floor, c.step, 1000));
    EXPECT_EQ(x, expected);
  }
  // Out of scale: refused at once and left as it is. With -1e300 a step of 1
  // changes nothing, so a loop would never end.
  for (double far : {-1001.0, -1e9, -1e300, -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(far);
    double x = far;
    EXPECT_FALSE(kv::raiseToFloor(x, 0, 1, 1000));
    EXPECT_EQ(x, far);
  }
  double x = nan;
  EXPECT_FALSE(kv::raiseToFloor(x, 0.5, 0.1, 1000));
  EXPECT_TRUE(std::isnan(x));
}

}  // namespace
