#include "frame/cholrev.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Cholrev, FactorsFromTheLastRowUpwards) {
  // A = [4 2; 2 2]: T(2,2) = sqrt 2, T(2,1) = 2/sqrt 2, T(1,1) = sqrt(4 - 2), T(1,2) = 0.
  const double A[4] = {4, 2, 2, 2};
  double T[6] = {9, 9, 9, 9, 9, 9};  // leading dimension 3: row 3 is not touched
  EXPECT_EQ(kv::CHOLREV(A, 2, T, 3, 2), 0);
  EXPECT_EQ(T[0], std::sqrt(4 - (2 / std::sqrt(2.0)) * (2 / std::sqrt(2.0))));
  EXPECT_EQ(T[1], 2 / std::sqrt(2.0));
  EXPECT_EQ(T[3], 0.0);
  EXPECT_EQ(T[4], std::sqrt(2.0));
  EXPECT_EQ(T[2], 9.0);
  EXPECT_EQ(T[5], 9.0);

  // N = 1: the square root and nothing else.
  const double V[1] = {400.0001};
  double t1[2] = {0, 5};
  EXPECT_EQ(kv::CHOLREV(V, 1, t1, 1, 1), 0);
  EXPECT_EQ(t1[0], std::sqrt(400.0001));
  EXPECT_EQ(t1[1], 5.0);
}

TEST(Cholrev, ThreeByThreeReproducesTheMatrixAndReadsOnlyTheLowerTriangle) {
  // A = L L' for a known L, with junk in the strict upper triangle of A.
  const double A[9] = {4, 2, -2, 1e300, 10, 5, std::nan(""), 1e300, 9};
  double T[9];
  ASSERT_EQ(kv::CHOLREV(A, 3, T, 3, 3), 0);
  auto a = [&](int i, int j) { return i >= j ? A[(i - 1) + 3 * (j - 1)] : A[(j - 1) + 3 * (i - 1)]; };
  auto t = [&](int i, int j) { return T[(i - 1) + 3 * (j - 1)]; };
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      if (j > i) {
        EXPECT_EQ(t(i, j), 0.0) << i << "," << j;
      }
      double s = 0;
      for (int k = 1; k <= 3; ++k) s += t(k, i) * t(k, j);
      EXPECT_NEAR(s, a(i, j), 1e-12) << i << "," << j;
    }
}

TEST(Cholrev, ReportsTheRowOfAPivotThatIsNotPositive) {
  const double zero[1] = {0};
  double T[4];
  EXPECT_EQ(kv::CHOLREV(zero, 1, T, 1, 1), 1);
  const double nan[1] = {std::nan("")};
  EXPECT_EQ(kv::CHOLREV(nan, 1, T, 1, 1), 1);
  // [1 2; 2 4] is singular: row 1 has pivot 1 - 4/4 = 0.
  const double singular[4] = {1, 2, 2, 4};
  EXPECT_EQ(kv::CHOLREV(singular, 2, T, 2, 2), 1);
  const double negative[4] = {1, 0, 0, -1};
  EXPECT_EQ(kv::CHOLREV(negative, 2, T, 2, 2), 2);
}

TEST(Distr2a, ThirdEstimateIsHeldFromAbove) {
  const double T[4] = {10, 0.1, -10, 100};
  struct Case {
    double est[4];
    double D;
  };
  const Case cases[] = {
      {{10, 0.1, -10, 100}, 0},
      {{10.3, 0.12, -10.2, 100.5}, ((0.3 + (0.12 - 0.1)) + 0.2) + 0.5},
      {{10, 0.1, -9.99, 100}, 1e12},                    // b3 above its round value
      {{9.999, 0.1, -10, 100}, 1e12},                   // b1 below
      {{10, 0.1, -10, 99.99}, 1e12},                    // the variance below
      {{10, std::nan(""), -10, 100}, 1e12},             // not a number is a miss
      {{10, 0.1, std::nan(""), 100}, 1e12},
      {{9, 0.09, -9, 99}, 4e12},
  };
  for (const Case& c : cases) EXPECT_NEAR(kv::DISTR2A(c.est, T), c.D, 1e-12) << c.est[0];
  const double third[4] = {10, 0.1, -10.25, 100};
  EXPECT_EQ(kv::DISTR2A(third, T), 0.25);
}

}  // namespace
