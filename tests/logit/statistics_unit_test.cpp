// The answers of the logit exam: the formulas on small hand cases, and the
// values that depend on the round coefficients alone, which must print the
// same whether a student computes them from the round values or from
// estimates within 1e-9 of them.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "frame/matrix.hpp"
#include "frame/random.hpp"
#include "frame/records.hpp"
#include "programs/logit/generation.hpp"
#include "programs/logit/statistics.hpp"

namespace {

using namespace kv;
using namespace kv::logit;

// Tests the logit exam's statistics and target draw. The log-likelihood, the odds of the reference
// person with their delta-method error, the 70 percent thresholds, the t-ratios and the Wald
// statistic are checked on small hand cases. For each of the 48 round target combinations, every
// coefficient is then shifted by plus and minus 1e-9, and the thresholds, odds and probability
// must still print the same under their layouts. The generation tests check that drawTargets takes
// exactly three uniforms from the seed and maps them to the listed values. They also check that
// REGADJ rewrites the last regressor over a period range so that the index equals YMAX. diag
// builds the 4 by 4 covariance most cases start from, with its diagonal set.
Matrix diag(double a, double b, double c, double d) {
  Matrix V(4, 4);
  V(1, 1) = a, V(2, 2) = b, V(3, 3) = c, V(4, 4) = d;
  return V;
}

TEST(Statistics, LnOdds70IsTheLogOfTheDecimalBelowSevenThirds) {
  EXPECT_EQ(lnOdds70(), std::log(2.333333333333333));
  // The constant is the double one step below 7/3, so lnOdds70 is not the log of 7/3 itself.
  EXPECT_LT(2.333333333333333, 7.0 / 3.0);
  EXPECT_EQ(std::nextafter(2.333333333333333, 3.0), 7.0 / 3.0);
}

TEST(Statistics, LogLikelihoodTakesTheOutcomesSide) {
  const double y[] = {1, 0, 1, 0};
  // With columns 2 and 3 only, y = 0 with p = 0.2 adds log(1 - 0.2) and y = 1 with p = 0.5 adds
  // log(0.5).
  const double p[] = {0.9, 0.2, 0.5, 0.7};
  // Columns 2..3 only, y and p with leading dimension 1.
  EXPECT_DOUBLE_EQ(logLikelihood(y, 1, p, 1, 2, 3), std::log(0.8) + std::log(0.5));
  // An outcome that is not 0 counts as 1.
  const double y2[] = {2};
  EXPECT_DOUBLE_EQ(logLikelihood(y2, 1, p, 1, 1, 1), std::log(0.9));
}

TEST(Statistics, OddsOfTheReferencePersonWithDeltaMethodError) {
  const std::vector<double> b = {-4, 0.5, 0.4, 0.8};
  // The reference person is x0 = (1, 3, 2, 0), so x0' V x0 = 0.8 + 0.18 + 0.12 - 0.54 = 0.56.
  Matrix V = diag(0.8, 0.02, 0.03, 0.05);
  V(1, 2) = V(2, 1) = -0.09;
  Answers a;
  oddsAtReference(b, V, a);
  const double z0 = -4 + 1.5 + 0.8;  // RELIAB = 0: b4 plays no part
  EXPECT_DOUBLE_EQ(a.Odds, std::exp(z0));
  const double q = 0.8 + 9 * 0.02 + 4 * 0.03 + 2 * 3 * (-0.09);  // x0' V x0
  EXPECT_NEAR(a.SeOdds, a.Odds * std::sqrt(q), 1e-15);
  EXPECT_DOUBLE_EQ(a.Prob, a.Odds / (a.Odds + 1) * 100);

  // The fourth row and column enter with weight 0; a form that is not
  // positive gives 0.
  Matrix N = diag(-1, 0, 0, 50);
  // Here x0' N x0 = -1, which is not positive, and V(4,4) = 50 is multiplied by zero.
  oddsAtReference(b, N, a);
  EXPECT_EQ(a.SeOdds, 0.0);
}

TEST(Statistics, SeventyPercentThresholds) {
  const std::vector<double> b = {-4, 0.5, 0.4, 0.8};
  Answers a;
  seventyPercent(b, a);
  const double L = std::log(2.333333333333333);
  // Reliab70 holds REV at 3 and WAIT at 2, Wait70 holds REV at 3 and RELIAB at 0, and each is
  // solved for an index equal to L.
  EXPECT_DOUBLE_EQ(a.Reliab70, (L + 4 - 1.5 - 0.8) / 0.8);
  EXPECT_DOUBLE_EQ(a.Wait70, (L + 4 - 1.5) / 0.4);
  // At the thresholds the probability is 0.7.
  EXPECT_NEAR(1 / (1 + std::exp(-(-4 + 1.5 + 0.8 + 0.8 * a.Reliab70))), 0.7, 1e-15);
  EXPECT_NEAR(1 / (1 + std::exp(-(-4 + 1.5 + 0.4 * a.Wait70))), 0.7, 1e-15);
}

TEST(Statistics, TRatiosAndWald) {
  const std::vector<double> b = {-4, 0.5, 0.4, 0.8};
  Matrix V = diag(0.25, 0.01, 0.04, 0);
  V(2, 3) = V(3, 2) = 0.005;
  Answers a;
  // Each t-ratio is b over the square root of its variance: -4/0.5, 0.5/0.1 and 0.4/0.2.
  tRatios(b, V, a);
  EXPECT_DOUBLE_EQ(a.t[0], -8);
  EXPECT_DOUBLE_EQ(a.t[1], 5);
  EXPECT_DOUBLE_EQ(a.t[2], 2);
  EXPECT_EQ(a.t[3], 0.0);  // variance exactly 0
  ASSERT_TRUE(waldDeterminant(V, a));
  EXPECT_DOUBLE_EQ(a.DET, 0.01 * 0.04 - 0.005 * 0.005);
  wald(b, V, a);
  // (b2, b3) inv([[.01, .005], [.005, .04]]) (b2, b3)'
  const double expected = (0.25 * 0.04 - 2 * 0.005 * 0.5 * 0.4 + 0.16 * 0.01) / a.DET;
  EXPECT_NEAR(a.Wald, expected, 1e-12);
}

TEST(Statistics, WaldDeterminantRejectsSmallAndNotANumber) {
  Answers a;
  EXPECT_FALSE(waldDeterminant(diag(1, 1e-4, 9e-4, 1), a));  // 9e-8
  EXPECT_TRUE(waldDeterminant(diag(1, 1e-4, 1e-3, 1), a));   // 1e-7
  // The cut on the (2,3) determinant lies between 9e-8 and 1e-7; a NaN entry and an all-zero block
  // fail too.
  Matrix V = diag(1, std::nan(""), 1, 1);
  EXPECT_FALSE(waldDeterminant(V, a));
  EXPECT_FALSE(waldDeterminant(diag(0, 0, 0, 0), a));
}

std::string printed(const char* layout, double x) {
  // Formats one value under a fixed-column layout and returns its first record.
  return formatRecords(Layout(layout), {x}).at(0);
}

// Every combination of round targets the draw can give.
std::vector<std::vector<double>> allTargets() {
  std::vector<std::vector<double>> out;
  for (double b1 : {-3.0, -4.0, -5.0})
    for (double b3 : {0.2, 0.3, 0.4, 0.5})
      for (double b4 : {0.5, 0.7, 0.8, 1.0}) out.push_back({b1, b3 + 0.1, b3, b4});
  return out;
}

TEST(Statistics, ValuesOfTheRoundCoefficientsStayOffTheirRoundingEdges) {
  for (const auto& b : allTargets()) {
    Answers a;
    seventyPercent(b, a);
    oddsAtReference(b, diag(1, 1, 1, 1), a);
    // The same shift is added to all four coefficients, once in each direction.
    for (double e : {-1e-9, 1e-9}) {
      std::vector<double> near = b;
      for (double& v : near) v += e;
      Answers n;
      seventyPercent(near, n);
      oddsAtReference(near, diag(1, 1, 1, 1), n);
      const std::string where = "b = " + std::to_string(b[0]) + " " + std::to_string(b[2]) +
                                " " + std::to_string(b[3]);
      EXPECT_EQ(printed("(F6.2)", n.Reliab70), printed("(F6.2)", a.Reliab70)) << where;
      EXPECT_EQ(printed("(F4.0)", n.Wait70), printed("(F4.0)", a.Wait70)) << where;
      EXPECT_EQ(printed("(F6.2)", n.Odds), printed("(F6.2)", a.Odds)) << where;
      EXPECT_EQ(printed("(F4.0)", n.Prob), printed("(F4.0)", a.Prob)) << where;
    }
    // b2 is formed in binary as b3 + 0.1, so it must print as a value just above it does, away
    // from the F4.1 rounding edge.
    EXPECT_EQ(printed("(F4.1)", b[1]), printed("(F4.1)", b[2] + 0.1 + 1e-9));
  }
}

TEST(Generation, TargetsComeFromTheirListsWithB2OneTenthAboveB3) {
  // drawTargets advances the seed through its reference, and 2000 draws reach every value of each
  // list.
  int seed = 19022014;
  std::set<double> b1s, b3s, b4s;
  for (int i = 0; i < 2000; ++i) {
    double b[4];
    drawTargets(seed, b);
    b1s.insert(b[0]);
    b3s.insert(b[2]);
    b4s.insert(b[3]);
    // Exact equality requires drawTargets to form b2 by the same addition.
    EXPECT_EQ(b[1], b[2] + 0.1);
  }
  EXPECT_EQ(b1s, (std::set<double>{-5, -4, -3}));
  EXPECT_EQ(b3s, (std::set<double>{0.2, 0.3, 0.4, 0.5}));
  EXPECT_EQ(b4s, (std::set<double>{0.5, 0.7, 0.8, 1.0}));
}

TEST(Generation, TargetsFollowTheirThreeUniforms) {
  int seed = 19022014, probe = seed;
  double u[3];
  // probe starts from the same seed, so matching seeds after the call show that drawTargets
  // consumed three uniforms.
  for (double& v : u) UNIRND(probe, v);
  double b[4];
  drawTargets(seed, b);
  EXPECT_EQ(seed, probe);  // three uniforms, no more
  EXPECT_EQ(b[0], u[0] > 0.7 ? -5 : u[0] > 0.3 ? -4 : -3);
  EXPECT_EQ(b[2], u[1] > 0.8 ? 0.5 : u[1] > 0.5 ? 0.4 : u[1] > 0.2 ? 0.3 : 0.2);
  EXPECT_EQ(b[3], u[2] > 0.75 ? 1.0 : u[2] > 0.5 ? 0.8 : u[2] > 0.25 ? 0.7 : 0.5);
}

TEST(Generation, AdjustedLastRegressorGivesTheFittedIndex) {
  Matrix X(4, 5), YMAX(1, 5);
  for (int t = 1; t <= 5; ++t) {
    X(1, t) = 1, X(2, t) = 0.5 * t, X(3, t) = 7.1 - t, X(4, t) = 99;
    YMAX(1, t) = -1.3 + 0.37 * t;
  }
  const std::vector<double> c = {-4, 0.5, 0.4, 0.7};
  // Only periods 2 to 4 are adjusted, so periods 1 and 5 keep their 99.
  REGADJ(c, X, YMAX, 2, 4);
  EXPECT_EQ(X(4, 1), 99);
  EXPECT_EQ(X(4, 5), 99);
  for (int t = 2; t <= 4; ++t) {
    // Exact equality requires the subtractions in this order, followed by the division by c[3].
    EXPECT_EQ(X(4, t), (((YMAX(1, t) - c[0] * X(1, t)) - c[1] * X(2, t)) - c[2] * X(3, t)) / c[3]);
    EXPECT_NEAR(c[0] * X(1, t) + c[1] * X(2, t) + c[2] * X(3, t) + c[3] * X(4, t), YMAX(1, t),
                1e-14);
  }
}

}  // namespace
