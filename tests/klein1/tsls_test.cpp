// Instruments, two-stage and three-stage least squares, checked on Klein's
// data against the published estimates and the test's own estimators, on an
// ill-conditioned variant, and on the paths by which they fail.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "klein_fixture.hpp"
#include "programs/klein1/estimation.hpp"
#include "programs/klein1/model.hpp"
#include "programs/klein1/ols.hpp"
#include "programs/klein1/solvers.hpp"
#include "programs/klein1/tsls.hpp"
#include "system_oracle.hpp"

namespace {

using kleintest::col;
using kleintest::KleinFixture;
using kleintest::Real;
using kleintest::SystemOracle;

// Round starting coefficients of the pure Klein-I model (the estimators start
// from them; INSTRUM solves the model with them).
void roundStart(KleinFixture& fx) {
  const std::vector<std::pair<int, double>> a0 = {
      {1, 16}, {2, 0.2}, {3, 0.1}, {4, 0.8}, {9, 10}, {10, 0.5}, {11, 0.3}, {12, -0.1},
      {17, 1.5}, {18, 0.4}, {19, 0.15}, {20, 0.13}};
  for (auto [k, v] : a0) fx.A0(k) = v;
}

struct Tools {
  klein::KleinLin lin;
  klein::Gauslin gauslin;
  explicit Tools(KleinFixture& fx) : gauslin{fx.blocks, fx.con.io} {}
};

// The estimates of slots first..first+3 to `decimals`.
double rounded(double v, int decimals) {
  const double s = std::pow(10.0, decimals);
  return std::round(v * s) / s;
}

TEST(Instruments, OfThePureKleinModelAreItsExogenousVariablesAndThreeLags) {
  KleinFixture fx;
  roundStart(fx);
  Tools tl(fx);
  const kv::Matrix xobs = fx.XOBS, yobs = fx.YOBS;
  fx.cells.A(7) = 99;  // INSTRUM starts from A0
  klein::EstList L = fx.list(col(1921), col(1941));
  klein::INSTRUM(L, tl.gauslin, tl.lin);
  ASSERT_EQ(L.IER, 0);
  // 1, Wg, T, A, G (F and Sc appear nowhere); X-1, P-1, K-1.
  ASSERT_EQ(L.NIEXO, 5);
  for (int m = 1; m <= 5; ++m) EXPECT_EQ(L.IEXO(m), m);
  ASSERT_EQ(L.NILAG, 3);
  EXPECT_EQ(L.ILAG(1), 4);
  EXPECT_EQ(L.ILAG(2), 5);
  EXPECT_EQ(L.ILAG(3), 6);
  EXPECT_EQ(L.NINSTR, 8);
  for (int t = col(1921); t <= col(1941); ++t) {
    for (int m = 1; m <= 5; ++m) EXPECT_EQ(fx.cells.Z(m, t), fx.XOBS(m, t));
    for (int m = 1; m <= 3; ++m) EXPECT_EQ(fx.cells.Z(5 + m, t), fx.YHIS(3 + m, t - 1));
  }
  for (int k = 1; k <= 24; ++k) {
    EXPECT_EQ(fx.cells.A(k), fx.A0(k));
    EXPECT_EQ(fx.AM(k), fx.A0(k));
  }
  // The data are back bit for bit.
  EXPECT_EQ(0, std::memcmp(xobs.data(), fx.XOBS.data(), sizeof(double) * 7 * fx.NOBS));
  EXPECT_EQ(0, std::memcmp(yobs.data(), fx.YOBS.data(), sizeof(double) * 8 * fx.NOBS));
  EXPECT_TRUE(fx.con.lines().empty());
}

TEST(Instruments, AValueAtTheFixedPointOfTheStepIsStillFound) {
  // Half the value plus 0.1 maps 0.2 onto itself; such a value is moved by
  // +0.1, and one near 0.2 as well.
  const std::vector<std::pair<double, double>> moves = {
      {1, 0.6}, {0.2, 0.30000000000000004}, {0.21, 0.31}, {0.19, 0.29},
      {0.23, 0.215}, {0, 0.1}, {-10, -4.9}};
  for (auto [v, p] : moves) EXPECT_DOUBLE_EQ(klein::perturbedValue(v), p) << v;
  EXPECT_NE(klein::perturbedValue(0.2), 0.2);

  KleinFixture fx;
  roundStart(fx);
  Tools tl(fx);
  fx.XOBS(2, col(1921)) = 0.2;   // Wg
  fx.YOBS(6, col(1920)) = 0.2;   // K-1 as the solver reads it
  fx.XOBS(4, col(1921)) = 0.21;  // A
  klein::EstList L = fx.list(col(1921), col(1941));
  klein::INSTRUM(L, tl.gauslin, tl.lin);
  ASSERT_EQ(L.IER, 0);
  EXPECT_EQ(L.NIEXO, 5);
  EXPECT_EQ(L.NILAG, 3);
  EXPECT_EQ(fx.XOBS(2, col(1921)), 0.2);
  EXPECT_EQ(fx.YOBS(6, col(1920)), 0.2);
}

TEST(Instruments, ASolutionThatFailsLeavesNoInstruments) {
  KleinFixture fx;
  roundStart(fx);
  Tools tl(fx);
  // a2 + a10 = 1 with a18 = 0 makes B singular.
  fx.A0(2) = 0.6, fx.A0(10) = 0.4, fx.A0(18) = 0, fx.A0(4) = 0.8;
  fx.setA0({1, 2, 3, 4, 9, 10, 11, 12, 17, 19, 20});
  fx.A0(1) = 16, fx.A0(2) = 0.6, fx.A0(3) = 0.1, fx.A0(4) = 0.8, fx.A0(9) = 10, fx.A0(10) = 0.4,
  fx.A0(11) = 0.3, fx.A0(12) = -0.1, fx.A0(17) = 1.5, fx.A0(19) = 0.15, fx.A0(20) = 0.13;
  fx.cells.NINSTR = 8, fx.cells.NIEXO = 5, fx.cells.NILAG = 3;
  klein::EstList L = fx.list(col(1921), col(1941));
  klein::INSTRUM(L, tl.gauslin, tl.lin);
  EXPECT_EQ(L.IER, 1);
  EXPECT_EQ(L.NINSTR, 0);
  EXPECT_EQ(L.NIEXO, 0);
  EXPECT_EQ(L.NILAG, 0);
  // The solver's own line; a 2SLS estimate after it fails without a line.
  ASSERT_EQ(fx.con.lines().size(), 1u);
  fx.con.clear();
  L.IER = 0;
  klein::TSLS(L, tl.gauslin, tl.lin, fx.cells.WK);
  EXPECT_EQ(L.IER, 1);
  EXPECT_TRUE(fx.con.lines().empty());
}

class KleinSystem : public ::testing::Test {
 protected:
  KleinSystem() : tl(fx), oracle(fx, kleintest::kleinI(), col(1921), col(1941)) {
    roundStart(fx);
    oracle.project(kleintest::kleinInstruments());
  }
  klein::EstList list() { return fx.list(col(1921), col(1941)); }
  void instruments(klein::EstList& L) {
    klein::INSTRUM(L, tl.gauslin, tl.lin);
    ASSERT_EQ(L.IER, 0);
  }
  // The packed estimates of equation e (1..3) as slots.
  double slot(int e, int k) { return fx.cells.A((e - 1) * 8 + k); }

  KleinFixture fx;
  Tools tl;
  SystemOracle oracle;
};

TEST_F(KleinSystem, TwoStageLeastSquaresGivesTheTextbookEstimates) {
  klein::EstList L = list();
  instruments(L);
  fx.blocks.XREG(1, col(1930)) = 7;
  klein::ESTCOV(L, tl.gauslin, tl.lin, klein::TSLS, fx.cells.WK);
  ASSERT_EQ(L.IER, 0);
  EXPECT_TRUE(fx.con.lines().empty());
  EXPECT_EQ(fx.blocks.XREG(1, col(1930)), 7);  // only OLS fills it
  // Consumption 16.55, 0.017, 0.216, 0.810.
  EXPECT_EQ(rounded(slot(1, 1), 2), 16.55);
  EXPECT_EQ(rounded(slot(1, 2), 3), 0.017);
  EXPECT_EQ(rounded(slot(1, 3), 3), 0.216);
  EXPECT_EQ(rounded(slot(1, 4), 3), 0.810);
  // All three equations agree with the test's own 2SLS.
  const auto b = oracle.twoSls();
  for (int e = 1; e <= 3; ++e)
    for (int k = 1; k <= 4; ++k) {
      const double est = slot(e, k);
      EXPECT_NEAR(est, static_cast<double>(b[e - 1][k - 1]), 1e-10 * (1 + std::abs(est)))
          << "equation " << e << " coefficient " << k;
      EXPECT_EQ(slot(e, k + 4), 0.0);
    }
  for (int k = 1; k <= 24; ++k) EXPECT_EQ(fx.AM(k), fx.cells.A(k));
  // Investment 20.28, 0.150, 0.616, -0.158; private wages 1.50, 0.439, 0.147, 0.130.
  const double published[2][4] = {{20.28, 0.150, 0.616, -0.158}, {1.50, 0.439, 0.147, 0.130}};
  for (int e = 2; e <= 3; ++e)
    for (int k = 1; k <= 4; ++k)
      EXPECT_EQ(rounded(slot(e, k), k == 1 ? 2 : 3), published[e - 2][k - 1]) << e << "," << k;

  // VC: the inverse cross products of each equation's projected regressors.
  for (int e = 1; e <= 3; ++e) {
    const auto x = oracle.design(oracle.equations()[e - 1], true);
    for (int i = 1; i <= 4; ++i)
      for (int j = 1; j <= 4; ++j) {
        Real p = 0;  // (VC block * X'X)(i, j)
        for (int k = 1; k <= 4; ++k) {
          Real xx = 0;
          for (const auto& row : x) xx += row[k - 1] * row[j - 1];
          p += fx.VC((e - 1) * 4 + i, (e - 1) * 4 + k) * xx;
        }
        EXPECT_NEAR(static_cast<double>(p), i == j ? 1.0 : 0.0, 1e-9);
      }
  }
  for (int i = 1; i <= 24; ++i)
    for (int j = 1; j <= 24; ++j)
      if ((i - 1) / 4 != (j - 1) / 4 || i > 12 || j > 12) {
        EXPECT_EQ(fx.VC(i, j), 0.0);
      }
  // The residual covariance of the estimates divides by n = 21.
  const auto S = oracle.covariance(b);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      EXPECT_NEAR(fx.SIGMA(i, j), static_cast<double>(S[i - 1][j - 1]), 1e-9);
}

TEST_F(KleinSystem, ThreeStageLeastSquaresGivesTheTextbookEstimatesAndBothCovariances) {
  fx.cells.WINV.fill(-7);
  klein::EstList L = list();
  instruments(L);
  klein::ESTCOV(L, tl.gauslin, tl.lin, klein::THSLS, fx.cells.WK);
  ASSERT_EQ(L.IER, 0);
  EXPECT_TRUE(fx.con.lines().empty());
  for (int k = 1; k <= 24; ++k) EXPECT_EQ(fx.cells.WINV(k), -7);  // the caller's WINV
  // Consumption 16.44, 0.125, 0.163, 0.790 with the covariance divided by n.
  EXPECT_EQ(rounded(slot(1, 1), 2), 16.44);
  EXPECT_EQ(rounded(slot(1, 2), 3), 0.125);
  EXPECT_EQ(rounded(slot(1, 3), 3), 0.163);
  EXPECT_EQ(rounded(slot(1, 4), 3), 0.790);
  // Investment 28.18, -0.013, 0.756, -0.195; private wages 1.80, 0.400, 0.181, 0.150.
  const double published[2][4] = {{28.18, -0.013, 0.756, -0.195}, {1.80, 0.400, 0.181, 0.150}};
  for (int e = 2; e <= 3; ++e)
    for (int k = 1; k <= 4; ++k)
      EXPECT_EQ(rounded(slot(e, k), k == 1 ? 2 : 3), published[e - 2][k - 1]) << e << "," << k;
  const auto b = kleintest::byEquation(oracle.threeSls(), oracle.equations());
  for (int e = 1; e <= 3; ++e)
    for (int k = 1; k <= 4; ++k)
      EXPECT_NEAR(slot(e, k), static_cast<double>(b[e - 1][k - 1]),
                  1e-10 * (1 + std::abs(slot(e, k))))
          << "equation " << e << " coefficient " << k;

  // VC inverts the system matrix built with the 2SLS covariance, WK the one
  // built with the 3SLS covariance; both are zero outside their 12 x 12 block.
  const auto S2 = oracle.covariance(oracle.twoSls());
  const auto S3 = oracle.covariance(b);
  const std::pair<const kv::Matrix*, kvtest::RealMatrix> cases[2] = {
      {&fx.VC, oracle.systemMatrix(S2)}, {&fx.cells.WK, oracle.systemMatrix(S3)}};
  for (const auto& [V, M] : cases)
    for (int i = 1; i <= 24; ++i)
      for (int j = 1; j <= 24; ++j) {
        if (i > 12 || j > 12) {
          EXPECT_EQ((*V)(i, j), 0.0);
          continue;
        }
        Real p = 0;
        for (int k = 1; k <= 12; ++k) p += (*V)(i, k) * M[k - 1][j - 1];
        EXPECT_NEAR(static_cast<double>(p), i == j ? 1.0 : 0.0, 1e-8) << i << "," << j;
      }
  // The residuals and their covariance are those of the 3SLS estimates.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      EXPECT_NEAR(fx.SIGMA(i, j), static_cast<double>(S3[i - 1][j - 1]), 1e-9);
}

TEST_F(KleinSystem, ThreeStageLeavesTheInverseCovarianceForTheCallersResiduals) {
  klein::EstList L = list();
  instruments(L);
  L.IER = 0;
  klein::THSLS(L, tl.gauslin, tl.lin, fx.cells.WK);
  ASSERT_EQ(L.IER, 0);
  const kv::Matrix inverse = fx.SIGMA;
  klein::RESSIG(L, tl.lin);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      double p = 0;
      for (int k = 1; k <= 3; ++k) p += inverse(i, k) * fx.SIGMA(k, j);
      EXPECT_NEAR(p, i == j ? 1 : 0, 1e-12);
    }
}

}  // namespace

namespace {

// An ill-conditioned variant: investment also on A and on an F that is within
// 1e-3 of a straight line in A, so that the 3SLS system matrix has a
// condition number (1-norm) near 2.5e12. The normal equations solved through
// their inverse miss the independent solution here by up to 1.5e-8 of a
// coefficient's size; the factored solve stays within 1e-10.
TEST(IllConditionedVariant, EstimatesAgreeWithAnIndependentSolution) {
  KleinFixture fx;
  fx.setA0({1, 2, 3, 4, 9, 10, 11, 12, 13, 15, 17, 18, 19, 20});
  const std::vector<std::pair<int, double>> a0 = {
      {1, 16},  {2, 0.2}, {3, 0.1},  {4, 0.8},   {9, 10},    {10, 0.5},  {11, 0.3},
      {12, -0.1}, {13, 0.5}, {15, 0.5}, {17, 1.5}, {18, 0.4}, {19, 0.15}, {20, 0.13}};
  for (auto [k, v] : a0) fx.A0(k) = v;
  for (int t = 1; t <= fx.NOBS; ++t)
    fx.XOBS(6, t) = 7.2 + 0.2 * fx.XOBS(4, t) + 1e-3 * (((t * 7) % 5) - 2);
  using kleintest::Lag;
  using kleintest::X;
  using kleintest::Y;
  const std::vector<kleintest::Eq> eqs = {{1, {X(1), Y(5), Lag(5), Y(7)}},
                                          {2, {X(1), Y(5), Lag(5), Lag(6), X(4), X(6)}},
                                          {3, {X(1), Y(4), Lag(4), X(4)}}};
  SystemOracle oracle(fx, eqs, col(1921), col(1941));
  oracle.project({X(1), X(2), X(3), X(4), X(5), X(6), Lag(4), Lag(5), Lag(6)});
  Tools tl(fx);
  klein::EstList L = fx.list(col(1921), col(1941));
  klein::INSTRUM(L, tl.gauslin, tl.lin);
  ASSERT_EQ(L.IER, 0);
  ASSERT_EQ(L.NINSTR, 9);  // F is an instrument now

  struct Case {
    const char* name;
    klein::Estim estim;
    std::vector<std::vector<Real>> expected;
  };
  const Case cases[] = {{"OLS", klein::OLSEQ, oracle.ols()},
                        {"2SLS", klein::TSLS, oracle.twoSls()},
                        {"3SLS", klein::THSLS, kleintest::byEquation(oracle.threeSls(), eqs)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    klein::ESTCOV(L, tl.gauslin, tl.lin, c.estim, fx.cells.WK);
    ASSERT_EQ(L.IER, 0);
    for (int e = 1; e <= 3; ++e) {
      int m = 0;
      for (int k = 1; k <= 8; ++k) {
        const int slot = (e - 1) * 8 + k;
        if (fx.A0(slot) == 0) continue;
        const double b = static_cast<double>(c.expected[e - 1][m++]);
        EXPECT_NEAR(fx.cells.A(slot), b, 1e-10 * (1 + std::abs(b))) << "slot " << slot;
      }
    }
  }
}

// A model whose wage equation is the investment equation over its own slots,
// for data whose wage series is the investment series: the two equations get
// the same estimates and residuals, and so a singular residual covariance.
struct TwinEquations {
  klein::KleinLin lin;
  void operator()(const double* YT, const double* XOBS, int NEXO, int NOBS, int IT,
                  const double* YLAG, int NEND, const double* U, const double* AM, double* YOUT,
                  int& IER, int NSTOC, int NA) const {
    lin(YT, XOBS, NEXO, NOBS, IT, YLAG, NEND, U, AM, YOUT, IER, NSTOC, NA);
    const double* lag = YLAG + static_cast<long>(IT - 2) * NEND;
    YOUT[2] = AM[16] * XOBS[static_cast<long>(IT - 1) * NEXO] + AM[17] * YT[4] + AM[18] * lag[4] +
              AM[19] * lag[5] + U[2];
  }
};

TEST(SystemFailures, ReachTheCallerAsFailures) {
  struct Case {
    const char* what;
    std::function<void(KleinFixture&)> before;  // before INSTRUM
    std::function<void(KleinFixture&)> after;   // after INSTRUM
    std::vector<klein::Estim> estimators;
    std::vector<std::string> console;  // of each estimate
  };
  auto none = [](KleinFixture&) {};
  const std::vector<Case> cases = {
      {"no instruments", none, [](KleinFixture& f) { f.cells.NINSTR = 0; },
       {klein::TSLS, klein::THSLS}, {}},
      {"instruments that are combinations of each other",
       [](KleinFixture& f) {
         for (int t = 1; t <= f.NOBS; ++t) f.XOBS(2, t) = 2.5;  // Wg a multiple of the ones
       },
       none, {klein::TSLS, klein::THSLS}, {}},
      {"more instruments than periods", none, none, {klein::TSLS}, {}},
      {"an equation without regressors",
       [](KleinFixture& f) {
         f.setA0({1, 2, 3, 4, 9, 10, 11, 12});
         roundStart(f);
         for (int k = 17; k <= 24; ++k) f.A0(k) = 0;
       },
       none, {klein::TSLS, klein::THSLS}, {" MATRIX IS SINGULAR"}},
      {"a disturbance that moves nothing", none,
       [](KleinFixture& f) { f.URES(2, col(1921)) = -0.01; }, {klein::TSLS, klein::THSLS},
       {" EQUATION WITH DISTURBANCE U(  2) DOES NOT APPEAR IN THE MODEL;",
        " EXECUTION TERMINATES"}},
      {"a regressor that is not a number", none,
       [](KleinFixture& f) { f.YHIS(5, col(1930)) = std::nan(""); },  // P
       {klein::OLSEQ, klein::TSLS, klein::THSLS}, {" MATRIX IS SINGULAR"}},
      {"a dependent value that is not a number", none,
       [](KleinFixture& f) { f.YHIS(3, col(1941)) = std::nan(""); },  // Wp
       {klein::OLSEQ, klein::TSLS, klein::THSLS}, {}},
  };
  for (const Case& c : cases)
    for (size_t w = 0; w < c.estimators.size(); ++w) {
      SCOPED_TRACE(std::string(c.what) + ", estimator " + std::to_string(w));
      KleinFixture fx;
      roundStart(fx);
      Tools tl(fx);
      c.before(fx);
      const bool shortSample = std::string(c.what) == "more instruments than periods";
      klein::EstList L = shortSample ? fx.list(col(1930), col(1936)) : fx.list(col(1921), col(1941));
      klein::INSTRUM(L, tl.gauslin, tl.lin);
      ASSERT_EQ(L.IER, 0);
      c.after(fx);
      fx.con.clear();
      fx.SIGMA(1, 1) = 42;
      klein::ESTCOV(L, tl.gauslin, tl.lin, c.estimators[w], fx.cells.WK);
      EXPECT_EQ(L.IER, 1);
      EXPECT_EQ(fx.con.lines(), c.console);
      EXPECT_EQ(fx.SIGMA(1, 1), 42);  // the residuals are not the estimator's business
    }
}

TEST(SystemFailures, ASingularResidualCovarianceEndsThreeStageAfterTheTwoStageEstimates) {
  KleinFixture fx;
  roundStart(fx);
  Tools tl(fx);
  klein::EstList L = fx.list(col(1921), col(1941));
  klein::INSTRUM(L, tl.gauslin, tl.lin);
  ASSERT_EQ(L.IER, 0);
  // The wage equation becomes a twin of investment, on the investment data.
  for (int k = 17; k <= 20; ++k) fx.A0(k) = fx.A0(k - 8);
  for (int t = 1; t <= fx.NOBS; ++t) fx.YHIS(3, t) = fx.YHIS(2, t);
  TwinEquations twin;
  klein::ESTCOV(L, tl.gauslin, twin, klein::TSLS, fx.cells.WK);
  ASSERT_EQ(L.IER, 0);
  const kv::Vec<double> twoStage = fx.cells.A;
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(fx.cells.A(16 + k), fx.cells.A(8 + k));

  L.IER = 0;
  klein::THSLS(L, tl.gauslin, twin, fx.cells.WK);
  EXPECT_EQ(L.IER, 1);
  const std::vector<std::string> message = {"", "", " ***** MATRIX SIGMA IS SINGULAR.",
                                            "    0-TH STAGE ESTIMATE NOT PERFORMED", ""};
  EXPECT_EQ(fx.con.lines(), message);
  for (int k = 1; k <= 24; ++k) EXPECT_EQ(fx.cells.A(k), twoStage(k));
}

}  // namespace
