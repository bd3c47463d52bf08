#include "frame/numols.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "frame/records.hpp"
#include "frame/solvers.hpp"

namespace {

using kv::Matrix;

// What the test evaluators saw.
struct Probe {
  std::vector<std::vector<double>> coefs;  // COEF(1..NCOEF) at each call
  const double* lagSeen = nullptr;
  int failAtCall = 0;  // set the error flag at this call (1-based), 0: never
} probe;

// Two linear equations: row 1 = c1*x1 + c2*x2 + c3*x3 + u1,
// row 2 = c4*x1 + c5*x2 + u2 (with NCOEF = 3 only the first).
void twoEquations(const double*, const double* X, int NEXO, int, int IT, const double* YLAG, int,
                  const double* USTOC, const double* COEF, double* YOUT, int& IERR, int NSTOC,
                  int NCOEF) {
  probe.coefs.emplace_back(COEF, COEF + NCOEF);
  probe.lagSeen = YLAG;
  if (static_cast<int>(probe.coefs.size()) == probe.failAtCall) IERR = 7;
  const double* x = X + static_cast<long>(IT - 1) * NEXO;
  YOUT[0] = COEF[0] * x[0] + COEF[1] * x[1] + COEF[2] * x[2] + USTOC[0];
  if (NSTOC > 1) YOUT[1] = COEF[3] * x[0] + COEF[4] * x[1] + USTOC[1];
}

// Ordinary least squares of y on the columns of x, by Gauss-Jordan elimination
// of the normal equations in long double: the coefficients and (X'X)^-1.
struct Ols {
  std::vector<long double> b;
  std::vector<std::vector<long double>> inv;
};
Ols ols(const std::vector<std::vector<double>>& x, const std::vector<double>& y) {
  const size_t k = x[0].size();
  std::vector<std::vector<long double>> a(k, std::vector<long double>(2 * k + 1, 0));
  for (size_t t = 0; t < x.size(); ++t)
    for (size_t i = 0; i < k; ++i) {
      for (size_t j = 0; j < k; ++j) a[i][j] += static_cast<long double>(x[t][i]) * x[t][j];
      a[i][2 * k] += static_cast<long double>(x[t][i]) * y[t];
    }
  for (size_t i = 0; i < k; ++i) a[i][k + i] = 1;
  for (size_t c = 0; c < k; ++c) {
    const long double p = a[c][c];
    for (auto& v : a[c]) v /= p;
    for (size_t r = 0; r < k; ++r)
      if (r != c) {
        const long double f = a[r][c];
        for (size_t j = 0; j <= 2 * k; ++j) a[r][j] -= f * a[c][j];
      }
  }
  Ols o;
  for (size_t i = 0; i < k; ++i) {
    o.b.push_back(a[i][2 * k]);
    o.inv.emplace_back(a[i].begin() + k, a[i].begin() + 2 * k);
  }
  return o;
}

class NumOls : public ::testing::Test {
 protected:
  static constexpr int NOBS = 12, NEXO = 3, NINIT = 3, NFINSM = 11;

  void SetUp() override {
    probe = Probe{};
    std::mt19937 gen(20240611);
    std::normal_distribution<double> z(0, 1);
    X.resize(NEXO, NOBS);
    Y.resize(2, NOBS);
    for (int t = 1; t <= NOBS; ++t) {
      X(1, t) = 1;
      X(2, t) = 1000 + 40 * t + 30 * z(gen);
      X(3, t) = 3 + 2 * z(gen);
      Y(1, t) = 20 + 0.1 * X(2, t) - 5 * X(3, t) + 10 * z(gen);
      Y(2, t) = -3 + 0.02 * X(2, t) + z(gen);
    }
  }
  // The model with one equation (NCOEF = 3) or both (NCOEF = 5).
  kv::NumModel model(int NSTOC) {
    return kv::NumModel{X, std::span<const double>(USTOC, NSTOC),
                        std::span<const int>(IBLK, NSTOC), std::span<const int>(IEQ, NSTOC),
                        3};
  }

  Ols reference(int eq) const {
    std::vector<std::vector<double>> x;
    std::vector<double> y;
    for (int t = NINIT; t <= NFINSM; ++t) {
      x.push_back(eq == 1 ? std::vector<double>{X(1, t), X(2, t), X(3, t)}
                          : std::vector<double>{X(1, t), X(2, t)});
      y.push_back(Y(eq, t));
    }
    return ols(x, y);
  }

  Matrix X, Y;
  double USTOC[2] = {0, 0};
  int IBLK[2] = {3, 2};
  int IEQ[2] = {1, 2};
  kv::OlsnumStatus olsnum(int NSTOC, std::vector<double>& B, std::vector<double>& COEF2,
                          Matrix& XTXINV, Matrix& FBASE, kv::NumOlsWork& w, kv::MatView DYDB = {}) {
    return kv::OLSNUM(io, kv::olsSingularMessage(), twoEquations, model(NSTOC), NINIT, NFINSM, Y,
                      B, COEF2, XTXINV, FBASE, w, DYDB);
  }

  std::ostringstream console;
  kv::Units io{&console};
};

// The step of each coefficient, taken from the coefficients the evaluator saw
// in the first period's derivative pass.
TEST_F(NumOls, StepFollowsTheCoefficient) {
  const std::vector<double> start = {0, 0.4, 0.5, -2, 3};
  const std::vector<double> moved = {0.5, 0.9, 0.75, -3, 4.5};
  std::vector<double> B = start, COEF2(5);
  Matrix XTXINV(5, 5), FBASE(2, NOBS);
  kv::NumOlsWork w;
  w.allocate(5, 3, 2, 2);
  olsnum(2, B, COEF2, XTXINV, FBASE, w);
  const int n = NFINSM - NINIT + 1;
  ASSERT_EQ(probe.coefs.size(), static_cast<size_t>(n + 3 * n));  // base pass, then 3 per period
  // Call n + k: the k-th coefficient of both equations moved at once.
  const std::vector<std::vector<int>> movedAt = {{1, 4}, {2, 5}, {3}};
  for (int k = 1; k <= 3; ++k) {
    std::vector<double> expect = start;
    for (int j : movedAt[k - 1]) expect[j - 1] = moved[j - 1];
    EXPECT_EQ(probe.coefs[n + k - 1], expect) << "k = " << k;
  }
  for (int c = 0; c < n; ++c) EXPECT_EQ(probe.coefs[c], start) << "base pass, call " << c + 1;
}

// With linear equations the estimates are the least-squares coefficients,
// the derivatives the regressors, and the inverse block-diagonal.
TEST_F(NumOls, LinearEquationsGiveLeastSquaresPerEquation) {
  for (int NSTOC : {1, 2}) {
    SCOPED_TRACE(NSTOC);
    const int NCOEF = NSTOC == 1 ? 3 : 5;
    const std::vector<double> start = {20.0001, 0.1001, -5.0001, 0, 0};
    std::vector<double> B(start.begin(), start.begin() + NCOEF), COEF2(NCOEF);
    Matrix XTXINV(NCOEF, NCOEF), FBASE(2, NOBS), DYDB(9, NOBS);
    kv::NumOlsWork w;
    w.allocate(NCOEF, 3, NSTOC, 2);
    ASSERT_EQ(olsnum(NSTOC, B, COEF2, XTXINV, FBASE, w, DYDB.view()), kv::OlsnumStatus::Ok);

    for (int eq = 1; eq <= NSTOC; ++eq) {
      const Ols r = reference(eq);
      const int o = eq == 1 ? 0 : 3;
      for (size_t a = 0; a < r.b.size(); ++a) {
        EXPECT_NEAR(B[o + a], static_cast<double>(r.b[a]), 1e-9 * (1 + std::fabs(r.b[a])));
        for (size_t b = 0; b < r.b.size(); ++b)
          EXPECT_NEAR(XTXINV(o + a + 1, o + b + 1), static_cast<double>(r.inv[a][b]),
                      1e-9 * std::fabs(r.inv[a][a]));
      }
    }
    EXPECT_EQ(COEF2, B);
    if (NSTOC == 2)
      for (int i = 1; i <= 3; ++i)
        for (int j = 4; j <= 5; ++j) {
          EXPECT_EQ(XTXINV(i, j), 0.0);
          EXPECT_EQ(XTXINV(j, i), 0.0);
        }
    for (int t = NINIT; t <= NFINSM; ++t) {
      EXPECT_EQ(FBASE(1, t), start[0] * X(1, t) + start[1] * X(2, t) + start[2] * X(3, t));
      for (int k = 1; k <= 3; ++k) EXPECT_NEAR(DYDB(k, t), X(k, t), 1e-9 * (1 + std::fabs(X(k, t))));
      if (NSTOC == 2) {
        EXPECT_NEAR(DYDB(5, t), X(2, t), 1e-9 * X(2, t));
      }
    }
    EXPECT_EQ(DYDB(1, NINIT - 1), 0.0) << "only the sample periods are written";
    EXPECT_EQ(console.str(), "");
  }
}

// A block whose cross products are singular, or an evaluator that fails,
// leaves the coefficients as they came in; the derivatives are all kept.
TEST_F(NumOls, FailuresLeaveTheCoefficientsUnchanged) {
  for (bool singular : {true, false}) {
    SCOPED_TRACE(singular ? "singular" : "evaluator fails");
    probe = Probe{};
    console.str("");
    Matrix X2 = X;
    if (singular)
      for (int t = 1; t <= NOBS; ++t) X(3, t) = 0;  // REALINT-like column of zeros
    else
      probe.failAtCall = 12;
    const std::vector<double> start = {1, 2, 3};
    std::vector<double> B = start, COEF2(3, -1.0);
    Matrix XTXINV(3, 3), FBASE(2, NOBS), DYDB(9, NOBS);
    kv::NumOlsWork w;
    w.allocate(3, 3, 1, 2);
    const auto status = olsnum(1, B, COEF2, XTXINV, FBASE, w, DYDB.view());
    EXPECT_EQ(status, singular ? kv::OlsnumStatus::Singular : kv::OlsnumStatus::EvaluatorFailed);
    EXPECT_EQ(B, start);
    EXPECT_EQ(COEF2, start);
    for (int t = NINIT; t <= NFINSM; ++t) EXPECT_NEAR(DYDB(2, t), X(2, t), 1e-9 * X(2, t));
    EXPECT_EQ(console.str(), singular ? " OLS: MATRIX IS SINGULAR\n"
                                        " ITERATION INVALID FOR THIS EQUATION\n"
                                        " INITIAL COEFFICIENTS REMAIN UNCHANGED\n"
                                      : "");
    X = X2;
  }
}

// Blocks that do not fit the coefficients, or a work space too small for
// them, are a fault of the program, refused before anything is evaluated.
TEST_F(NumOls, BlocksThatDoNotFitAreRefused) {
  std::vector<double> B(3), COEF2(3);
  Matrix XTXINV(3, 3), FBASE(2, NOBS), URES(2, NOBS), SIGU(2, 2);
  kv::NumOlsWork w;
  w.allocate(3, 3, 2, 2);
  // Two equations of 3 and 2 coefficients in a vector of 3.
  EXPECT_THROW(olsnum(2, B, COEF2, XTXINV, FBASE, w), std::logic_error);
  EXPECT_THROW(kv::RESCOV(twoEquations, model(2), NINIT, NFINSM, Y, Y, B, COEF2, 3, URES, SIGU, w),
               std::logic_error);
  kv::NumOlsWork small;
  small.allocate(3, 2, 1, 2);  // room for blocks of 2
  EXPECT_THROW(olsnum(1, B, COEF2, XTXINV, FBASE, small), std::logic_error);
  EXPECT_TRUE(probe.coefs.empty());
}

TEST_F(NumOls, RescovGivesResidualsAndTheirCovariance) {
  const std::vector<double> B = {-2.5, 0.11, -4, -3.1, 0.021};
  std::vector<double> COEF2(5);
  Matrix URES(2, NOBS), SIGU(2, 2), LAG(2, NOBS);
  kv::NumOlsWork w;
  w.allocate(5, 3, 2, 2);
  const kv::RescovResult r =
      kv::RESCOV(twoEquations, model(2), NINIT, NFINSM, Y, LAG, B, COEF2, 5, URES, SIGU, w);
  EXPECT_TRUE(r.evaluated);
  EXPECT_TRUE(r.divided);
  EXPECT_EQ(COEF2, B);
  EXPECT_EQ(probe.lagSeen, LAG.data());
  double rss = 0, s12 = 0;
  for (int t = NINIT; t <= NFINSM; ++t) {
    const double e1 = Y(1, t) - (B[0] * X(1, t) + B[1] * X(2, t) + B[2] * X(3, t));
    const double e2 = Y(2, t) - (B[3] * X(1, t) + B[4] * X(2, t));
    EXPECT_EQ(URES(1, t), e1);
    EXPECT_EQ(URES(2, t), e2);
    rss = rss + e1 * e1;
    s12 = s12 + e1 * e2;
  }
  EXPECT_EQ(URES(1, NINIT - 1), 0.0);
  EXPECT_EQ(r.RSS, rss);
  EXPECT_EQ(SIGU(1, 1), rss / 4);  // 9 periods less 5 coefficients
  EXPECT_EQ(SIGU(1, 2), s12 / 4);
  EXPECT_EQ(SIGU(2, 1), SIGU(1, 2));

  // A divisor of zero leaves the covariance alone; the evaluator's flag is reported.
  SIGU.fill(-1);
  probe.failAtCall = static_cast<int>(probe.coefs.size()) + 1;
  const kv::RescovResult z =
      kv::RESCOV(twoEquations, model(2), NINIT, NINIT + 4, Y, Y, B, COEF2, 5, URES, SIGU, w);
  EXPECT_FALSE(z.divided);
  EXPECT_FALSE(z.evaluated);
  EXPECT_EQ(SIGU(1, 1), -1.0);
  EXPECT_EQ(probe.lagSeen, Y.data());
}

}  // namespace
