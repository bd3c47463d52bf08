// The one-period solvers: GAUSLIN's direct solution satisfies every equation
// of the linear model, GAUSNONL's sweeps reach the same point, and both fail
// soundly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "klein_fixture.hpp"
#include "programs/klein1/model.hpp"
#include "programs/klein1/solvers.hpp"

namespace {

using kleintest::col;
using kleintest::KleinFixture;

// Klein's OLS estimates in the slots of the pure model.
std::vector<double> textbook() {
  std::vector<double> a(24, 0.0);
  const double c[12] = {16.237, 0.193, 0.090, 0.796, 10.126, 0.480,
                        0.333,  -0.112, 1.497, 0.439, 0.146, 0.130};
  const int s[12] = {1, 2, 3, 4, 9, 10, 11, 12, 17, 18, 19, 20};
  for (int k = 0; k < 12; ++k) a[s[k] - 1] = c[k];
  return a;
}

class Solvers : public ::testing::Test {
 protected:
  KleinFixture fx;
  std::vector<double> a = textbook();
  double u[3] = {0, 0, 0};
  int t = col(1935);
  klein::KleinLin lin;
  int solve(klein::Solver solver, double* y, double tol, klein::Model model) {
    double prev[8];
    int ier = 0;
    solver(fx.YHIS.data(), fx.YHIS.data(), 8, fx.NOBS, fx.XOBS.data(), 7, u, 3, t, y, prev, ier,
           a.data(), tol, 24, model);
    return ier;
  }
  // The largest relative miss of y against one evaluation of the model at y.
  double miss(const double* y) {
    double f[8];
    int ier = 0;
    lin(y, fx.XOBS.data(), 7, fx.NOBS, t, fx.YHIS.data(), 8, u, a.data(), f, ier, 3, 24);
    double m = 0;
    for (int i = 0; i < 7; ++i) m = std::max(m, std::abs(f[i] - y[i]) / (1 + std::abs(y[i])));
    return m;
  }
};

TEST_F(Solvers, GauslinSatisfiesEveryEquationAndIgnoresTheTolerance) {
  klein::Gauslin gauslin{fx.blocks, fx.con.io};
  for (auto dist : {std::vector<double>{0, 0, 0}, std::vector<double>{1.5, -0.75, 0.3}}) {
    for (int j = 0; j < 3; ++j) u[j] = dist[j];
    double y[8] = {0, 0, 0, 0, 0, 0, 0, 99};
    ASSERT_EQ(solve(gauslin, y, 1e-15, lin), 0);
    EXPECT_LT(miss(y), 1e-13);
    EXPECT_EQ(y[7], 0.0);  // the auxiliary position solves to 0
    double y2[8];
    ASSERT_EQ(solve(gauslin, y2, 1e-10, lin), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(y[i], y2[i]);
  }
  // BCOPY is B; BETA its inverse.
  for (int i = 1; i <= 8; ++i)
    for (int j = 1; j <= 8; ++j) {
      double s = 0;
      for (int k = 1; k <= 8; ++k) s += fx.blocks.BCOPY(i, k) * fx.blocks.BETA(k, j);
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
    }
  EXPECT_EQ(fx.blocks.BCOPY(1, 5), -a[1]);
  EXPECT_EQ(fx.blocks.GAMX(3, 4), -a[19]);
  EXPECT_EQ(fx.blocks.GAML(2, 6), -a[11]);
}

TEST_F(Solvers, GauslinReportsASingularModelAndLeavesTheSolution) {
  klein::Gauslin gauslin{fx.blocks, fx.con.io};
  a[1] = 0.6, a[9] = 0.4, a[17] = 0;  // 1 - (a2 + a10)(1 - a18) - a4 a18 = 0
  double y[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(solve(gauslin, y, 1e-12, lin), 1);
  ASSERT_EQ(fx.con.lines().size(), 1u);
  EXPECT_EQ(fx.con.lines()[0].substr(0, 24), " INVERSION OF BETA: IER=");
  EXPECT_EQ(fx.con.lines()[0], " INVERSION OF BETA: IER= 2000");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(y[i], i + 1.0);
}

TEST_F(Solvers, GausnonlReachesTheDirectSolution) {
  klein::Gauslin gauslin{fx.blocks, fx.con.io};
  klein::Gausnonl gausnonl{fx.blocks, fx.con.io};
  double direct[8], swept[8];
  ASSERT_EQ(solve(gauslin, direct, 1e-12, lin), 0);
  ASSERT_EQ(solve(gausnonl, swept, 1e-12, lin), 0);
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(swept[i], direct[i], 1e-9);
  EXPECT_GT(fx.blocks.IPREV, 1);
  EXPECT_TRUE(fx.con.lines().empty());
}

TEST_F(Solvers, GausnonlFailuresReturnTheStartValues) {
  klein::Gausnonl gausnonl{fx.blocks, fx.con.io};
  struct Case {
    const char* what;
    double P;     // slot 2: C on P
    double W1;    // slot 6: C on W-1
    int sweeps;   // IPREV after the failure, 0: not looked at
  };
  // A slope of C on P of 3 makes the sweeps explode; a coefficient that is
  // not a number makes every value NaN, which must not pass as converged.
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {{"diverging sweeps", 3.0, 0, 0}, {"not a number", 0.193, NaN, 1}};
  int failures = 0, previous = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    a = textbook();
    a[1] = c.P;
    a[5] = c.W1;
    double y[8];
    fx.con.clear();
    EXPECT_EQ(solve(gausnonl, y, 1e-12, lin), 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(y[i], fx.YHIS(i + 1, t));
    ++failures;
    ASSERT_EQ(fx.con.lines().size(), 1u);
    char expect[100];
    std::snprintf(expect, sizeof expect,
                  " Gausnonl: no-converg. Previous required%5d iter. Total rejec.=%5d", previous,
                  failures);
    EXPECT_EQ(fx.con.lines()[0], expect);
    previous = fx.blocks.IPREV;
    if (c.sweeps != 0) {
      EXPECT_EQ(fx.blocks.IPREV, c.sweeps);
    }
  }
  EXPECT_EQ(fx.blocks.NREJ, 2);
}

TEST_F(Solvers, GausnonlFailsAtOnceOnAModelError) {
  klein::Gausnonl gausnonl{fx.blocks, fx.con.io};
  klein::KleinLn ln{fx.blocks, fx.con.io};
  fx.XOBS(3, t) = 0;  // T: its logarithm fails
  double y[8];
  EXPECT_EQ(solve(gausnonl, y, 1e-10, ln), 1);
  EXPECT_EQ(fx.blocks.IPREV, 1);  // after one sweep
}

}  // namespace
