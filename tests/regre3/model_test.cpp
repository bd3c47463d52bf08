// Unit tests of KORVELAN-REGRE3's own routines: the lagged evaluator, the
// choice of round values, the Wald forms, and the restricted fit, whose
// Newton path may stop between the two minima of its profiled sum of squares.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frame/matrix.hpp"
#include "programs/regre3/regre3.hpp"
#include "tests/regre3/oracle.hpp"

namespace {

using namespace kv;
using namespace kv::regre3;

TEST(Evallag, AddsItsTermsInOrderAndTouchesNothingElse) {
  // X(., 2) = (1, 500); lag C(1) = 400; u = -3: 0.2*500 + 10*1 + 0.7*400 - 3.
  const double X[4] = {1, 450, 1, 500};
  const double YLAG[4] = {400, -1, 7, -1};  // NEND = 2: only row 1 of column IT-1 is read
  const double COEF[3] = {10, 0.2, 0.7};
  const double USTOC[1] = {-3};
  double YOUT[2] = {0, 99};
  int IERR = 5;
  EVALLAG(nullptr, X, 2, 2, 2, YLAG, 2, USTOC, COEF, YOUT, IERR, 1, 3);
  EXPECT_EQ(YOUT[0], 387);
  EXPECT_EQ(YOUT[1], 99);
  EXPECT_EQ(IERR, 5);
  // The first period has no lag before it.
  EVALLAG(nullptr, X, 2, 2, 1, YLAG, 2, USTOC, COEF, YOUT, IERR, 1, 3);
  EXPECT_EQ(YOUT[0], 0.2 * 450 + 10.0 - 3);
}

TEST(RoundValues, StrictComparisonsPickTheValue) {
  const double B1[4] = {10, 20, 30, 40};
  const struct {
    double u, v;
  } cases[] = {{0.1, 10}, {0.25, 10}, {0.2500001, 20}, {0.5, 20}, {0.6, 30}, {0.75, 30}, {0.9, 40}};
  for (const auto& c : cases) EXPECT_EQ(pick(c.u, B1), c.v) << c.u;
}

TEST(WaldForms, RestrictionGradientsAndPowerForms) {
  // b2 = 0.3, b3 = 0.6: r = 0.15, g_r = (2.5, 0.875), q = 0.06, g_q = (1, 0.2).
  const double V[4] = {0.004, 0.001, 0.001, 0.002};
  const WaldForms w = waldForms(0.3, 0.6, V);
  const double gr[2] = {2.5, 0.875}, gq[2] = {1, 0.2};
  const double wald = 0.15 * 0.15 / QF(gr, V);
  EXPECT_NEAR(w.wald, wald, 1e-12 * wald);
  EXPECT_NEAR(w.wbis, 0.06 * 0.06 / QF(gq, V), 1e-9);
  // |r|^p has the statistic Wald / p^2.
  EXPECT_NEAR(w.w12, 4 * wald, 1e-9 * wald);
  EXPECT_NEAR(w.w13, 9 * wald, 1e-9 * wald);
  EXPECT_NEAR(w.w2, wald / 4, 1e-9 * wald);
  EXPECT_NEAR(w.w3, wald / 9, 1e-9 * wald);
  // QF sums (g1 V11 + g2 V21) g1 + (g1 V12 + g2 V22) g2.
  EXPECT_EQ(QF(gr, V), (2.5 * 0.004 + 0.875 * 0.001) * 2.5 + (2.5 * 0.001 + 0.875 * 0.002) * 0.875);

  // A restriction that holds exactly (b2 = b3 - b3^2): every form is 0.
  const WaldForms z = waldForms(0.25, 0.5, V);
  for (double v : {z.wald, z.wbis, z.w12, z.w13, z.w2, z.w3}) EXPECT_EQ(v, 0);
}

// A consumption table generated with b1 = 10, b2 = 0.1, b3 = 0.8 from a
// smooth income path: the profiled sum of squares of the restricted model
// has two minima, near b3 = 0.9 and b3 = 0.1.
struct Table {
  Matrix RS;
  int NINIT = 2, NFINSM = 0;
  std::vector<regre3test::Row> rows;
};

Table consumptionTable(int n, double sd) {
  Table tab;
  tab.NFINSM = n + 1;
  tab.RS.resize(4, n + 1);
  unsigned long long state = 12345;
  auto normal = [&] {  // a fixed stream: twelve uniforms less six
    double s = 0;
    for (int i = 0; i < 12; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      s += static_cast<double>(state >> 11) / 9007199254740992.0;
    }
    return s - 6;
  };
  double C = 700, Y = 1000;
  tab.RS(1, 1) = C;
  tab.RS(2, 1) = 1;
  tab.RS(3, 1) = Y;
  tab.rows.push_back({1, C, 1, Y});
  for (int t = 2; t <= n + 1; ++t) {
    Y = Y * 1.025 + 20 * std::sin(t / 3.0);
    C = 10 + 0.1 * Y + 0.8 * C + sd * normal();
    // The values as a table prints them, six decimals.
    Y = std::round(Y * 1e6) / 1e6;
    C = std::round(C * 1e6) / 1e6;
    tab.RS(1, t) = C;
    tab.RS(2, t) = 1;
    tab.RS(3, t) = Y;
    tab.RS(4, t) = tab.RS(1, t - 1);
    tab.rows.push_back({t, C, 1, Y});
  }
  return tab;
}

TEST(RestrictedFit, NewtonStoppedBetweenTheMinimaGivesWayToTheLowestOne) {
  const Table tab = consumptionTable(50, 60);
  const Sample s{tab.RS, tab.NINIT, tab.NFINSM};
  const regre3test::Answers a = regre3test::answersFor(tab.rows, true);
  ASSERT_EQ(a.localMinima, 2) << "the fixture has two minima";
  ASSERT_GT(a.start, a.minima[0]);
  ASSERT_LT(a.start, a.minima[1]) << "the start value lies between them";

  const RestrictedFit f = RESTFIT(s, static_cast<double>(a.start));
  ASSERT_TRUE(f.converged);
  EXPECT_TRUE(f.replaced) << "the Newton path from the start value ends elsewhere";
  EXPECT_NEAR(f.a, static_cast<double>(a.br[2]), 1e-7);
  EXPECT_NEAR(f.b1, static_cast<double>(a.br[0]), 1e-4);
  const double a3 = f.a;
  EXPECT_NEAR(restrictedRss(s, f.b1, a3 - a3 * a3, a3) / (50 - 3), static_cast<double>(a.varr),
              1e-6 * static_cast<double>(a.varr));
  // Where the path ended, the sum of squares is higher.
  if (f.newtonConverged) {
    const double an = f.aNewton, b1n = newtonStep(s, an).b1;
    EXPECT_GT(restrictedRss(s, b1n, an - an * an, an), restrictedRss(s, f.b1, a3 - a3 * a3, a3));
  }
}

TEST(RestrictedFit, NewtonPathThatReachesTheMinimumStandsAsItIs) {
  const Table tab = consumptionTable(50, 60);
  const Sample s{tab.RS, tab.NINIT, tab.NFINSM};
  const regre3test::Answers a = regre3test::answersFor(tab.rows, true);
  // Started next to the global minimum, the path converges there: its own
  // steps, its own count, nothing replaced.
  const double a0 = static_cast<double>(a.br[2]) + 0.01;
  const RestrictedFit f = RESTFIT(s, a0);
  ASSERT_TRUE(f.converged);
  EXPECT_FALSE(f.replaced);
  double x = a0;
  int iter = 1;
  for (;; ++iter) {
    const NewtonStep st = newtonStep(s, x);
    if ((st.anew - x) * (st.anew - x) < 1e-20) break;
    x = st.anew;
  }
  EXPECT_EQ(f.a, x);
  EXPECT_EQ(f.ITER, iter);
  EXPECT_EQ(f.b1, newtonStep(s, x).b1);
}

}  // namespace
