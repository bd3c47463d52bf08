// Equation-by-equation OLS on derivative regressors, the residual covariance
// and the common pieces of the estimators, checked on Klein's data against the
// published estimates and against least squares of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "klein_fixture.hpp"
#include "tests/support/support.hpp"
#include "programs/klein1/estimation.hpp"
#include "programs/klein1/model.hpp"
#include "programs/klein1/ols.hpp"
#include "programs/klein1/solvers.hpp"

namespace {

using kleintest::col;
using kleintest::KleinFixture;
using kleintest::kKlein;
using kvtest::Real;

// Least squares of the test's own (Householder QR in long double).
std::vector<Real> leastSquares(const std::vector<std::vector<Real>>& X, const std::vector<Real>& y) {
  return kvtest::leastSquares(X, y).b;
}

struct Equation {
  const char* name;
  int first;                      // first slot
  double published[4];            // OLS on 1921-1941 (Klein's data)
  std::function<Real(int)> y;     // dependent variable of year index r
  std::function<std::vector<Real>(int)> x;  // regressors of year index r (lags: r - 1)
};

std::vector<Equation> kleinEquations() {
  auto W = [](int r) { return static_cast<Real>(kKlein[r].Wp) + kKlein[r].Wg; };
  return {
      {"consumption", 1, {16.237, 0.193, 0.090, 0.796}, [](int r) { return kKlein[r].C; },
       [W](int r) {
         return std::vector<Real>{1, kKlein[r].P, kKlein[r - 1].P, W(r)};
       }},
      {"investment", 9, {10.126, 0.480, 0.333, -0.112}, [](int r) { return kKlein[r].I; },
       [](int r) {
         return std::vector<Real>{1, kKlein[r].P, kKlein[r - 1].P, kKlein[r - 1].K};
       }},
      {"private wages", 17, {1.497, 0.439, 0.146, 0.130}, [](int r) { return kKlein[r].Wp; },
       [](int r) {
         return std::vector<Real>{1, kKlein[r].X, kKlein[r - 1].X, kKlein[r].A};
       }},
  };
}

class OlsOnKleinData : public ::testing::Test {
 protected:
  KleinFixture fx;
  klein::KleinLin lin;
  klein::Gauslin gauslin{fx.blocks, fx.con.io};
};

TEST_F(OlsOnKleinData, GivesTheTextbookEstimatesAndAgreesWithAnIndependentFit) {
  klein::EstList L = fx.list(col(1921), col(1941));
  klein::ESTCOV(L, gauslin, lin, klein::OLSEQ, fx.cells.WK);
  ASSERT_EQ(L.IER, 0);
  EXPECT_TRUE(fx.con.lines().empty());
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(fx.cells.IEQ(i), i);

  for (const Equation& eq : kleinEquations()) {
    SCOPED_TRACE(eq.name);
    std::vector<std::vector<Real>> X;
    std::vector<Real> y;
    for (int r = 1; r <= 21; ++r) {
      X.push_back(eq.x(r));
      y.push_back(eq.y(r));
    }
    const std::vector<Real> b = leastSquares(X, y);
    Real rss = 0;
    for (size_t t = 0; t < y.size(); ++t) {
      Real fit = 0;
      for (int k = 0; k < 4; ++k) fit += b[k] * X[t][k];
      rss += (y[t] - fit) * (y[t] - fit);
    }
    for (int k = 0; k < 4; ++k) {
      const double est = fx.cells.A(eq.first + k);
      EXPECT_NEAR(est, eq.published[k], 0.0005) << "slot " << eq.first + k;
      EXPECT_NEAR(est, static_cast<double>(b[k]), 1e-9 * (1 + std::abs(est)));
    }
    for (int k = 4; k < 8; ++k) EXPECT_EQ(fx.cells.A(eq.first + k), 0.0);
    // The residual variance divides by the number of periods, 21.
    const int e = (eq.first - 1) / 8 + 1;
    EXPECT_NEAR(fx.SIGMA(e, e), static_cast<double>(rss / 21), 1e-9);
  }
  // The consumption slots 16.24, 0.193, 0.090, 0.796 to the printed digits.
  EXPECT_EQ(std::round(fx.cells.A(1) * 100) / 100, 16.24);
  EXPECT_EQ(std::round(fx.cells.A(2) * 1000) / 1000, 0.193);
  EXPECT_EQ(std::round(fx.cells.A(3) * 1000) / 1000, 0.090);
  EXPECT_EQ(std::round(fx.cells.A(4) * 1000) / 1000, 0.796);
  for (int k = 1; k <= 24; ++k) EXPECT_EQ(fx.AM(k), fx.cells.A(k));
}

TEST_F(OlsOnKleinData, LeavesCovariancesResidualsAndTheFirstEquationsRegressors) {
  fx.blocks.XREG(5, col(1930)) = 7.5;   // beyond NCOEU(1): left alone
  fx.blocks.XREG(1, col(1920)) = -3.0;  // outside the sample: left alone
  klein::EstList L = fx.list(col(1921), col(1941));
  klein::ESTCOV(L, gauslin, lin, klein::OLSEQ, fx.cells.WK);
  ASSERT_EQ(L.IER, 0);
  // XREG holds 1, P, P-1, W of every sample period.
  for (int t = col(1921); t <= col(1941); ++t) {
    const auto& r = kKlein[t - 1];
    EXPECT_NEAR(fx.blocks.XREG(1, t), 1, 1e-12);
    EXPECT_NEAR(fx.blocks.XREG(2, t), r.P, 1e-11);
    EXPECT_NEAR(fx.blocks.XREG(3, t), kKlein[t - 2].P, 1e-11);
    EXPECT_NEAR(fx.blocks.XREG(4, t), r.Wp + r.Wg, 1e-11);
  }
  EXPECT_EQ(fx.blocks.XREG(5, col(1930)), 7.5);
  EXPECT_EQ(fx.blocks.XREG(1, col(1920)), -3.0);
  // VC: the inverse cross products of each block, zero between the blocks.
  for (int i = 1; i <= 12; ++i)
    for (int j = 1; j <= 12; ++j) {
      if ((i - 1) / 4 != (j - 1) / 4) {
        EXPECT_EQ(fx.VC(i, j), 0.0);
      }
    }
  // The residuals are the data minus the fitted equation, so they sum to zero.
  for (int e = 1; e <= 3; ++e) {
    double s = 0;
    for (int t = col(1921); t <= col(1941); ++t) s += fx.URES(e, t);
    EXPECT_NEAR(s, 0, 1e-9);
  }
  EXPECT_EQ(fx.SIGMA(1, 2), fx.SIGMA(2, 1));
}

TEST_F(OlsOnKleinData, EstimatesTheLogLinearConsumptionEquationOnTheLogOfC) {
  // With the log form the consumption disturbance moves position 8, so the
  // search makes ln C the dependent variable of the first equation.
  klein::KleinLn ln{fx.blocks, fx.con.io};
  klein::EstList L = fx.list(col(1921), col(1941));
  klein::ESTCOV(L, gauslin, ln, klein::OLSEQ, fx.cells.WK);
  ASSERT_EQ(L.IER, 0);
  EXPECT_EQ(fx.cells.IEQ(1), 8);
  std::vector<std::vector<Real>> X;
  std::vector<Real> y;
  for (int r = 1; r <= 21; ++r) {
    auto W = [](int q) { return static_cast<Real>(kKlein[q].Wp) + kKlein[q].Wg; };
    X.push_back({1, std::log(static_cast<Real>(kKlein[r].P)),
                 std::log(static_cast<Real>(kKlein[r - 1].P)), std::log(W(r))});
    y.push_back(std::log(static_cast<Real>(kKlein[r].C)));
  }
  const std::vector<Real> b = leastSquares(X, y);
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(fx.cells.A(1 + k), static_cast<double>(b[k]), 1e-8);
}

TEST(OlsFailures, ReachTheCallerAndLeaveResidualsAlone) {
  struct Case {
    const char* what;
    std::function<void(KleinFixture&)> arrange;
    std::vector<std::string> console;
  };
  const std::vector<Case> cases = {
      {"an equation without regressors",
       [](KleinFixture& f) { f.setA0({1, 2, 3, 4, 9, 10, 11, 12}); }, {" MATRIX IS SINGULAR"}},
      {"a regressor that is zero throughout",
       [](KleinFixture& f) {
         for (int t = 1; t <= f.NOBS; ++t) f.XOBS(4, t) = 0;  // A of the wage equation
       },
       {" MATRIX IS SINGULAR"}},
      {"a disturbance that moves nothing", [](KleinFixture& f) { f.URES(2, col(1921)) = -0.01; },
       {" EQUATION WITH DISTURBANCE U(  2) DOES NOT APPEAR IN THE MODEL;",
        " EXECUTION TERMINATES"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KleinFixture fx;
    klein::KleinLin lin;
    klein::Gauslin gauslin{fx.blocks, fx.con.io};
    fx.URES(1, col(1925)) = 42;
    fx.SIGMA(1, 1) = 42;
    c.arrange(fx);
    klein::EstList L = fx.list(col(1921), col(1941));
    klein::ESTCOV(L, gauslin, lin, klein::OLSEQ, fx.cells.WK);
    EXPECT_EQ(L.IER, 1);
    EXPECT_EQ(fx.con.lines(), c.console);
    EXPECT_EQ(fx.URES(1, col(1925)), 42);
    EXPECT_EQ(fx.SIGMA(1, 1), 42);
  }
}

TEST_F(OlsOnKleinData, ALogOfANonPositiveValueFailsTheEstimate) {
  klein::KleinLn ln{fx.blocks, fx.con.io};
  fx.YHIS(5, col(1930)) = 0;  // P = 0
  klein::EstList L = fx.list(col(1921), col(1941));
  klein::OLSEQ(L, gauslin, ln, fx.cells.WK);
  EXPECT_EQ(L.IER, 1);
}

TEST(ResidualCovariance, OfOnePeriodIsTheOuterProductOfItsResiduals) {
  KleinFixture fx;
  klein::KleinLin lin;
  for (int k = 1; k <= 24; ++k) fx.cells.A(k) = 0.1 * k;
  for (int j = 1; j <= 3; ++j) fx.cells.IEQ(j) = j;
  fx.U(2) = 0.75;  // the residuals are taken with the disturbances as they stand
  klein::EstList L = fx.list(col(1930), col(1930));
  klein::RESSIG(L, lin);
  double F[8];
  int ier = 0;
  lin(fx.YHIS.col(col(1930)), fx.XOBS.data(), 7, fx.NOBS, col(1930), fx.YHIS.data(), 8,
      fx.U.data(), fx.cells.A.data(), F, ier, 3, 24);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(fx.URES(j, col(1930)), fx.YHIS(j, col(1930)) - F[j - 1]);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      EXPECT_EQ(fx.SIGMA(i, j), fx.URES(i, col(1930)) * fx.URES(j, col(1930)));
}

TEST(DerivativeRegressors, StepEachSlotByHalfOrHalfItsValueAndDivideByTheStoredStep) {
  KleinFixture fx;
  // A model whose equation i returns the sum of its eight slots squared-free:
  // F(i) = sum of slot values, so each derivative is 1 whatever the step; the
  // recorded slot values show the steps.
  std::vector<std::vector<double>> seen;
  auto model = [&](const double*, const double*, int, int, int, const double*, int,
                   const double*, const double* AM, double* YOUT, int&, int, int) {
    seen.emplace_back(AM, AM + 24);
    for (int i = 0; i < 3; ++i) {
      double s = 0;
      for (int m = 0; m < 8; ++m) s = s + AM[i * 8 + m] * (m + 1);
      YOUT[i] = s;
    }
    for (int i = 3; i < 8; ++i) YOUT[i] = 0;
  };
  fx.NCOEQ(1) = 8, fx.NCOEQ(2) = 8, fx.NCOEQ(3) = 2;
  fx.setA0({1, 2, 3, 9, 17, 18});
  for (int k = 1; k <= 24; ++k) fx.cells.A(k) = 0;
  fx.cells.A(1) = -2, fx.cells.A(2) = 0.3, fx.cells.A(3) = 0.5, fx.cells.A(9) = 4,
  fx.cells.A(17) = 1, fx.cells.A(18) = -0.25;
  for (int j = 1; j <= 3; ++j) fx.cells.IEQ(j) = j;
  klein::EstList L = fx.list(col(1925), col(1925));
  const int t = col(1925);
  double base[8];
  int ier = 0;
  model(nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr, fx.cells.A.data(), base, ier, 0, 0);
  seen.clear();
  for (int i = 1; i <= 8; ++i) fx.FT(i, t) = base[i - 1];
  double DX[24];
  ASSERT_TRUE(klein::derivativeRegressors(L, model, fx.YHIS, t, DX));
  ASSERT_EQ(seen.size(), 8u);  // one evaluation per slot number
  // Round 1 moves slot 1 of every equation: -2 by -1, 4 by 2, 1 by 0.5.
  EXPECT_EQ(seen[0][0], -3.0);
  EXPECT_EQ(seen[0][8], 6.0);
  EXPECT_EQ(seen[0][16], 1.5);
  // Round 2: 0.3 by 0.5, a restricted 0 by 0.5, -0.25 by 0.5.
  EXPECT_EQ(seen[1][1], 0.8);
  EXPECT_EQ(seen[1][9], 0.5);
  EXPECT_EQ(seen[1][17], 0.25);
  // Round 3: 0.5 by 0.25; equation 3 has only two slots and takes no part.
  EXPECT_EQ(seen[2][2], 0.75);
  EXPECT_EQ(seen[2][18], 0.0);
  // Packed: the unrestricted slots 1, 2, 3, 9, 17, 18 in that order.
  const double expected[6] = {1, 2, 3, 1, 1, 2};
  for (int p = 0; p < 6; ++p) EXPECT_NEAR(DX[p], expected[p], 1e-12) << p;
  // Every slot is back at its value.
  EXPECT_EQ(fx.cells.A(1), -2.0);
  EXPECT_EQ(fx.cells.A(3), 0.5);
}

TEST(PackedVector, PackingAndExpansionAreInverse) {
  kv::Vec<double> A0(8), A(8);
  const double a0[8] = {1, 0, 2, 0, 0, 3, 4, 0};
  for (int k = 1; k <= 8; ++k) A0(k) = a0[k - 1], A(k) = 10 * k;
  klein::packInPlace(A.data(), A0, 8);
  EXPECT_EQ(A(1), 10.0);
  EXPECT_EQ(A(2), 30.0);
  EXPECT_EQ(A(3), 60.0);
  EXPECT_EQ(A(4), 70.0);
  klein::expandInPlace(A, A0, 8, 4);
  const double back[8] = {10, 0, 30, 0, 0, 60, 70, 0};
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(A(k), back[k - 1]);
}

}  // namespace
