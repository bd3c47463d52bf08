// The estimation, simulation and evaluation driver SIMEVAL and its fit
// measures: the strict mode of the exams against the lenient one of the pass
// on the data as read, the failures each reports, and what a call leaves in
// the columns after the sample. (Its figures are recomputed from the printed
// exams in e2e_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "klein_fixture.hpp"
#include "programs/klein1/model.hpp"
#include "programs/klein1/ols.hpp"
#include "programs/klein1/simeval.hpp"
#include "programs/klein1/solvers.hpp"
#include "programs/klein1/tsls.hpp"

namespace {

using kleintest::col;
using kleintest::KleinFixture;

TEST(FitMeasures, RmseDividesByNAndMapeRefusesDataNotPositive) {
  kv::Matrix YH(2, 4), YS(2, 4);
  // Periods 2..4; variable 1 positive, variable 2 with a 0 in period 3.
  const double h[2][4] = {{9, 10, 20, 40}, {9, 5, 0, 2}};
  const double s[2][4] = {{0, 11, 18, 40}, {0, 4, 1, 2}};
  for (int i = 1; i <= 2; ++i)
    for (int t = 1; t <= 4; ++t) YH(i, t) = h[i - 1][t - 1], YS(i, t) = s[i - 1][t - 1];
  kv::Vec<double> R(2);
  klein::RMSECOMP(R, 2, 4, 2, YH, YS);
  EXPECT_DOUBLE_EQ(R(1), std::sqrt((1.0 + 4.0 + 0.0) / 3));
  EXPECT_DOUBLE_EQ(R(2), std::sqrt((1.0 + 1.0 + 0.0) / 3));
  klein::MAPECOMP(R, 2, 4, 2, YH, YS);
  EXPECT_DOUBLE_EQ(R(1), (100.0 / 10 + 200.0 / 20 + 0.0) / 3);
  EXPECT_EQ(R(2), -99.99);
}

class Driver : public ::testing::Test {
 protected:
  Driver() : fx(2), gauslin{fx.blocks, fx.con.io} {
    const std::vector<std::pair<int, double>> a0 = {
        {1, 16}, {2, 0.2}, {3, 0.1}, {4, 0.8}, {9, 10}, {10, 0.5}, {11, 0.3}, {12, -0.1},
        {17, 1.5}, {18, 0.4}, {19, 0.15}, {20, 0.13}};
    for (auto [k, v] : a0) fx.A0(k) = v;
  }
  klein::EstList list(int KSTOP) {
    klein::EstList L = fx.list(col(1921), col(1941));
    L.KSTOP = KSTOP;
    return L;
  }
  int count(const std::string& line) {
    const auto l = fx.con.lines();
    return static_cast<int>(std::count(l.begin(), l.end(), line));
  }
  KleinFixture fx;
  klein::KleinLin lin;
  klein::Gauslin gauslin;
  klein::SimResults R;
};

// An estimator that fails ends the call at once, in either mode, with its
// flag; nothing is solved with what it left. (The estimator here also leaves
// an equation map of a disturbance it could not place.)
TEST_F(Driver, AFailedEstimatorEndsTheCallInEitherMode) {
  auto failing = [](klein::EstList& L, klein::Solver, klein::Model, kv::Matrix&) {
    L.IEQ(2) = 0;
    L.IER = 7;
  };
  for (int KSTOP : {1, 0}) {
    SCOPED_TRACE(KSTOP);
    fx.con.clear();
    R.FORC1(1) = -5;
    klein::EstList L = list(KSTOP);
    const klein::SimFailures f = klein::SIMEVAL(L, R, gauslin, lin, failing, fx.cells.WK);
    EXPECT_EQ(f.estimator, 7);
    EXPECT_EQ(L.IER, 7);
    EXPECT_TRUE(fx.con.lines().empty());
    EXPECT_EQ(R.FORC1(1), -5);
  }
}

// OLS on Klein's data: the exercise ends normally. The two periods after the
// sample hold copies of its last period, in the data and in the exogenous
// series; the disturbances are 0.
TEST_F(Driver, AnExerciseLeavesCopiesOfTheLastPeriodAfterTheSample) {
  klein::EstList L = list(1);
  const klein::SimFailures f = klein::SIMEVAL(L, R, gauslin, lin, klein::OLSEQ, fx.cells.WK);
  ASSERT_EQ(L.IER, 0);
  EXPECT_EQ(f.estimator, 0);
  EXPECT_FALSE(f.solver);
  for (int t : {col(1942), col(1943)}) {
    for (int k = 1; k <= 7; ++k) EXPECT_EQ(fx.XOBS(k, t), fx.XOBS(k, col(1941)));
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(fx.YHIS(i, t), fx.YHIS(i, col(1941)));
  }
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(fx.U(j), 0.0);
  EXPECT_EQ(count("Multipliers and reduced form variances computed"), 1);
  // Linear model: the static RMSE is the standard error of a one-period
  // forecast, both sqrt of diag(B^-1 SIGMA B^-1').
  for (int i = 1; i <= 7; ++i) EXPECT_NEAR(R.RMSES(i), R.RDFST1(i), 1e-9 * (1 + R.RMSES(i)));
}

// 3SLS on Klein's data gives investment and capital a small positive impact
// multiplier of taxes. Strict: one line, the call fails. Lenient: a line for
// each of them, and the work goes on.
TEST_F(Driver, ATaxMultiplierOfTheWrongSignFailsOnlyAStrictCall) {
  klein::EstList L = list(1);
  klein::INSTRUM(L, gauslin, lin);
  ASSERT_EQ(L.IER, 0);
  const char* taxes = "Multipl of Taxes not acceptable. Change model?";
  const char* done = "Multipliers and reduced form variances computed";
  for (int KSTOP : {1, 0}) {
    SCOPED_TRACE(KSTOP);
    fx.con.clear();
    klein::EstList M = list(KSTOP);
    klein::SIMEVAL(M, R, gauslin, lin, klein::THSLS, fx.cells.WK);
    EXPECT_GT(R.IMPMLT(2, 3), 0);
    EXPECT_GT(R.IMPMLT(6, 3), 0);
    EXPECT_EQ(count(taxes), KSTOP != 0 ? 1 : 2);
    EXPECT_EQ(count(done), KSTOP != 0 ? 0 : 1);
    if (KSTOP != 0) {
      EXPECT_EQ(M.IER, 1);
    }
  }
}

}  // namespace
