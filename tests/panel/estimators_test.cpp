// Unit tests of the panel exam's estimators, fixed effects, Hausman statistic,
// targets and data extension. The estimates are compared with the long-double
// oracle of the end-to-end tests, which shares no code with them.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frame/matrix.hpp"
#include "tests/panel/oracle.hpp"
#include "programs/panel/fixed_effects.hpp"
#include "programs/panel/panel.hpp"
#include "programs/panel/random_effects.hpp"

namespace {

using namespace kv::panel;

// A small invented panel: y(t) and X(k, t) for `units` firms, regressors with
// two decimals and an effect per firm, generated without any random stream.
struct TestPanel {
  int units;
  std::vector<double> y, X;
  // Row t (from 1) belongs to firm f = (t - 1) / 4 and year m = (t - 1) % 4, so t = 6 is firm 1,
  // year 1. X holds four regressors per row, with the intercept first, at offset 4 * (t - 1).
  // round(100 * v) / 100 keeps RESEARCH and FUNDS to two decimals.
  explicit TestPanel(int n) : units(n), y(4 * n), X(16 * n) {
    for (int t = 1; t <= 4 * n; ++t) {
      const int f = (t - 1) / 4, m = (t - 1) % 4;
      const double research = std::round(100 * (3 + 0.7 * f + std::sin(1.3 * t) * 2)) / 100;
      const double funds = std::round(100 * (10 + 0.9 * ((f * 7) % 11) + std::cos(0.7 * t) * 3)) / 100;
      // Any four consecutive t cover every remainder mod 3, so DUMMYVAR takes both 0 and 1 inside
      // each firm. That keeps its fixed-effects coefficient estimable; the singular test below
      // breaks this on purpose.
      const double dummy = ((t + f * f) % 3 == 0) ? 1 : 0;
      double* x = &X[4 * (t - 1)];
      x[0] = 1, x[1] = research, x[2] = funds, x[3] = dummy;
      // effect depends only on the firm and eps on the row, so the data carry a firm effect plus a
      // within-firm disturbance around the coefficients 2, 1.5, 0.8 and 6, with no random stream
      // involved.
      const double effect = 4 * std::sin(2.1 * f), eps = 3 * std::cos(3.7 * t + m);
      y[t - 1] = 2 + 1.5 * research + 0.8 * funds + 6 * dummy + effect + eps;
    }
  }
  // The Sample gets pointers into y and X, not the values, so edits a test makes to tp.y or tp.X
  // after construction reach the estimators.
  Sample sample() const { return Sample{y.data(), X.data(), 1, 4 * units}; }
  // Lays the same rows out for the oracle, one Obs per row in the same order, so both sides fit
  // identical data.
  panel_oracle::Panel rows() const {
    panel_oracle::Panel p;
    for (int t = 0; t < 4 * units; ++t) p.push_back({y[t], {X[4 * t], X[4 * t + 1], X[4 * t + 2], X[4 * t + 3]}});
    return p;
  }
};

struct Fitted {
  double b[KREG] = {};
  double su = 0, se = 0;
  GlsResult r;
};

// VCBETW supplies the starting variances. Its coefficients are then zeroed, so GLSITER starts from
// b = 0 with those variances and iterates to a tolerance of 1e-14.
Fitted glsFromBetween(const TestPanel& tp, Work& w) {
  Fitted f;
  Components c;
  EXPECT_EQ(VCBETW(tp.sample(), f.b, f.su, f.se, c, w), 0);
  for (double& b : f.b) b = 0;
  f.r = GLSITER(tp.sample(), f.b, f.su, f.se, 1e-14, w);
  return f;
}

TEST(PanelEstimators, IteratedGlsIsTheMaximumLikelihoodEstimate) {
  const TestPanel tp(20);
  Work w;
  // The sizes match the panel built above: 80 rows and 20 firms.
  w.size(80, 20);
  const Fitted f = glsFromBetween(tp, w);
  ASSERT_EQ(f.r.IERR, 0);
  ASSERT_TRUE(f.r.converged);
  const panel_oracle::RandomEffects ml = panel_oracle::maximumLikelihood(tp.rows());
  // The bound is relative for large coefficients and absolute, 1e-10, near zero.
  for (int k = 0; k < KREG; ++k) EXPECT_NEAR(f.b[k], ml.b[k], 1e-10 * (1 + std::fabs(f.b[k]))) << k;
  EXPECT_NEAR(f.su, ml.su, 1e-9 * ml.su);
  EXPECT_NEAR(f.se, ml.se, 1e-9 * ml.se);

  // Started at its own solution, one iteration finds nothing to move.
  Fitted again = f;
  // again starts as a copy of the converged fit, so a single iteration should already meet the
  // tolerance.
  again.r = GLSITER(tp.sample(), again.b, again.su, again.se, 1e-14, w);
  EXPECT_TRUE(again.r.converged);
  EXPECT_EQ(again.r.iterations, 1);
}

TEST(PanelEstimators, GlsReportsASingularCrossProduct) {
  TestPanel tp(6);
  // With DUMMYVAR equal to RESEARCH, two columns of X coincide and X'X is singular. The starting
  // variances of 10 are positive, so the failure can only come from the cross product.
  for (int t = 0; t < 24; ++t) tp.X[4 * t + 3] = tp.X[4 * t + 1];  // DUMMYVAR := RESEARCH
  Work w;
  w.size(24, 6);
  double b[KREG] = {};
  double su = 10, se = 10;
  const GlsResult r = GLSITER(tp.sample(), b, su, se, 1e-14, w);
  EXPECT_NE(r.IERR, 0);
  EXPECT_FALSE(r.converged);
}

TEST(PanelEstimators, ResidualsConstantWithinFirmsLeaveNoIdiosyncraticVariance) {
  TestPanel tp(6);
  // Every firm's rows repeat its first row: whatever the coefficients, the
  // residuals do not change within a firm.
  for (int t = 0; t < 24; ++t)
    if (t % 4) {
      // t - t % 4 is the firm's first row: for t = 6 that is row 4.
      tp.y[t] = tp.y[t - t % 4];
      for (int k = 0; k < 4; ++k) tp.X[4 * t + k] = tp.X[4 * (t - t % 4) + k];
    }
  Work w;
  w.size(24, 6);
  double b[KREG], su = 0, se = 0;
  Components c;
  ASSERT_EQ(VCBETW(tp.sample(), b, su, se, c, w), 0);
  // Residuals that never change within a firm have zero within variation, so the idiosyncratic
  // variance comes out as zero up to rounding.
  EXPECT_LT(std::fabs(se), 1e-24);
  // 0.25 is one over the four rows per firm.
  EXPECT_DOUBLE_EQ(su, 0.25 * (c.S2B - c.SSE));
}

TEST(PanelEstimators, HessianCovarianceIsTheExamsNumericalOne) {
  const TestPanel tp(20);
  Work w;
  w.size(80, 20);
  const Fitted f = glsFromBetween(tp, w);
  kv::Matrix V(NPAR, NPAR);
  double work[NPAR];
  // V is indexed from 1, the oracle's matrix from 0. The tolerance scales each entry by sqrt(O_ii
  // O_jj), so every entry is checked relative to the size of its own row and column variances.
  ASSERT_EQ(HESSML(tp.sample(), f.b, f.su, f.se, V.view(), work), 0);
  const panel_oracle::RandomEffects at{{f.b[0], f.b[1], f.b[2], f.b[3]}, f.su, f.se};
  const panel_oracle::Mat6 O = panel_oracle::hessianCovariance(tp.rows(), at);
  for (int i = 1; i <= NPAR; ++i)
    for (int j = 1; j <= NPAR; ++j)
      EXPECT_NEAR(V(i, j), O[i - 1][j - 1], 1e-9 * std::sqrt(std::fabs(O[i - 1][i - 1] * O[j - 1][j - 1])))
          << i << "," << j;
}

TEST(PanelEstimators, HessianStepsAtAZeroVarianceStillGiveACovariance) {
  const TestPanel tp(20);
  Work w;
  w.size(80, 20);
  const Fitted f = glsFromBetween(tp, w);
  kv::Matrix V(NPAR, NPAR);
  double work[NPAR];
  // A firm-effect variance clamped to 0 is moved by +-1e-10. The likelihood
  // still slopes in su there, so the differences keep about seven digits
  // (only the pass on the data as read can meet this bound).
  ASSERT_EQ(HESSML(tp.sample(), f.b, 0.0, f.se, V.view(), work), 0);
  const panel_oracle::RandomEffects at{{f.b[0], f.b[1], f.b[2], f.b[3]}, 0, f.se};
  const panel_oracle::Mat6 O = panel_oracle::hessianCovariance(tp.rows(), at);
  // Only the four coefficient variances are compared, to 1e-6 relative.
  for (int j = 1; j <= KREG; ++j) EXPECT_NEAR(V(j, j), O[j - 1][j - 1], 1e-6 * O[j - 1][j - 1]) << j;
}

TEST(PanelFixedEffects, DummyVariableFitIsTheWithinEstimator) {
  TestPanel tp(20);
  FixedEffects fe;
  fe.size(20);
  ASSERT_EQ(LSDVFE(tp.sample(), fe), 0);
  EXPECT_LE(fe.ERRMAX, 1e-6);
  const panel_oracle::FixedEffects o = panel_oracle::within(tp.rows());
  // BFE holds the NSLOPE slopes first, then one intercept per firm in firm order; VFE covers the
  // slopes only.
  for (int r = 0; r < NSLOPE; ++r) {
    EXPECT_NEAR(fe.BFE[r], o.slope[r], 1e-11 * (1 + std::fabs(o.slope[r])));
    for (int q = 0; q < NSLOPE; ++q) EXPECT_NEAR(fe.VFE[r][q], o.cov[r][q], 1e-10 * std::fabs(o.cov[r][r]));
  }
  EXPECT_NEAR(fe.s2, o.s2, 1e-11 * o.s2);

  // A constant added to one firm moves only that firm's intercept.
  const std::vector<double> before(fe.BFE.begin(), fe.BFE.begin() + fe.NP);
  // Rows 8..11 are the third firm (index 2), whose intercept sits at BFE[NSLOPE + 2]. The slopes
  // and every other intercept must stay within 1e-9 of their earlier values.
  for (int t = 8; t < 12; ++t) tp.y[t] += 100;
  ASSERT_EQ(LSDVFE(tp.sample(), fe), 0);
  for (int r = 0; r < fe.NP; ++r)
    EXPECT_NEAR(fe.BFE[r], before[r] + (r == NSLOPE + 2 ? 100 : 0), 1e-9) << r;
}

TEST(PanelFixedEffects, TheLargestSampleFillsTheMatrix) {
  const TestPanel tp(102);
  FixedEffects fe;
  fe.size(102);
  ASSERT_EQ(LSDVFE(tp.sample(), fe), 0);
  // 105 parameters: the 102 firm intercepts and 3 slopes. 102 firms is the most the refusal test
  // below allows.
  EXPECT_EQ(fe.NP, 105);
  EXPECT_LE(fe.ERRMAX, 1e-6);
}

TEST(PanelFixedEffects, TimeInvariantRegressorIsSingular) {
  TestPanel tp(6);
  // (t / 4) % 2 alternates 0 and 1 from firm to firm and never changes within one, so the demeaned
  // column is all zeros. The check accepts either an error code or an ERRMAX over the bound, and
  // !(x <= bound) also catches a NaN.
  for (int t = 0; t < 24; ++t) tp.X[4 * t + 3] = (t / 4) % 2;  // DUMMYVAR constant within firms
  FixedEffects fe;
  fe.size(6);
  const int ierr = LSDVFE(tp.sample(), fe);
  EXPECT_TRUE(ierr != 0 || !(fe.ERRMAX <= 1e-6));
}

TEST(PanelHausman, ContrastOfTheSlopes) {
  FixedEffects fe;
  fe.size(2);
  // Three slopes followed by the two firms' intercepts. Only VML's slope block, rows and columns
  // 2..4, enters the contrast.
  fe.BFE = {2.5, 1.0, 9.0, 0, 0};
  const double VFE[3][3] = {{0.5, 0.1, 0}, {0.1, 0.3, 0}, {0, 0, 2}};
  for (int r = 0; r < 3; ++r)
    for (int q = 0; q < 3; ++q) fe.VFE[r][q] = VFE[r][q];
  kv::Matrix VML(NPAR, NPAR);
  VML(2, 2) = 0.25, VML(3, 3) = 0.1, VML(4, 4) = 1;
  VML(2, 3) = VML(3, 2) = 0.05;
  const double bRE[KREG] = {7, 2, 1, 9};
  // D = [[0.25, 0.05, 0], [0.05, 0.2, 0], [0, 0, 1]], q = (0.5, 0, 0): H = 0.25 * (D^-1)(1,1).
  const HausmanResult h = HAUSMAN(fe, VML.view(), bRE);
  ASSERT_EQ(h.IERR, 0);
  // Worked out: q = (2.5 - 2, 1.0 - 1, 9.0 - 9) = (0.5, 0, 0), and D = VFE - VML(2..4, 2..4). That
  // gives H = 0.25 * 0.2 / (0.05 - 0.0025) = 0.05 / 0.0475 ≈ 1.0526.
  EXPECT_NEAR(h.HSTAT, 0.25 * 0.2 / (0.25 * 0.2 - 0.05 * 0.05), 1e-14);

  // Equal slopes give 0, which the exam rejects.
  const double same[KREG] = {7, 2.5, 1.0, 9.0};
  // q is zero, so the quadratic form is exactly 0.
  EXPECT_EQ(HAUSMAN(fe, VML.view(), same).HSTAT, 0);
}

TEST(PanelTargets, LaterRulesOverwriteEarlierOnes) {
  struct Case {
    int K;
    double b1, b2, b3, b4, vu, ve;
    bool tie;
  };
  // Each case is K with its expected b1..b4, VARUT, VARET and tieToFunds. For example, K = 30
  // starts from the even values (2,1,1,9), takes (3,3,1,5), 81, 36 as a multiple of 3, then VARUT
  // = 49 as a multiple of 5. tieToFunds is true in exactly the cases with K divisible by 3: 3, 30
  // and 42.
  const Case cases[] = {
      {1, 1, 3, 1, 8, 64, 81, false},  {2, 2, 1, 1, 9, 64, 81, false}, {3, 3, 3, 1, 5, 81, 36, true},
      {5, 3, 3, 1, 8, 49, 81, false},  {7, 1, 3, 1, 8, 64, 64, false}, {30, 3, 3, 1, 5, 49, 36, true},
      {35, 3, 3, 1, 8, 49, 64, false}, {42, 3, 3, 1, 5, 81, 64, true},
  };
  for (const Case& c : cases) {
    const Targets t = targetsFor(c.K);
    EXPECT_EQ(t.b[0], c.b1) << c.K;
    EXPECT_EQ(t.b[1], c.b2) << c.K;
    EXPECT_EQ(t.b[2], c.b3) << c.K;
    EXPECT_EQ(t.b[3], c.b4) << c.K;
    EXPECT_EQ(t.VARUT, c.vu) << c.K;
    EXPECT_EQ(t.VARET, c.ve) << c.K;
    EXPECT_EQ(t.tieToFunds, c.tie) << c.K;
  }
}

TEST(PanelExtension, RegressorsRepeatFromTheFirstColumnAndPRODUCTCyclesOnItsOwnColumns) {
  kv::ExamArgs a;
  // Twelve periods to fill from five columns of regressors (IX1..IX2 = 1..5) and four columns of
  // PRODUCT sums (IY1..IY2 = 3..6).
  a.NEXO = 4, a.NEND = 1, a.NOBS = 12, a.NFIRST = 1;
  a.XOBS.resize(4, 12);
  a.YOBS.resize(1, 12);
  a.YSUM.resize(1, 12);
  a.IX1.resize(4), a.IX2.resize(4), a.IY1.resize(1), a.IY2.resize(1);
  kv::Matrix XC(4, 12);
  for (int i = 1; i <= 4; ++i) {
    a.IX1(i) = 1, a.IX2(i) = 5;
    for (int t = 1; t <= 5; ++t) XC(i, t) = 10 * i + t;
  }
  a.IY1(1) = 3, a.IY2(1) = 6;
  for (int t = 3; t <= 6; ++t) a.YSUM(1, t) = t;
  extendPanel(a, XC);
  // Regressor period t takes column ((t - 1) mod 5) + 1. PRODUCT cycles over columns 3..6 aligned
  // so that period 3 takes column 3: period 1 takes 3 + ((1 - 3) mod 4) = 5, period 7 takes 3.
  const int x[] = {1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2};
  const int y[] = {5, 6, 3, 4, 5, 6, 3, 4, 5, 6, 3, 4};
  for (int t = 1; t <= 12; ++t) {
    EXPECT_EQ(a.XOBS(3, t), 30 + x[t - 1]) << t;
    EXPECT_EQ(a.YOBS(1, t), y[t - 1]) << t;
  }
  // Running it again changes nothing.
  extendPanel(a, XC);
  for (int t = 1; t <= 12; ++t) EXPECT_EQ(a.XOBS(3, t), 30 + x[t - 1]) << t;
}

}  // namespace
