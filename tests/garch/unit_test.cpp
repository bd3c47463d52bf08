// Unit tests of the GARCH routines: the Newton step's analytic gradient and
// Hessian against differences of the likelihood itself, its full step and its
// failures; the simulation of one period with its guards; the likelihood's
// constant, pre-sample period and floor; the projection; the derivatives kept
// by least squares; the round values and the volatility target.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "frame/numols.hpp"
#include "frame/records.hpp"
#include "programs/garch/garch.hpp"

namespace {

using namespace kv;
using namespace kv::garch;

// A small GARCH(1,1) regression: NOBS periods, sample 3..NOBS-2.
struct Model {
  explicit Model(int nobs = 80, unsigned seed = 7)
      : NOBS(nobs), XOBS(3, nobs), Y(1, nobs), ESQ(1, nobs), URES(1, nobs), FIT(1, nobs),
        HT(nobs), COEF2(3), USTOC(1), DYDB(LD, nobs),
        L(io, XOBS, Y, ESQ, URES, FIT, HT, COEF2.span(), USTOC.span()) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> z(0, 1);
    std::uniform_real_distribution<double> hours(0.1, 2.0);
    const double b[3] = {-7000, 200, 2000}, a0 = 6000, a1 = 0.2, b1 = 0.6;
    double h = a0 / (1 - a1 - b1), e2 = h;
    for (int t = 1; t <= NOBS; ++t) {
      XOBS(1, t) = 1;
      XOBS(2, t) = std::round(hours(rng) * 1000) / 1000;
      XOBS(3, t) = (t / 7) % 2;
      h = a0 + a1 * e2 + b1 * h;
      const double e = std::sqrt(h) * z(rng);
      e2 = e * e;
      Y(1, t) = b[0] + b[1] * XOBS(2, t) + b[2] * XOBS(3, t) + e;
      for (int k = 1; k <= 3; ++k) DYDB(k, t) = XOBS(k, t);
    }
  }
  int T1() const { return 3; }
  int T2() const { return NOBS - 2; }
  double loglik(const double* theta) { return VALUNC(L, T1(), T2(), theta); }

  std::ostringstream console;
  Units io{&console};
  int NOBS;
  Matrix XOBS, Y, ESQ, URES, FIT;
  Vec<double> HT, COEF2, USTOC;
  Matrix DYDB;
  Likelihood L;
};

// The analytic gradient and Hessian of the step agree with central
// differences of the likelihood, at a point away from the maximum (where the
// pre-sample term's derivatives matter as much as any).
TEST(GarchNewton, GradientAndHessianAreThoseOfTheLikelihood) {
  Model m;
  const double theta[NPAR] = {-6950, 180, 2100, 5000, 0.25, 0.55, 0};
  NewtonWork w;
  w.allocate(m.NOBS);
  double th[NPAR];
  std::copy(theta, theta + NPAR, th);
  m.loglik(th);
  ASSERT_EQ(GARCNEWT(m.L, m.DYDB, m.T1(), m.T2(), 1e-4, 1, w, th), 0);

  // Steps relative to each parameter's scale.
  double step[N];
  for (int i = 0; i < N; ++i) step[i] = 2e-4 * std::max(1.0, std::fabs(theta[i]));
  auto f = [&](int i, double di, int j, double dj) {
    double p[NPAR];
    std::copy(theta, theta + NPAR, p);
    p[i] += di;
    p[j] += dj;
    return m.loglik(p);
  };
  for (int i = 0; i < N; ++i) {
    auto first = [&](double s) {
      return (f(i, s * step[i], i, 0) - f(i, -s * step[i], i, 0)) / (2 * s * step[i]);
    };
    const double g = (4 * first(0.5) - first(1)) / 3;
    EXPECT_NEAR(w.GRAD[i], g, 1e-6 * std::max(1.0, std::fabs(g)) + 1e-7 * std::fabs(w.GRAD[i]))
        << "gradient " << i + 1;
  }
  // HESS holds minus the inverse of the Hessian: invert it back (in long
  // double) and compare element by element, each on the scale of its row's
  // and column's diagonal elements.
  long double A[N][2 * N];
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < 2 * N; ++j) A[i][j] = j < N ? -w.HESS[i + j * LD] : (j - N == i);
  for (int c = 0; c < N; ++c) {
    int p = c;
    for (int r = c + 1; r < N; ++r)
      if (std::fabs(A[r][c]) > std::fabs(A[p][c])) p = r;
    for (int j = 0; j < 2 * N; ++j) std::swap(A[c][j], A[p][j]);
    const long double piv = A[c][c];
    for (int j = 0; j < 2 * N; ++j) A[c][j] /= piv;
    for (int r = 0; r < N; ++r)
      if (r != c) {
        const long double q = A[r][c];
        for (int j = 0; j < 2 * N; ++j) A[r][j] -= q * A[c][j];
      }
  }
  // Central second differences at two steps, extrapolated (Richardson) so
  // that neither the truncation nor the rounding of the differences matters.
  auto second = [&](int i, int j, double s) {
    const double si = s * step[i], sj = s * step[j];
    return (f(i, si, j, sj) - f(i, si, j, -sj) - f(i, -si, j, sj) + f(i, -si, j, -sj)) /
           (4 * si * sj);
  };
  double H[N][N];
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) H[i][j] = (4 * second(i, j, 0.5) - second(i, j, 1)) / 3;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      const double scale = std::sqrt(std::fabs(H[i][i] * H[j][j]));
      EXPECT_NEAR(static_cast<double>(A[i][N + j]), H[i][j], 1e-5 * scale)
          << "Hessian " << i + 1 << "," << j + 1;
    }
}

// A point where the step is tiny takes the full Newton step without a single
// likelihood evaluation; the returned matrix is still negated.
TEST(GarchNewton, SmallRelativeStepIsTheFullStepWithoutLineSearch) {
  Model m(300);  // long enough for a maximum inside the admissible region
  double th[NPAR] = {-6950, 180, 2100, 5000, 0.25, 0.55, 0};
  NewtonWork w;
  w.allocate(m.NOBS);
  // Newton's own iterations until the relative step is below REL.
  for (int i = 0; i < 30; ++i) {
    m.loglik(th);
    w.NCALL = 0;
    ASSERT_EQ(GARCNEWT(m.L, m.DYDB, m.T1(), m.T2(), 1e-4, 0, w, th), 0);
  }
  double start[NPAR];
  std::copy(th, th + NPAR, start);
  m.loglik(th);
  const long before = m.L.evaluations, searches = w.lineSearches;
  w.NCALL = 0;
  ASSERT_EQ(GARCNEWT(m.L, m.DYDB, m.T1(), m.T2(), 1e-4, 0, w, th), 0);
  EXPECT_EQ(m.L.evaluations, before);
  EXPECT_EQ(w.lineSearches, searches);
  for (int i = 0; i < N; ++i)
    EXPECT_NEAR(th[i], start[i], 1e-6 * std::max(1.0, std::fabs(start[i])));
  // At the maximum the Hessian is negative definite: minus its inverse has a
  // positive diagonal.
  for (int i = 0; i < N; ++i) EXPECT_GT(w.HESS[i + i * LD], 0) << i + 1;
}

// Failures of the step: a Hessian that cannot be inverted (its message, no
// move) and a gradient that is not a number (no move, never a success).
TEST(GarchNewton, FailuresLeaveThePointWhereItWas) {
  Model m;
  NewtonWork w;
  w.allocate(m.NOBS);
  {
    // HOURS equal to the constant: the coefficients' block is singular.
    for (int t = 1; t <= m.NOBS; ++t) m.DYDB(2, t) = 1;
    double th[NPAR] = {-6950, 180, 2100, 5000, 0.25, 0.55, 0};
    m.loglik(th);
    w.NCALL = 0;
    EXPECT_EQ(GARCNEWT(m.L, m.DYDB, m.T1(), m.T2(), 1e-4, 0, w, th), 1);
    EXPECT_EQ(th[0], -6950);
    EXPECT_NE(m.console.str().find(" IER5= 2000"), std::string::npos) << m.console.str();
  }
  Model n;
  double th[NPAR] = {-6950, 180, 2100, 5000, 0.25, 0.55, 0};
  n.loglik(th);
  n.URES(1, 20) = std::nan("");
  w.NCALL = 0;
  EXPECT_EQ(GARCNEWT(n.L, n.DYDB, n.T1(), n.T2(), 1e-4, 0, w, th), 2);
  for (int i = 0; i < N; ++i) EXPECT_TRUE(std::isfinite(th[i]));
}

// One simulated period, with the guards on h(t).
TEST(GarchSimulation, OnePeriodAndItsGuards) {
  std::ostringstream console;
  Units io(&console);
  Vec<double> HT(3);
  Matrix ESQ(1, 3);
  double u = 0;
  struct Case {
    double alfa0, alfa1, beta1, e2, h, z;
    int flag;
    double ht, usq;
  } cases[] = {
      {3000, 0.1, 0.4, 1000, 5000, 2, 0, 5100, 20400},      // h = 3000 + 100 + 2000
      {2e6, 0, 0, 0, 0, 1.5, 1, 100, 225},                  // above 1e6: flagged, 100
      {1e6, 0, 0, 0, 0, 1, 0, 1e6, 1e6},                    // exactly 1e6 passes
      {-5, 0, 0, 0, 0, 1, 1, 1e-7, 1e-7},                   // negative: flagged, 1e-7
      {std::nan(""), 0, 0, 0, 0, 1, 1, std::nan(""), 0},    // not a number: flagged
  };
  for (const Case& c : cases) {
    ESQ(1, 1) = c.e2;
    HT(1) = c.h;
    EXPECT_EQ(GARSIM(io, c.z, u, 2, c.alfa0, c.alfa1, c.beta1, HT, ESQ), c.flag) << c.alfa0;
    if (std::isnan(c.ht)) continue;
    EXPECT_NEAR(HT(2), c.ht, 1e-9 * c.ht);
    EXPECT_NEAR(ESQ(1, 2), c.usq, 1e-9 * c.usq);
    EXPECT_EQ(u, std::sqrt(HT(2)) * c.z);
  }
  EXPECT_EQ(console.str(), "IC=      2 HT NEGATIV=   -5.00000    \n");
}

// The likelihood's constant, its pre-sample period and the floor of h.
TEST(GarchLikelihood, ConstantPreSampleAndFloor) {
  Model m(12);
  for (int t = 1; t <= 12; ++t) {
    m.XOBS(1, t) = 1, m.XOBS(2, t) = 0, m.XOBS(3, t) = 0;
    m.Y(1, t) = t % 2 ? 1 : -1;  // residuals +-1 at b = 0
  }
  const double none[NPAR] = {0, 0, 0, 1, 0, 0, 0};
  // e(t)^2 = h(t) = 1 in every period: n (-0.5 - 0.9189385).
  EXPECT_DOUBLE_EQ(VALUNC(m.L, 5, 10, none), 6 * (-0.5 - 0.9189385));
  // The period before T1 = 5 holds no residual and the mean squared residual;
  // period 3 is not touched.
  m.ESQ(1, 3) = m.HT(3) = 77;
  const double b1[NPAR] = {0.5, 0, 0, 1, 0.2, 0.3, 0};
  VALUNC(m.L, 5, 10, b1);
  const double S = (3 * 0.25 + 3 * 2.25) / 6;
  EXPECT_EQ(m.URES(1, 4), 0);
  EXPECT_DOUBLE_EQ(m.ESQ(1, 4), S);
  EXPECT_DOUBLE_EQ(m.HT(4), S);
  EXPECT_EQ(m.ESQ(1, 3), 77);
  EXPECT_DOUBLE_EQ(m.HT(5), 1 + 0.2 * S + 0.3 * S);
  EXPECT_EQ(m.L.BCOEF[0], 0.5);
  EXPECT_EQ(m.COEF2(1), 0.5);
  // One period with residual 0 and h = 1.
  m.Y(1, 7) = 0;
  EXPECT_DOUBLE_EQ(VALUNC(m.L, 7, 7, none), -0.9189385);
  m.Y(1, 7) = 1;
  // All variance parameters 0: every h is 0, written and floored at 1e-7.
  m.console.str("");
  const double zero[NPAR] = {0, 0, 0, 0, 0, 0, 0};
  const double v = VALUNC(m.L, 5, 10, zero);
  EXPECT_DOUBLE_EQ(m.HT(8), 1e-7);
  const std::string written = m.console.str();
  size_t lines = 0;
  for (size_t at = 0; (at = written.find(" VALUNC: HT NEGATIV=", at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(lines, 6u) << written;
  EXPECT_EQ(written.find("ALFA0"), std::string::npos) << "h = 0 is not negative";
  EXPECT_NEAR(v, 6 * (-0.5 * std::log(1e-7) - 0.5 / 1e-7 - 0.9189385), 1e-6);
}

TEST(GarchLikelihood, ProjectionOnTheAdmissibleRegion) {
  struct Case {
    double in[3], out[3];
  } cases[] = {
      {{0, 0.7, 0.5}, {1e-7, 0.7 / 1.2, 0.5 / 1.2}},
      {{5, -0.1, 0.5}, {5, 0, 0.5}},
      {{5, 0.3, 0.7}, {5, 0.3, 0.7}},
  };
  for (const Case& c : cases) {
    double th[NPAR] = {1, 2, 3, c.in[0], c.in[1], c.in[2], 9};
    GARCON(th);
    EXPECT_EQ(th[0] + th[1] + th[2] + th[6], 15) << "the coefficients and volat1 stay";
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(th[IALFA0 + i], c.out[i]);
  }
}

// The derivatives OLSNUMD keeps are the regressors, up to rounding.
TEST(GarchLikelihood, DerivativesOfTheModelAreTheRegressors) {
  Model m;
  Matrix DYDB(LD, m.NOBS), XTXINV(3, 3), FBASE(1, m.NOBS);
  NumOlsWork w;
  w.allocate(3, 3, 1, 1);
  const int IBLK[1] = {3}, IEQ[1] = {1};
  const NumModel model{m.XOBS, m.USTOC.span(), IBLK, IEQ, 3};
  double b[3] = {-7000, 200, 2000};
  ASSERT_EQ(OLSNUMD(m.io, model, 3, m.NOBS - 2, m.Y, b, m.COEF2.span(), XTXINV, FBASE, w, DYDB),
            OlsnumStatus::Ok);
  for (int t = 3; t <= m.NOBS - 2; ++t)
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(DYDB(k, t), m.XOBS(k, t), 1e-12) << k << "," << t;
  EXPECT_EQ(DYDB(1, 2), 0) << "no derivative outside the sample";
}

// The round values by their thresholds (a threshold belongs to the lower
// value), the adjustment of beta1, and the volatility target.
TEST(GarchTargets, RoundValuesAndVolatilityTarget) {
  double c[NPAR];
  const double u1[6] = {0.3, 0.3, 0.7, 0.71, 0.3, 0.85};
  roundTargets(u1, c);
  EXPECT_EQ(c[0], -6000);
  EXPECT_EQ(c[1], 100);
  EXPECT_EQ(c[2], 2000);
  EXPECT_EQ(c[IALFA0], 9000);
  EXPECT_EQ(c[IALFA1], 0.1);
  EXPECT_EQ(c[IBETA1], 0.7);
  const double u2[6] = {0.7, 0.95, 0.95, 0.5, 0.5, 0.95};  // alfa1 0.2, beta1 0.8: 1.0
  roundTargets(u2, c);
  EXPECT_EQ(c[0], -7000);
  EXPECT_EQ(c[1], 300);
  EXPECT_EQ(c[IBETA1], 0.9 - 0.2);
  const double u3[6] = {0.9, 0.1, 0.1, 0.1, 0.1, 0.95};  // alfa1 0.1, beta1 0.8: 0.9 stays
  roundTargets(u3, c);
  EXPECT_EQ(c[0], -8000);
  EXPECT_EQ(c[IBETA1], 0.8);

  EXPECT_EQ(volatilityTarget(3000, 0.1, 0.4, 2), 80);
  EXPECT_EQ(volatilityTarget(6000, 0.2, 0.7, 2), 310);  // 309.838 + 0.2
  EXPECT_EQ(volatilityTarget(3000, 0.1, 0.8, 2), 190);
  EXPECT_EQ(volatilityTarget(9000, 0.3, 0.6, 2), 410);
}

}  // namespace
