// The exam skeleton: data extension, the disturbance probe, the student loop's
// two kinds of redo, row rounding and the greedy search.
#include <cmath>
#include <map>

#include "frame/examfiles.hpp"
#include "frame/skeleton.hpp"
#include "test_support.hpp"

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
  kv::ExamArgs a = smallArgs(1, 1, 0, 12);
  a.IX1(1) = 1, a.IX2(1) = 5;  // exogenous observed in columns 1..5
  a.IY1(1) = 3, a.IY2(1) = 6;  // endogenous observed in columns 3..6
  for (int t = 1; t <= 12; ++t) {
    a.XOBS(1, t) = t <= 5 ? 100 + t : -1;
    a.YOBS(1, t) = t >= 3 && t <= 6 ? 100 + t : -1;
  }
  kv::Skeleton sk;
  kv::bookkeeping(a, sk);
  kv::EXTDATA(a, sk);
  const int xSource[] = {1, 2, 3, 4, 5, 4, 3, 2, 1, 2, 3, 4};
  const int ySource[] = {5, 6, 3, 4, 5, 6, 3, 4, 5, 6, 3, 4};
  for (int t = 1; t <= 12; ++t) {
    EXPECT_EQ(a.XOBS(1, t), 100 + xSource[t - 1]) << "column " << t;
    EXPECT_EQ(a.YOBS(1, t), 100 + ySource[t - 1]) << "column " << t;
  }
  // Run again (a redone first student): the same series.
  kv::EXTDATA(a, sk);
  EXPECT_EQ(a.XOBS(1, 9), 101);
  EXPECT_EQ(a.YOBS(1, 9), 105);
}

using SetUpChecks = InScratchFolder;

TEST_F(SetUpChecks, SeriesThatCannotBeExtendedAreRefused) {
  kv::openSolutions();
  kv::ExamArgs a = smallArgs(1, 1, 0, 12);
  a.dataFile = "KORVELAN-TEST.DAT";
  a.EXONAM(1) = "HOURS   ";
  a.IX1(1) = 3, a.IX2(1) = 12, a.IY1(1) = 1, a.IY2(1) = 12;
  EXPECT_THROW(kv::checkExtendable(a), kv::Stop);
  EXPECT_NE(console().find("HOURS"), std::string::npos) << console();
  EXPECT_NE(console().find("KORVELAN-TEST.DAT"), std::string::npos);
  EXPECT_EQ(readLines("EXAMOUT.TEX").back(), "\\end{document}");
  a.IX1(1) = 1;
  EXPECT_NO_THROW(kv::checkExtendable(a));
}

// y1 := COEF(1) * X(1, IT) + U(1): disturbance 1 enters equation 1.
void oneEquation(const double*, const double* X, int NEXO, int, int IT, const double*, int,
                 const double* U, const double* COEF, double* YOUT, int&, int, int) {
  YOUT[0] = COEF[0] * X[(IT - 1) * NEXO] + U[0];
}

TEST_F(SetUpChecks, ProbeFindsTheEquationOfEachDisturbance) {
  kv::openSolutions();
  kv::ExamArgs a = smallArgs(1, 1, 1, 4);
  a.IU1(1) = 2, a.IU2(1) = 4, a.COEF2(1) = 3, a.XOBS(1, 2) = 2, a.URES(1, 2) = 0.25, a.IBLK(1) = 2;
  kv::Skeleton sk;
  kv::disturbanceProbe(a, sk, oneEquation, 5);
  EXPECT_EQ(sk.IEQ(1), 1);
  EXPECT_EQ(sk.MAXBLK, 2);
  EXPECT_EQ(a.USTOC(1), 0.0);
  // A longest equation over the limit fails the size check.
  EXPECT_THROW(kv::disturbanceProbe(a, sk, oneEquation, 1), kv::Stop);
  EXPECT_NE(console().find(" DIMENSION INSUFFICIENT."), std::string::npos);
}

TEST_F(SetUpChecks, ResidualOfMinusOneHalfLooksLikeNoDisturbance) {
  // The probe perturbs U by 2 * (-0.5) + 1 = 0: the equation seems unchanged.
  kv::openSolutions();
  kv::ExamArgs a = smallArgs(1, 1, 1, 4);
  a.IU1(1) = 2, a.IU2(1) = 4, a.COEF2(1) = 3, a.XOBS(1, 2) = 2, a.URES(1, 2) = -0.5, a.IBLK(1) = 1;
  kv::Skeleton sk;
  EXPECT_THROW(kv::disturbanceProbe(a, sk, oneEquation, 5), kv::Stop);
  EXPECT_EQ(console(),
            " EQUATION WITH DISTURBANCE U(  1) DOES NOT APPEAR IN THE MODEL;\n"
            " EXECUTION TERMINATES\n");
}

TEST_F(SetUpChecks, ProbeWithoutResidualSeriesInTheDataPeriodIsRefused) {
  // A file that ended before its residual series leaves IU1 at 0.
  kv::openSolutions();
  kv::ExamArgs a = smallArgs(1, 1, 1, 4);
  a.dataFile = "KORVELAN-TEST.DAT";
  a.IU1(1) = 0, a.IU2(1) = 0;
  kv::Skeleton sk;
  EXPECT_THROW(kv::disturbanceProbe(a, sk, oneEquation, 5), kv::Stop);
  EXPECT_NE(console().find("*ERR* KORVELAN-TEST.DAT"), std::string::npos) << console();
  EXPECT_EQ(readLines("EXAMOUT.TEX").back(), "\\end{document}");
}

TEST(Calibrate, CountsPassesAndHonoursTheLimits) {
  kv::Skeleton sk;
  int passes = 0;
  EXPECT_TRUE(kv::calibrate(sk, 0, [&] { return ++passes == 3; }));
  EXPECT_EQ(sk.NPROVE, 3);
  // A program's own limit, also above the safety limit, stands.
  passes = 0;
  EXPECT_FALSE(kv::calibrate(sk, 1300, [&] { return ++passes > 5000; }, 1000));
  EXPECT_EQ(passes, 1300);
  // Without a limit of its own the run still gives up a hopeless calibration.
  passes = 0;
  EXPECT_FALSE(kv::calibrate(sk, 0, [&] { return ++passes > 5000; }, 1000));
  EXPECT_EQ(passes, 1000);
}

TEST(Drawchk, TestsLagOneThenLagTwo) {
  kv::Matrix Z(1, 4);
  // Lag-1 products 1*1 + 1*(-1) + (-1)*(-1) = 1; lag-2 products 1*(-1) + 1*(-1) = -2.
  Z(1, 1) = 1, Z(1, 2) = 1, Z(1, 3) = -1, Z(1, 4) = -1;
  EXPECT_TRUE(kv::DRAWCHK(Z, 1, 4, 1.0, 4));   // |1| <= 2 and |-2| <= 2
  EXPECT_FALSE(kv::DRAWCHK(Z, 1, 4, 0.9, 4));  // |-2| > 1.8
  EXPECT_FALSE(kv::DRAWCHK(Z, 1, 4, 0.4, 4));  // |1| > 0.8
}

// The student loop with a scripted attempt: student 2 fails its first attempt
// after moving the sample start, as a calibration pass does.
class StudentLoop : public InScratchFolder {
 protected:
  std::vector<std::pair<int, int>> run(kv::RedoEntry redo) {
    kv::openSolutions();
    kv::ExamArgs a = smallArgs(1, 1, 0, 10);
    a.NSTUD = 3, a.NINIT = 1, a.NFINSM = 10;
    a.IX1(1) = 1, a.IX2(1) = 10, a.IY1(1) = 1, a.IY2(1) = 10;
    a.XOBS(1, 1) = 7;
    kv::Skeleton sk;
    kv::bookkeeping(a, sk);
    sk.NINIT0 = 1, sk.NFINSM0 = 10;
    std::vector<std::pair<int, int>> seen;  // (ISTUD, NINIT) at each attempt
    int failed = 0;
    try {
      kv::studentLoop(a, sk, {redo, false, 100}, [&] {
        seen.emplace_back(sk.ISTUD, a.NINIT);
        // The data are extended for student 1 only, on its redo too.
        EXPECT_EQ(a.XOBS(1, 1), sk.ISTUD == 1 ? 7 : -1);
        a.XOBS(1, 1) = -1;
        a.NINIT = sk.NINIT0 + 5;
        if ((sk.ISTUD == 1 && failed == 0) || (sk.ISTUD == 2 && failed == 1)) return !++failed;
        return true;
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

TEST_F(StudentLoop, AStudentThatNeverSucceedsEndsTheRun) {
  for (auto redo : {kv::RedoEntry::Resume, kv::RedoEntry::Restart}) {
    kv::openSolutions();
    kv::ExamArgs a = smallArgs(1, 1, 0, 10);
    a.NSTUD = 3, a.dataFile = "KORVELAN-TEST.DAT";
    a.IX1(1) = 1, a.IX2(1) = 10, a.IY1(1) = 1, a.IY2(1) = 10;
    kv::Skeleton sk;
    kv::bookkeeping(a, sk);
    int attempts = 0;
    try {
      // Student 1 succeeds at its third attempt; student 2 never does.
      kv::studentLoop(a, sk, {redo, false, 50}, [&] {
        ++attempts;
        return sk.ISTUD == 1 && attempts == 3;
      });
    } catch (const kv::Stop& s) {
      EXPECT_NE(s.status, 0);
    }
    EXPECT_EQ(attempts, 3 + 50);
    EXPECT_NE(console().find("*ERR* KORVELAN-TEST.DAT: STUDENT 002"), std::string::npos);
    EXPECT_EQ(readLines("EXAMOUT.TEX").back(), "\\end{document}");
    console_.str("");
  }
}

TEST(Roundrow, GivesThePrintedValues) {
  static const kv::Layout row("(I5,2X,5F9.2)");
  const double regressors[] = {1.0, 40.004, 23.005};
  double into[4];
  kv::ROUNDROW(row, 3, 1234.5678, regressors, into);
  EXPECT_EQ(into[0], 1234.57);
  EXPECT_EQ(into[1], 1.0);
  EXPECT_EQ(into[2], 40.0);
  EXPECT_EQ(into[3], 23.0);  // the double of 23.005 lies just below it
  const double exact[] = {0.375};
  double two[2];
  kv::ROUNDROW(row, 1, -0.125, exact, two);
  EXPECT_EQ(two[0], -0.13);
  EXPECT_EQ(two[1], 0.38);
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

TEST(Grdsrch, EqualDistanceIsNoImprovement) {
  TableSearch p({{99, 0.4}, {101, 0.4}});
  double DB = 0.4;
  kv::GRDSRCH(p, 1, 1, 1, 0.01, DB);
  EXPECT_EQ(p.tried, (std::vector<long>{99, 101}));
  EXPECT_EQ(p.v, 1.00);
  EXPECT_EQ(p.keptMoves, 0);
}

}  // namespace
