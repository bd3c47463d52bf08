#include "frame/multistart.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <vector>

namespace {

using Span = std::span<const double>;

// Two basins along x: a deeper one near x = -1 and a shallower one near x = +1.
double twoMinima(Span p) {
  const double x = p[0], y = p[1];
  return (x * x - 1) * (x * x - 1) + 0.3 * x + (y - 0.5) * (y - 0.5);
}

TEST(MultiStart, TheStartSetFindsTheGlobalMinimumAndOneWrongStartDoesNot) {
  kv::MultiStart ms(2);
  const std::vector<double> wrongOnly{1.2, 0.0};
  const auto& alone = ms.run(twoMinima, wrongOnly);
  ASSERT_EQ(alone.runs, 1);
  EXPECT_GT(alone.x[0], 0.5);  // stays in the shallower basin
  const double local = alone.f;

  const std::vector<double> starts{1.2, 0.0, 0.8, 1.0, -0.5, 2.0};
  const auto& best = ms.run(twoMinima, starts);
  EXPECT_EQ(best.runs, 3);
  EXPECT_EQ(best.start, 2);
  EXPECT_LT(best.x[0], -0.9);
  EXPECT_NEAR(best.x[1], 0.5, 1e-6);
  EXPECT_TRUE(kv::keyBeaten(best.f, local));
  EXPECT_FALSE(kv::keyBeaten(local, best.f));
  EXPECT_FALSE(kv::keyBeaten(best.f, best.f));
}

TEST(MultiStart, AGivenGradientFindsTheSameMinimaWithFewerEvaluations) {
  int calls = 0;
  auto f = [&](Span p) {
    ++calls;
    return twoMinima(p);
  };
  auto g = [](Span p, std::span<double> out) {
    out[0] = 4 * p[0] * (p[0] * p[0] - 1) + 0.3;
    out[1] = 2 * (p[1] - 0.5);
  };
  auto anywhere = [](Span) { return true; };
  const std::vector<double> starts{1.2, 0.0, -0.5, 2.0};
  kv::MultiStart ms(2);
  const auto& withDifferences = ms.run(f, anywhere, starts);
  const double fd = withDifferences.f;
  const int differenceCalls = calls;
  calls = 0;
  const auto& withGradient = ms.run(f, g, anywhere, starts);
  EXPECT_NEAR(withGradient.f, fd, 1e-10);
  EXPECT_EQ(withGradient.start, 1);
  EXPECT_LT(withGradient.x[0], -0.9);
  EXPECT_LT(calls, differenceCalls);
}

TEST(MultiStart, ConvergesOnCurvedAndBadlyScaledValleys) {
  struct Case {
    const char* name;
    double (*f)(Span);
    std::vector<double> start, optimum;
    double tol;  // relative to the optimum's size
  };
  const std::vector<Case> cases{
      {"Rosenbrock",
       [](Span p) { return 100 * std::pow(p[1] - p[0] * p[0], 2) + std::pow(1 - p[0], 2); },
       {-1.2, 1.0}, {1.0, 1.0}, 1e-5},
      // a variance in thousands next to a coefficient below 1, correlated
      {"scaled",
       [](Span p) {
         const double a = (p[0] - 5000) / 1000, b = (p[1] - 0.1) * 10;
         return a * a + b * b + a * b;
       },
       {200.0, 0.7}, {5000.0, 0.1}, 1e-6},
  };
  for (const auto& c : cases) {
    kv::MultiStart ms(2);
    std::vector<double> x = c.start;
    const double f = ms.minimise(c.f, x);
    EXPECT_TRUE(std::isfinite(f)) << c.name;
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(x[i], c.optimum[i], c.tol * std::max(1.0, std::fabs(c.optimum[i]))) << c.name;
    }
  }
}

// The unconstrained minimum (-1, 2) lies outside the region x >= 0; the
// minimum over the region is on its boundary at (0, 2).
double outsideMinimum(Span p) { return (p[0] + 1) * (p[0] + 1) + (p[1] - 2) * (p[1] - 2); }

TEST(MultiStart, NeverLeavesTheRegionAndStopsOnItsBoundary) {
  // Once with an admissibility test (the objective must never see a point
  // outside), once with the objective alone returning NaN outside.
  int outsideCalls = 0;
  auto watched = [&](Span p) {
    if (p[0] < 0) ++outsideCalls;
    return outsideMinimum(p);
  };
  auto region = [](Span p) { return p[0] >= 0; };
  auto nanOutside = [](Span p) {
    return p[0] < 0 ? std::numeric_limits<double>::quiet_NaN() : outsideMinimum(p);
  };
  const std::vector<double> starts{3.0, -1.0, 0.5, 5.0};
  kv::MultiStart ms(2);
  const auto& a = ms.run(watched, region, starts);
  EXPECT_EQ(outsideCalls, 0);
  ASSERT_EQ(a.runs, 2);
  EXPECT_GE(a.x[0], 0.0);
  EXPECT_LT(a.x[0], 1e-6);
  EXPECT_NEAR(a.x[1], 2.0, 1e-6);
  EXPECT_NEAR(a.f, 1.0, 1e-6);

  const auto& b = ms.run(nanOutside, starts);
  EXPECT_GE(b.x[0], 0.0);
  EXPECT_NEAR(b.f, 1.0, 1e-6);
}

TEST(MultiStart, SlidesAlongASlantingBoundary) {
  // The unconstrained minimum (1, 1) is outside x + y <= 1, x, y >= 0; over
  // the region the minimum is (0.5, 0.5), reached from starts that first touch
  // the slanting side elsewhere.
  auto region = [](Span p) { return p[0] >= 0 && p[1] >= 0 && p[0] + p[1] <= 1; };
  auto f = [](Span p) { return (p[0] - 1) * (p[0] - 1) + (p[1] - 1) * (p[1] - 1); };
  kv::MultiStart ms(2);
  for (const std::vector<double>& start :
       {std::vector<double>{0.05, 0.6}, std::vector<double>{0.9, 0.0}, std::vector<double>{0.0, 0.0}}) {
    std::vector<double> x = start;
    const double fx = ms.minimise(f, region, x);
    EXPECT_NEAR(fx, 0.5, 1e-8) << start[0] << "," << start[1];
    EXPECT_NEAR(x[0], 0.5, 1e-4);
    EXPECT_LE(x[0] + x[1], 1.0);
  }
}

TEST(MultiStart, AKnownMinimumAndABudgetShortenRuns) {
  int calls = 0;
  auto f = [&](Span p) {
    ++calls;
    return twoMinima(p);
  };
  kv::MultiStart ms(2);
  std::vector<double> local{1.2, 0.0};
  const double fLocal = ms.minimise(f, local);
  const int fullCalls = calls;

  // A run towards the known minimum stops near it, no lower than it; a run
  // into the other basin is not held.
  ms.setKnown(local, 1e-2);
  calls = 0;
  std::vector<double> x{1.2, 0.0};
  const double near = ms.minimise(f, x);
  EXPECT_LT(calls, fullCalls);
  EXPECT_GE(near, fLocal);
  EXPECT_FALSE(kv::keyBeaten(near, fLocal));
  std::vector<double> other{-0.5, 2.0};
  EXPECT_TRUE(kv::keyBeaten(ms.minimise(f, other), fLocal));
  ms.forgetKnown();

  kv::MultiStart budget(2, kv::MultiStartOptions{.maxEvaluations = 10});
  calls = 0;
  std::vector<double> y{-1.2, 1.0};
  const double fy = budget.minimise(
      [&](Span p) {
        ++calls;
        return 100 * std::pow(p[1] - p[0] * p[0], 2) + std::pow(1 - p[0], 2);
      },
      y);
  EXPECT_TRUE(std::isfinite(fy));
  EXPECT_LE(calls, 10 + 2 * 2);  // the budget is checked between steps
}

TEST(MultiStart, StartsOutsideTheRegionAreNotRun) {
  auto region = [](Span p) { return p[0] >= 0; };
  kv::MultiStart ms(2);
  std::vector<double> x{-0.5, 1.0};
  EXPECT_EQ(ms.minimise(outsideMinimum, region, x), std::numeric_limits<double>::infinity());
  EXPECT_EQ(x[0], -0.5);  // left as given

  const std::vector<double> outside{-0.5, 1.0, -2.0, 0.0};
  const auto& none = ms.run(outsideMinimum, region, outside);
  EXPECT_EQ(none.runs, 0);
  EXPECT_EQ(none.start, -1);
  EXPECT_FALSE(kv::keyBeaten(none.f, 10.0));

  const std::vector<double> mixed{-0.5, 1.0, 1.0, 1.0};
  const auto& one = ms.run(outsideMinimum, region, mixed);
  EXPECT_EQ(one.runs, 1);
  EXPECT_EQ(one.start, 1);
}

TEST(MultiStart, KeyBeatenOnlyBeyondRoundingNoise) {
  struct Case {
    double best, key, relTol;
    bool beaten;
  };
  const Case cases[] = {
      {1000.0 - 0.06, 1000.0, 1e-8, true},    // another optimum, 0.06 lower
      {1000.0 - 1e-7, 1000.0, 1e-8, false},   // the same optimum, rounding apart
      {1000.0 + 1.0, 1000.0, 1e-8, false},    // worse
      {-0.5, 1e-9, 1e-8, true},               // near 0 the tolerance is absolute
      {1e-9 - 5e-9, 1e-9, 1e-8, false},
      {999.0, 1000.0, 1e-2, false},           // caller's looser tolerance
      {std::numeric_limits<double>::infinity(), 1.0, 1e-8, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kv::keyBeaten(c.best, c.key, c.relTol), c.beaten) << c.best << " vs " << c.key;
  }
}

}  // namespace
