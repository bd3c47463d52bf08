// The nonlinear fits of the exponential consumption equation, without and
// with an AR(1) error, on Klein's data against a minimiser of the test's own
// (Gauss-Newton in long double with analytic derivatives), and the ways they
// fail.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "klein_fixture.hpp"
#include "programs/klein1/model.hpp"
#include "programs/klein1/nls.hpp"
#include "programs/klein1/ols.hpp"
#include "programs/klein1/solvers.hpp"
#include "tests/support/support.hpp"

namespace {

using kleintest::col;
using kleintest::KleinFixture;
using kvtest::Real;
using kvtest::RealMatrix;

// The consumption equation C(t) = exp(x(t)'b) [+ rho (C(t-1) - exp(x(t-1)'b))]
// on x = (1, ln P, ln P-1, ln W), fitted by the test's own Gauss-Newton.
class ExpConsumption {
 public:
  ExpConsumption(const KleinFixture& fx, int t1, int t2, bool ar)
      : fx_(fx), t1_(t1), t2_(t2), ar_(ar) {}

  std::vector<Real> x(int t) const {
    return {1, std::log(static_cast<Real>(fx_.YHIS(5, t))),
            std::log(static_cast<Real>(fx_.YHIS(5, t - 1))),
            std::log(static_cast<Real>(fx_.YHIS(7, t)))};
  }
  Real e(const std::vector<Real>& th, int t) const {
    Real z = 0;
    const auto xt = x(t);
    for (int k = 0; k < 4; ++k) z += th[k] * xt[k];
    return std::exp(z);
  }
  Real rho(const std::vector<Real>& th) const { return ar_ ? th[4] : 0; }
  // Residual r(t) and its gradient.
  Real residual(const std::vector<Real>& th, int t, std::vector<Real>* grad) const {
    const Real C = fx_.YHIS(1, t), C1 = fx_.YHIS(1, t - 1);
    const Real et = e(th, t), el = ar_ ? e(th, t - 1) : 0, p = rho(th);
    if (grad) {
      grad->assign(th.size(), 0);
      const auto xt = x(t), xl = ar_ ? x(t - 1) : xt;
      for (int k = 0; k < 4; ++k) (*grad)[k] = -(et * xt[k] - p * el * xl[k]);
      if (ar_) (*grad)[4] = -C1 + el;
    }
    return ar_ ? (C - p * C1) - (et - p * el) : C - et;
  }
  std::vector<Real> fit(std::vector<Real> th) const {
    for (int it = 0; it < 200; ++it) {
      RealMatrix J;
      std::vector<Real> r;
      for (int t = t1_; t <= t2_; ++t) {
        std::vector<Real> g;
        r.push_back(-residual(th, t, &g));
        J.push_back(g);
      }
      const auto d = kvtest::leastSquares(J, r).b;
      Real biggest = 0;
      for (size_t k = 0; k < th.size(); ++k) th[k] += d[k], biggest = std::max(biggest, std::fabs(d[k]));
      if (biggest < 1e-16L) break;
    }
    return th;
  }
  // The analytic Hessian of 0.5 n log(SSR/n), inverted.
  RealMatrix covariance(const std::vector<Real>& th) const {
    const size_t p = th.size();
    const int n = t2_ - t1_ + 1;
    Real ssr = 0;
    std::vector<Real> grad(p, 0);
    RealMatrix h(p, std::vector<Real>(p, 0));
    for (int t = t1_; t <= t2_; ++t) {
      std::vector<Real> g;
      const Real r = residual(th, t, &g);
      ssr += r * r;
      for (size_t i = 0; i < p; ++i) grad[i] += 2 * r * g[i];
      // Second derivatives of r.
      const auto xt = x(t), xl = ar_ ? x(t - 1) : xt;
      const Real et = e(th, t), el = ar_ ? e(th, t - 1) : 0, rh = rho(th);
      for (size_t i = 0; i < p; ++i)
        for (size_t j = 0; j < p; ++j) {
          Real d2 = 0;
          if (i < 4 && j < 4) d2 = -(et * xt[i] * xt[j] - rh * el * xl[i] * xl[j]);
          else if (i < 4 && j == 4) d2 = el * xl[i];
          else if (i == 4 && j < 4) d2 = el * xl[j];
          h[i][j] += 2 * (g[i] * g[j] + r * d2);
        }
    }
    for (size_t i = 0; i < p; ++i)
      for (size_t j = 0; j < p; ++j)
        h[i][j] = Real(n) / 2 * (h[i][j] / ssr - grad[i] * grad[j] / (ssr * ssr));
    return kvtest::inverse(h);
  }

 private:
  const KleinFixture& fx_;
  int t1_, t2_;
  bool ar_;
};

// The largest miss of the covariance VC against the exact one, each element
// in units of sqrt(V(i,i) V(j,j)).
double covarianceMiss(const kv::Matrix& VC, const RealMatrix& V) {
  double worst = 0;
  for (size_t i = 0; i < V.size(); ++i)
    for (size_t j = 0; j < V.size(); ++j) {
      const Real unit = std::sqrt(std::fabs(V[i][i] * V[j][j]));
      const double miss = static_cast<double>(std::fabs(VC(int(i) + 1, int(j) + 1) - V[i][j]) / unit);
      if (!(miss <= worst)) worst = miss;
    }
  return worst;
}
// The Newton iterations stop where the central-difference gradient, with
// steps of 1e-5 of each coefficient, vanishes: on Klein's data 9e-8
// (exponential) and 4e-7 (AR(1), rho) from the exact minimum, where the
// Gauss-Newton finish takes them.
constexpr double EXPTOL = 1e-10, ARTOL = 1e-10;
// The covariance: the exact Hessian, inverted in double precision (the
// logarithmic regressors are nearly collinear).
constexpr double COVTOL = 1e-7;

class NonlinearFits : public ::testing::Test {
 protected:
  NonlinearFits()
      : gauslin{fx.blocks, fx.con.io}, ln{fx.blocks, fx.con.io}, ex{fx.blocks, fx.con.io},
        ar{fx.blocks, fx.con.io} {
    const std::vector<std::pair<int, double>> a0 = {
        {1, 1}, {2, 0.2}, {3, 0.1}, {4, 0.8}, {9, 10}, {10, 0.5}, {11, 0.3}, {12, -0.1},
        {17, 1.5}, {18, 0.4}, {19, 0.15}, {20, 0.13}};
    for (auto [k, v] : a0) fx.A0(k) = v;
  }
  // The log-linear OLS exercise, which leaves its regressors in XREG and its
  // estimates in A.
  void logLinear() {
    klein::EstList L = fx.list(col(1921), col(1941));
    klein::ESTCOV(L, gauslin, ln, klein::OLSEQ, fx.cells.WK);
    ASSERT_EQ(L.IER, 0);
    logLinearA = fx.cells.A;
    fx.con.clear();
  }
 public:
  // Adds 1500 to the coefficient of ln P and takes 1500 ln P(t) off the
  // constant: the index of period t stays as it was.
  void steep(int t) {
    fx.cells.A(1) -= 1500 * std::log(fx.YHIS(5, t));
    fx.cells.A(2) += 1500;
  }

  KleinFixture fx;
  klein::Gauslin gauslin;
  klein::KleinLn ln;
  klein::KleinEx ex;
  klein::KleinAr ar;
  kv::Vec<double> logLinearA;
};

TEST_F(NonlinearFits, ExponentialFitAgreesWithAnIndependentMinimiser) {
  logLinear();
  klein::EstList L = fx.list(col(1921), col(1941));
  fx.VC(6, 6) = 42;  // outside the 4 x 4 block: left alone
  L.IER = 0;
  klein::NLSEXP(L, gauslin, ex, fx.cells.WK);
  ASSERT_EQ(L.IER, 0);
  EXPECT_EQ(fx.con.lines(), std::vector<std::string>{"Convergence of Nonlin-Least-Squares reached."});
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(fx.cells.IEQ(j), j);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(fx.U(j), 0.0);
  EXPECT_EQ(fx.VC(6, 6), 42);

  ExpConsumption own(fx, col(1921), col(1941), false);
  const auto b = own.fit({logLinearA(1), logLinearA(2), logLinearA(3), logLinearA(4)});
  for (int k = 1; k <= 4; ++k)
    EXPECT_NEAR(fx.cells.A(k), static_cast<double>(b[k - 1]), EXPTOL) << k;
  EXPECT_LT(covarianceMiss(fx.VC, own.covariance(b)), COVTOL);
  // The other equations keep what they held; restricted slots are 0.
  for (int k = 5; k <= 24; ++k)
    EXPECT_EQ(fx.cells.A(k), fx.A0(k) == 0 ? 0.0 : logLinearA(k)) << k;
  for (int k = 1; k <= 24; ++k) EXPECT_EQ(fx.AM(k), fx.cells.A(k));
}

TEST_F(NonlinearFits, ArFitAgreesWithAnIndependentMinimiserAndRefitsTheOtherEquations) {
  logLinear();
  const kv::Matrix xreg = fx.blocks.XREG;
  fx.blocks.RHO = -3;
  klein::EstList L = fx.list(col(1922), col(1941));  // one period after the sample start
  L.IER = 0;
  klein::NLSAR(L, gauslin, ar, fx.cells.WK);
  ASSERT_EQ(L.IER, 0);
  EXPECT_EQ(fx.con.lines(),
            std::vector<std::string>{"Convergence of Non-Lin-AR(1)-Least-Squares reached."});

  ExpConsumption own(fx, col(1922), col(1941), true);
  const auto th =
      own.fit({logLinearA(1), logLinearA(2), logLinearA(3), logLinearA(4), 0.5L});
  for (int k = 1; k <= 4; ++k)
    EXPECT_NEAR(fx.cells.A(k), static_cast<double>(th[k - 1]), ARTOL) << k;
  EXPECT_NEAR(fx.blocks.RHO, static_cast<double>(th[4]), ARTOL);
  EXPECT_LT(covarianceMiss(fx.VC, own.covariance(th)), COVTOL);

  // Investment and private wages: least squares over 1922-1941.
  using kleintest::kKlein;
  const std::function<std::vector<Real>(int)> regressors[2] = {
      [](int r) { return std::vector<Real>{1, kKlein[r].P, kKlein[r - 1].P, kKlein[r - 1].K}; },
      [](int r) { return std::vector<Real>{1, kKlein[r].X, kKlein[r - 1].X, kKlein[r].A}; }};
  const std::function<Real(int)> dependent[2] = {[](int r) { return kKlein[r].I; },
                                                 [](int r) { return kKlein[r].Wp; }};
  for (int e = 0; e < 2; ++e) {
    RealMatrix X;
    std::vector<Real> y;
    for (int r = 2; r <= 21; ++r) X.push_back(regressors[e](r)), y.push_back(dependent[e](r));
    const auto b = kvtest::leastSquares(X, y).b;
    for (int k = 1; k <= 4; ++k)
      EXPECT_NEAR(fx.cells.A(8 * (e + 1) + k), static_cast<double>(b[k - 1]), 1e-9) << e << k;
  }
  EXPECT_EQ(0, std::memcmp(xreg.data(), fx.blocks.XREG.data(), sizeof(double) * 24 * 161));
  for (int k = 1; k <= 24; ++k) EXPECT_EQ(fx.AM(k), fx.cells.A(k));
}

TEST_F(NonlinearFits, FailuresReachTheCallerAndNeverLookConverged) {
  logLinear();
  struct Case {
    const char* what;
    bool autoregressive;
    std::function<void(NonlinearFits&)> arrange;
    std::vector<std::string> console;  // empty: not checked
    int ier;                           // expected, or -1 for any non-zero
  };
  const std::vector<Case> cases = {
      // A start whose index is moderate in the first period and, through a
      // large coefficient on ln P, beyond what a double holds in later ones.
      {"an exponent beyond a double", false,
       [](NonlinearFits& t) { t.steep(col(1921)); },
       {"Non-lin. model; Newton-Raphson did not converge"}, 1},
      {"squared residuals beyond a double", true,
       [](NonlinearFits& t) { t.steep(col(1922)); },
       {"AR Non-lin. model; Newton-Raphson did not converge"}, 1},
      {"consumption that is not a number", false,
       [](NonlinearFits& t) { t.fx.YHIS(1, col(1935)) = std::nan(""); },
       {"Non-lin. model; Newton-Raphson did not converge"}, 1},
      {"consumption that no exponential fits", false,
       [](NonlinearFits& t) {
         for (int c = col(1921); c <= t.fx.NOBS; ++c) t.fx.YHIS(1, c) = -50;
       },
       {}, -1},
      {"a regressor that is zero throughout", false,
       [](NonlinearFits& t) {
         for (int c = 1; c <= 161; ++c) t.fx.blocks.XREG(2, c) = 0;
       },
       {}, 1000},
      {"a log of a non-positive value in the first period", false,
       [](NonlinearFits& t) { t.fx.YHIS(5, col(1921)) = 0; },
       {" ******WARNING: LOG OF .LE.0"}, 1},
      {"a singular equation in the AR model's least squares", true,
       [](NonlinearFits& t) {
         for (int c = 1; c <= t.fx.NOBS; ++c) t.fx.XOBS(4, c) = 0;  // A of the wage equation
       },
       {"Convergence of Non-Lin-AR(1)-Least-Squares reached.", " MATRIX IS SINGULAR"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.autoregressive ? " (AR)" : ""));
    const kv::Matrix y = fx.YHIS, x = fx.XOBS, xreg = fx.blocks.XREG;
    fx.cells.A = logLinearA;
    fx.blocks.RHO = -3;
    c.arrange(*this);
    fx.con.clear();
    klein::EstList L = fx.list(col(1921) + (c.autoregressive ? 1 : 0), col(1941));
    L.IER = 0;
    if (c.autoregressive)
      klein::NLSAR(L, gauslin, ar, fx.cells.WK);
    else
      klein::NLSEXP(L, gauslin, ex, fx.cells.WK);
    if (c.ier < 0) {
      EXPECT_NE(L.IER, 0);
    } else {
      EXPECT_EQ(L.IER, c.ier);
    }
    if (!c.console.empty()) {
      EXPECT_EQ(fx.con.lines(), c.console);
    }
    if (c.autoregressive) {
      EXPECT_EQ(fx.blocks.RHO, 0.5);
    }
    fx.YHIS = y, fx.XOBS = x, fx.blocks.XREG = xreg;
  }
}

TEST(NonlinearObjectives, SumTheSquaredResidualsOverTheSample) {
  KleinFixture fx;
  for (int t = 1; t <= 22; ++t) fx.blocks.XREG(1, t) = 1, fx.blocks.XREG(2, t) = 0.01 * t;
  const double b[3] = {std::log(50.0), 0.5, 0.25};
  double s = 0, l = 0;
  ASSERT_TRUE(klein::SSREXP(col(1930), col(1932), fx.YHIS, b, 2, fx.blocks.XREG, s));
  double want = 0;
  for (int t = col(1930); t <= col(1932); ++t) {
    const double r = fx.YHIS(1, t) - std::exp(b[0] + b[1] * 0.01 * t);
    want += r * r;
  }
  EXPECT_NEAR(s, want / 3, 1e-12);
  ASSERT_TRUE(klein::LLFEXP(col(1930), col(1932), fx.YHIS, b, 2, fx.blocks.XREG, l));
  EXPECT_NEAR(l, 1.5 * std::log(want / 3), 1e-12);
  // With rho = 0.25 the residual is quasi-differenced against the period before.
  ASSERT_TRUE(klein::SSRAR(col(1930), col(1932), fx.YHIS, fx.blocks.XREG, b, 3, s));
  want = 0;
  for (int t = col(1930); t <= col(1932); ++t) {
    const double r = (fx.YHIS(1, t) - 0.25 * fx.YHIS(1, t - 1)) -
                     (std::exp(b[0] + b[1] * 0.01 * t) - 0.25 * std::exp(b[0] + b[1] * 0.01 * (t - 1)));
    want += r * r;
  }
  EXPECT_NEAR(s, want / 3, 1e-12);
  ASSERT_TRUE(klein::LLFAR(col(1930), col(1932), fx.YHIS, fx.blocks.XREG, b, 3, l));
  EXPECT_NEAR(l, 1.5 * std::log(want / 3), 1e-12);
  // An index beyond 709.78 has no exponential: no value, never infinity.
  const double big[2] = {710, 0};
  EXPECT_FALSE(klein::SSREXP(col(1930), col(1932), fx.YHIS, big, 2, fx.blocks.XREG, s));
  EXPECT_FALSE(klein::LLFAR(col(1930), col(1932), fx.YHIS, fx.blocks.XREG, big, 2, l));
  // A perfect fit has no logarithm of its residual variance.
  for (int t = col(1930); t <= col(1932); ++t) fx.YHIS(1, t) = std::exp(0 + b[0] * 1 + b[1] * (0.01 * t));
  ASSERT_TRUE(klein::SSREXP(col(1930), col(1932), fx.YHIS, b, 2, fx.blocks.XREG, s));
  EXPECT_EQ(s, 0.0);
  EXPECT_FALSE(klein::LLFEXP(col(1930), col(1932), fx.YHIS, b, 2, fx.blocks.XREG, l));
}

}  // namespace
