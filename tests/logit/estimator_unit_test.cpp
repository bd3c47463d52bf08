// The logit estimator against an independent Newton fit, and its edge cases:
// the perturbation steps, a start at the maximum, the restricted fit, a
// singular information block and data without a maximum.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "frame/records.hpp"
#include "frame/solvers.hpp"
#include "tests/logit/logit_oracle.hpp"
#include "programs/logit/estimator.hpp"

namespace {

using namespace kv;
using namespace kv::logit;

// A small data set: n rows of (1, REV, WAIT, RELIAB) and 0/1 outcomes drawn
// from the logit model with b = (-4, 0.5, 0.4, 0.8), by a generator of our own.
struct Data {
  int n = 0;
  Matrix X;  // (4, n)
  Matrix Y;  // (1, n)
  Vec<double> U{1};
  int IBLK[1] = {4};
  int IEQ[1] = {1};

  explicit Data(int rows, unsigned seed = 12345) : n(rows), X(4, rows), Y(1, rows) {
    unsigned s = seed;
    auto next = [&] {
      s = s * 1103515245u + 12345u;
      return ((s >> 8) & 0xFFFF) / 65536.0;
    };
    for (int t = 1; t <= n; ++t) {
      X(1, t) = 1;
      X(2, t) = std::round(10 * (0.5 + 7 * next())) / 10;
      X(3, t) = std::round(10 * (0.2 + 6 * next())) / 10;
      X(4, t) = std::round(100 * (5 * next())) / 100;
      const double z = -4 + 0.5 * X(2, t) + 0.4 * X(3, t) + 0.8 * X(4, t);
      const double u = 0.001 + 0.998 * next();
      Y(1, t) = z + std::log(u / (1 - u)) > 0 ? 1 : 0;
    }
  }
  LogitSample sample() const {
    return {1, n, 1, n, 4, 1, 4, X.data(), U.data(), Y.data(), &LINMOD<4>};
  }
  LogitBlocks blocks(int size = 4) {
    IBLK[0] = size;
    return {std::span<const int>(IBLK, 1), std::span<const int>(IEQ, 1), size};
  }
  logit_oracle::Fit oracle(int k = 4) const {
    std::vector<std::vector<long double>> x;
    std::vector<long double> y;
    for (int t = 1; t <= n; ++t) {
      std::vector<long double> row;
      for (int i = 1; i <= k; ++i) row.push_back(X(i, t));
      x.push_back(row);
      y.push_back(Y(1, t));
    }
    return logit_oracle::fit(x, y);
  }
};

class Estimator : public ::testing::Test {
 protected:
  std::ostringstream console_;
  kv::Units io_{&console_};
};

TEST_F(Estimator, ReachesTheMaximumOfTheLikelihood) {
  Data data(150);
  LogitWork w;
  w.resize(1, data.n, 1, 4, 4);
  std::vector<double> B = {-4, 0.5, 0.4, 0.8};
  ASSERT_EQ(LOGITML(io_, data.sample(), data.blocks(), B, w), 0);
  const auto o = data.oracle();
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(B[i], static_cast<double>(o.b[i]), 1e-8) << "coefficient " << i + 1;
    for (int j = 0; j < 4; ++j)  // V is taken one step before B: equal to many digits
      EXPECT_NEAR(w.V(i + 1, j + 1), static_cast<double>(o.cov[i][j]),
                  1e-8 * std::fabs(static_cast<double>(o.cov[i][i])));
  }
  EXPECT_GT(w.iterations, 3);
  // Fitted index and probability of every period belong to V's coefficients.
  for (int t = 1; t <= data.n; ++t) {
    EXPECT_NEAR(w.YMIN(1, t), 1 / (1 + std::exp(-w.YMAX(1, t))), 1e-15);
  }
  EXPECT_EQ(console_.str(), "");
}

TEST_F(Estimator, StartedAtTheMaximumTakesOneStep) {
  Data data(150);
  LogitWork w;
  w.resize(1, data.n, 1, 4, 4);
  std::vector<double> B = {-4, 0.5, 0.4, 0.8};
  ASSERT_EQ(LOGITML(io_, data.sample(), data.blocks(), B, w), 0);
  const std::vector<double> at = B;
  ASSERT_EQ(LOGITML(io_, data.sample(), data.blocks(), B, w), 0);
  EXPECT_EQ(w.iterations, 1);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(B[i], at[i], 1e-9);
}

TEST_F(Estimator, PerturbsSmallCoefficientsByHalfAndLargeOnesByHalfTheirValue) {
  Data data(40);
  // Records every coefficient vector the estimator hands to the evaluator.
  std::vector<std::vector<double>> seen;
  auto recordingIndex = [&](const double* YT, const double* X, int NEXO, int NOBS, int IT,
                            const double* YLAG, int NEND, const double* USTOC, const double* COEF,
                            double* YOUT, int& IERR, int NSTOC, int NCOEF) {
    seen.emplace_back(COEF, COEF + NCOEF);
    LINMOD<4>(YT, X, NEXO, NOBS, IT, YLAG, NEND, USTOC, COEF, YOUT, IERR, NSTOC, NCOEF);
  };
  const LogitSample d = data.sample();
  const LogitSample s{d.NINIT, d.NFINSM, d.NEND, d.NOBS, d.NEXO, d.NSTOC, d.NCOEF,
                      d.XOBS, d.USTOC, d.YSTOC, recordingIndex};
  LogitWork w;
  w.resize(1, data.n, 1, 4, 4);
  std::vector<double> B = {-4, 0.3, 0, 0.5};
  LOGITML(io_, s, data.blocks(), B, w);
  // Iteration 1: the n fitted indices, then for period 1 one perturbation per
  // coefficient: -4 -> -6, 0.3 -> 0.8, 0 -> 0.5, 0.5 -> 0.75.
  ASSERT_GT(seen.size(), static_cast<size_t>(data.n + 4));
  const std::vector<std::vector<double>> expected = {
      {-6, 0.3, 0, 0.5}, {-4, 0.8, 0, 0.5}, {-4, 0.3, 0.5, 0.5}, {-4, 0.3, 0, 0.75}};
  for (int L = 0; L < 4; ++L) EXPECT_EQ(seen[data.n + L], expected[L]) << "L = " << L + 1;
}

TEST_F(Estimator, RestrictedFitLeavesTheFourthCoefficientOut) {
  Data data(150);
  LogitWork w;
  w.resize(1, data.n, 1, 4, 4);
  std::vector<double> B = {-4, 0.5, 0.4, 0};
  ASSERT_EQ(LOGITML(io_, data.sample(), data.blocks(3), B, w), 0);
  const auto o = data.oracle(3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(B[i], static_cast<double>(o.b[i]), 1e-8);
  EXPECT_EQ(B[3], 0.0);
  EXPECT_EQ(w.G(4), 0.0);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(w.V(4, i), 0.0);
    EXPECT_EQ(w.V(i, 4), 0.0);
  }
}

TEST_F(Estimator, SingularBlockFailsWithTheMessageAndAZeroBlock) {
  Data data(60);
  for (int t = 1; t <= data.n; ++t) data.X(3, t) = 0;  // WAIT all zero
  LogitWork w;
  w.resize(1, data.n, 1, 4, 4);
  std::vector<double> B = {-4, 0.5, 0.4, 0.8};
  EXPECT_EQ(LOGITML(io_, data.sample(), data.blocks(), B, w), 1);
  EXPECT_EQ(console_.str(),
            " OLS: MATRIX IS SINGULAR\n ITERATION INVALID FOR THIS EQUATION\n"
            " INITIAL COEFFICIENTS REMAIN UNCHANGED\n");
  EXPECT_EQ(B, (std::vector<double>{-4, 0.5, 0.4, 0.8}));
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(w.V(i, j), 0.0);
}

TEST_F(Estimator, SeparatedDataEndWithEstimatesFarOut) {
  // Y = 1 exactly where RELIAB > 2.5: the likelihood grows without bound, the
  // gradient vanishes as the probabilities reach 0 and 1, and the estimator
  // stops with estimates far from any finite maximum. The caller judges them.
  Data data(60);
  for (int t = 1; t <= data.n; ++t) data.Y(1, t) = data.X(4, t) > 2.5 ? 1 : 0;
  LogitWork w;
  w.resize(1, data.n, 1, 4, 4);
  std::vector<double> B = {-4, 0.5, 0.4, 0.8};
  LOGITML(io_, data.sample(), data.blocks(), B, w);
  EXPECT_LE(w.iterations, LOGITML_MAXIT + 1);
  EXPECT_GT(std::fabs(B[3]), 50);
}

TEST_F(Estimator, AGradientThatIsNotANumberFailsAtOnce) {
  Data data(30);
  data.X(2, 5) = std::nan("");
  LogitWork w;
  w.resize(1, data.n, 1, 4, 4);
  std::vector<double> B = {-4, 0.5, 0.4, 0.8};
  EXPECT_EQ(LOGITML(io_, data.sample(), data.blocks(), B, w), 1);
  EXPECT_EQ(w.iterations, 1);
}

}  // namespace
