// The triangular factor, the one-sided distance and the plausibility checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "klein_fixture.hpp"
#include "programs/klein1/checks.hpp"

namespace {

using kleintest::CapturedConsole;
const double NaN = std::numeric_limits<double>::quiet_NaN();

// The 2 by 2 cases take A and T by columns and factor A = T'T with T lower triangular, built from
// the last row up: in the first case T22 = sqrt(4) = 2, T21 = 2/2 = 1, T11 = sqrt(5 - 1) = 2.
TEST(Choldec, FactorsAndFollowsItsPivotRules) {
  struct Case {
    const char* what;
    double A[4];  // by columns
    double T[4];  // expected, by columns: T11, T21, T12, T22
  };
  const Case cases[] = {
      {"positive definite", {5, 2, 2, 4}, {2, 1, 0, 2}},
      {"sum of squares beyond the diagonal keeps the sum", {1, 2, 2, 1}, {4, 2, 0, 1}},
      {"zero pivot keeps q above the diagonal", {1, 1, 1, 1}, {0, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every entry starts at -9, so an entry the routine never writes fails the comparison.
    double T[4] = {-9, -9, -9, -9};
    klein::CHOLDEC(c.A, T, 2, 2);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(T[k], c.T[k]) << k;
  }
  // A(N,N) <= 0: T(N,N) = 0 and the rest of row N as it was.
  const double A[4] = {2, 1, 1, -1};
  double T[4] = {7, 8, 9, 10};
  klein::CHOLDEC(A, T, 2, 2);
  // A22 = -1 is not positive, so T22 becomes 0 and T21 keeps the 8 it held before the call.
  EXPECT_EQ(T[3], 0.0);
  EXPECT_EQ(T[1], 8.0);
}

TEST(Choldec, ReproducesAPositiveDefiniteThreeByThree) {
  // S11 = 3, S22 = 2, S33 = 2 with the covariance pattern of the exam.
  const double A[9] = {3, -1, 1, -1, 2, -1, 1, -1, 2};
  double T[16] = {};
  // The order is 3 but T has stride 4, so the checks read T(i,j) at T[i + 4 j]; T'T must give A
  // back and T must be zero above the diagonal.
  klein::CHOLDEC(A, T, 4, 3);  // leading dimension of the factor 4
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += T[k + 4 * i] * T[k + 4 * j];
      EXPECT_NEAR(s, A[i + 3 * j], 1e-14);
      if (j > i) {
        EXPECT_NEAR(T[i + 4 * j], 0, 1e-15);
      }
    }
}

TEST(Devsign, MeasuresTheLargestExcessAndPenalisesShortfalls) {
  const double targ[3] = {5, -2, 0};
  struct Case {
    double est[3];
    double D;
  };
  const Case cases[] = {
      {{5.00001, -2.00002, 7}, 2e-5},
      {{4.99999, -2.00002, 7}, 1000.00001},
      {{5, -2, 1e9}, 0},
      {{5, NaN, 0}, std::numeric_limits<double>::infinity()},
  };
  // Only nonzero targets count: an estimate of 1e9 against target 0 gives 0. A shortfall of 1e-5
  // on the first target gives 1000.00001.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(klein::DEVSIGN(cases[k].est, targ, 3), cases[k].D, 1e-9);
  // EXPECT_NEAR cannot compare an infinite result, so the NaN case is checked for exact equality.
  EXPECT_EQ(klein::DEVSIGN(cases[3].est, targ, 3), std::numeric_limits<double>::infinity());
  const double zero[2] = {0, 0}, any[2] = {1, -1};
  EXPECT_EQ(klein::DEVSIGN(any, zero, 2), 0.0);
}

TEST(Chkrange, FlagsValuesOutsideTheRangeAndPrintsThem) {
  struct Case {
    double v;
    int flag;
  };
  // The bounds are asymmetric: -50 is flagged but -49.9999 is not, and 1500 passes while 1500.0001
  // is flagged. NaN is flagged too; each flagged case prints exactly one line.
  const Case cases[] = {{-50, 1}, {1500.0001, 1}, {-49.9999, 0}, {1500, 0}, {NaN, 1}};
  for (const Case& c : cases) {
    double y[7] = {10, 20, 30, 40, 50, 60, c.v};
    CapturedConsole con;
    int flag = -1;
    klein::CHKRANGE(y, 7, flag, con.io);
    EXPECT_EQ(flag, c.flag) << c.v;
    EXPECT_EQ(con.lines().size(), static_cast<size_t>(c.flag));
  }
  double y[7] = {10, 20, 30, 40, 50, 60, -70};
  CapturedConsole con;
  int flag = 0;
  klein::CHKRANGE(y, 7, flag, con.io);
  // The printed line gives every value with one decimal after the fixed label.
  EXPECT_EQ(con.lines()[0], "Meaningful? no!   10.0   20.0   30.0   40.0   50.0   60.0  -70.0");
}

// Two periods of the Klein variables (C, I, Wp, X, P, K, W, aux): a
// plausible pair, then one value of period t changed.
struct Pair {
  // The first 8 values are period t-1 and the last 8 are period t; the checks get a pointer to
  // period t.
  double y[16] = {100, 10, 60, 120, 40, 200, 70, 0, 100, 10, 60, 120, 40, 200, 70, 0};
};

TEST(Chkystoc, AppliesEveryTestAndPrintsOnlyForX) {
  struct Case {
    const char* what;
    int var;  // 1..7, 0: none
    double value;
    int IER;
    bool line;
  };
  const Case cases[] = {
      {"plausible", 0, 0, 0, false},
      {"C grows by 1.5", 1, 150, 0, false},
      {"C grows by more", 1, 150.0001, 1, false},
      {"C falls to 1/1.5", 1, 66.67, 0, false},
      {"C falls further", 1, 66.66, 1, false},
      {"C not a number", 1, NaN, 1, false},
      {"C not positive", 1, 0, 1, false},
      {"I at the lower bound", 2, -9999, 1, false},
      {"I above it", 2, -9998, 0, false},
      {"I grows freely", 2, 1000, 0, false},
      {"X out of its band", 4, 200, 1, true},
      {"P has no growth test", 5, 59, 0, false},
      {"P not positive", 5, -1, 1, false},
      {"K out of its band", 6, 301, 1, false},
      {"C = 2 (P + W)", 1, 110, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair p;
    // P = 20 and W = 35 are set in both periods, so neither one jumps, and C = 110 sits exactly at
    // 2 (P + W), which passes.
    if (c.var == 1 && c.value == 110) {  // C = 2 (P + W) with P + W = 55
      p.y[8 + 4] = 20, p.y[8 + 6] = 35;
      p.y[4] = 20, p.y[6] = 35;
    }
    if (c.var != 0) p.y[8 + c.var - 1] = c.value;
    CapturedConsole con;
    // ier starts at -1, so a call that never sets it fails the test.
    int ier = -1;
    klein::CHKYSTOC(p.y + 8, 1955, 8, ier, con.io);
    EXPECT_EQ(ier, c.IER);
    EXPECT_EQ(con.lines().size(), c.line ? 1u : 0u);
  }
  Pair p;
  p.y[8 + 3] = 200;
  CapturedConsole con;
  int ier = 0;
  // X = 200 against 120 in the period before is out of its band. The one printed line names the
  // variable and contains the year passed in.
  klein::CHKYDET(p.y + 8, 1955, 8, ier, con.io);
  ASSERT_EQ(con.lines().size(), 1u);
  EXPECT_EQ(con.lines()[0].substr(0, 20), "VARIABILE YDET(4),IC");
  EXPECT_NE(con.lines()[0].find("1955"), std::string::npos);
}

TEST(Chkystoc, CAboveTwicePPlusWFails) {
  Pair p;
  p.y[8 + 4] = 20, p.y[8 + 6] = 29.9;  // 2 (P + W) = 99.8 < C = 100
  p.y[4] = 20, p.y[6] = 29.9;
  CapturedConsole con;
  int ier = 0;
  klein::CHKYSTOC(p.y + 8, 1955, 8, ier, con.io);
  EXPECT_EQ(ier, 1);
}

}  // namespace
