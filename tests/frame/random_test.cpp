#include "frame/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The generator's step in exact integer arithmetic, independent of the
// double-precision route the generator takes.
int nextState(int s) { return static_cast<int>((static_cast<int64_t>(s) * 16807) % 2147483647); }

int stateAfter(int seed, int calls) {
  for (int i = 0; i < calls; ++i) seed = nextState(seed);
  return seed;
}

TEST(Unirnd, FirstStepsFromOne) {
  int ISEED = 1;
  double U;
  kv::UNIRND(ISEED, U);
  EXPECT_EQ(ISEED, 16807);
  EXPECT_EQ(U, 16807.0 / 2147483647.0);
  EXPECT_NEAR(U, 7.826369259e-6, 1e-15);
  kv::UNIRND(ISEED, U);
  EXPECT_EQ(ISEED, 282475249);  // 16807^2
  kv::UNIRND(ISEED, U);
  EXPECT_EQ(ISEED, 1622650073);  // 16807^3 mod 2147483647
}

TEST(Unirnd, StateAfterTenThousandCalls) {
  int ISEED = 1;
  double U;
  for (int i = 0; i < 10000; ++i) kv::UNIRND(ISEED, U);
  EXPECT_EQ(ISEED, 1043618065);
}

TEST(Unirnd, MatchesIntegerArithmeticAndStaysInOpenInterval) {
  for (int seed : {1, 2, 12345, 18092006, 19022014, 9122014, 2147483646}) {
    int ISEED = seed;
    int ref = seed;
    for (int i = 0; i < 20000; ++i) {
      double U;
      kv::UNIRND(ISEED, U);
      ref = nextState(ref);
      ASSERT_EQ(ISEED, ref) << "seed " << seed << " step " << i;
      ASSERT_EQ(U, static_cast<double>(ref) / 2147483647.0);
      ASSERT_GT(U, 0.0);
      ASSERT_LT(U, 1.0);
    }
  }
}

class Norrnd : public ::testing::Test {
 protected:
  void SetUp() override { kv::resetNorrndForTest(); }
  void TearDown() override { kv::resetNorrndForTest(); }
};

// Deviates from ISEED = 1, computed apart from this code from the exact integer
// stream and the 6.283185308 of the transform. The tolerance allows for an ulp
// or two of difference between maths libraries in log, sin and cos, and is far
// below what the true 2 pi would change (about 1e-10).
bool closeTo(double got, double want) { return std::fabs(got - want) <= 1e-15 * std::fabs(want); }

TEST_F(Norrnd, KnownDeviatesFromSeedOne) {
  int ISEED = 1;
  double Z[5] = {0, 0, 0, 0, 99.0};
  kv::NORRND(ISEED, Z, 3);  // odd N: four deviates
  const double first[4] = {-1.0199216930803583, 0.10608452303539957, 0.8095919606891204,
                           -0.12774104074773882};
  for (int i = 0; i < 4; ++i) EXPECT_PRED2(closeTo, Z[i], first[i]) << i;
  EXPECT_EQ(Z[4], 99.0);
  EXPECT_EQ(ISEED, stateAfter(1, 132));  // table of 128, then 4

  double Z2[3] = {0, 0, 99.0};
  kv::NORRND(ISEED, Z2, 2);  // the table is kept: no refill
  EXPECT_PRED2(closeTo, Z2[0], -0.5870013609715846);
  EXPECT_PRED2(closeTo, Z2[1], 1.5096886068133903);
  EXPECT_EQ(Z2[2], 99.0);
  EXPECT_EQ(ISEED, stateAfter(1, 134));
  EXPECT_EQ(ISEED, 1463179852);
}

TEST_F(Norrnd, ZeroOrNegativeCountOnFirstCallStillFillsTable) {
  int ISEED = 1;
  double Z[2] = {7.0, 7.0};
  kv::NORRND(ISEED, Z, 0);
  EXPECT_EQ(ISEED, stateAfter(1, 128));
  EXPECT_EQ(Z[0], 7.0);
  kv::NORRND(ISEED, Z, -3);
  EXPECT_EQ(ISEED, stateAfter(1, 128));
  EXPECT_EQ(Z[0], 7.0);

  // The table filled by the empty call serves the next one exactly as if the
  // call had asked for deviates at once.
  double A[4];
  kv::NORRND(ISEED, A, 3);
  kv::resetNorrndForTest();
  int fresh = 1;
  double B[4];
  kv::NORRND(fresh, B, 3);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(A[i], B[i]);
  EXPECT_EQ(ISEED, fresh);
}

TEST_F(Norrnd, OddCountWritesOneMoreAndConsumesTwo) {
  int ISEED = 1;
  double Z[3] = {0.0, 0.0, 99.0};
  kv::NORRND(ISEED, Z, 1);
  EXPECT_EQ(ISEED, stateAfter(1, 130));
  EXPECT_NE(Z[1], 0.0);
  EXPECT_EQ(Z[2], 99.0);
}

TEST_F(Norrnd, LongRunLooksStandardNormal) {
  int ISEED = 18092006;
  std::vector<double> Z(200000);
  kv::NORRND(ISEED, Z.data(), static_cast<int>(Z.size()));
  double s = 0, s2 = 0;
  for (double z : Z) {
    ASSERT_TRUE(std::isfinite(z));
    s += z;
    s2 += z * z;
  }
  double n = static_cast<double>(Z.size());
  EXPECT_NEAR(s / n, 0.0, 0.01);
  EXPECT_NEAR(s2 / n, 1.0, 0.02);
}

}  // namespace
