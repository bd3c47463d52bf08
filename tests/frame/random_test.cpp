#include "frame/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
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

// Each test starts with the shuffle table of a new run.
class Norrnd : public ::testing::Test {
 protected:
  kv::NorrndTable table;
};

// Deviates from ISEED = 1, computed apart from this code from the exact integer
// stream and the 6.283185308 of the transform. The tolerance allows for an ulp
// or two of difference between maths libraries in log, sin and cos, and is far
// below what the true 2 pi would change (about 1e-10).
bool closeTo(double got, double want) { return std::fabs(got - want) <= 1e-15 * std::fabs(want); }

TEST_F(Norrnd, KnownDeviatesFromSeedOne) {
  int ISEED = 1;
  double Z[5] = {0, 0, 0, 0, 99.0};
  kv::NORRND(table, ISEED, Z, 3);  // odd N: four deviates
  const double first[4] = {-1.0199216930803583, 0.10608452303539957, 0.8095919606891204,
                           -0.12774104074773882};
  for (int i = 0; i < 4; ++i) EXPECT_PRED2(closeTo, Z[i], first[i]) << i;
  EXPECT_EQ(Z[4], 99.0);
  EXPECT_EQ(ISEED, stateAfter(1, 132));  // table of 128, then 4

  double Z2[3] = {0, 0, 99.0};
  kv::NORRND(table, ISEED, Z2, 2);  // the table is kept: no refill
  EXPECT_PRED2(closeTo, Z2[0], -0.5870013609715846);
  EXPECT_PRED2(closeTo, Z2[1], 1.5096886068133903);
  EXPECT_EQ(Z2[2], 99.0);
  EXPECT_EQ(ISEED, stateAfter(1, 134));
  EXPECT_EQ(ISEED, 1463179852);
}

TEST_F(Norrnd, ZeroOrNegativeCountOnFirstCallStillFillsTable) {
  int ISEED = 1;
  double Z[2] = {7.0, 7.0};
  kv::NORRND(table, ISEED, Z, 0);
  EXPECT_EQ(ISEED, stateAfter(1, 128));
  EXPECT_EQ(Z[0], 7.0);
  kv::NORRND(table, ISEED, Z, -3);
  EXPECT_EQ(ISEED, stateAfter(1, 128));
  EXPECT_EQ(Z[0], 7.0);

  // The table filled by the empty call serves the next one exactly as if the
  // call had asked for deviates at once.
  double A[4];
  kv::NORRND(table, ISEED, A, 3);
  kv::NorrndTable freshTable;
  int fresh = 1;
  double B[4];
  kv::NORRND(freshTable, fresh, B, 3);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(A[i], B[i]);
  EXPECT_EQ(ISEED, fresh);
}

TEST_F(Norrnd, OddCountWritesOneMoreAndConsumesTwo) {
  int ISEED = 1;
  double Z[3] = {0.0, 0.0, 99.0};
  kv::NORRND(table, ISEED, Z, 1);
  EXPECT_EQ(ISEED, stateAfter(1, 130));
  EXPECT_NE(Z[1], 0.0);
  EXPECT_EQ(Z[2], 99.0);
}

TEST_F(Norrnd, LongRunLooksStandardNormal) {
  int ISEED = 18092006;
  std::vector<double> Z(200000);
  kv::NORRND(table, ISEED, Z, static_cast<int>(Z.size()));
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

TEST_F(Norrnd, TooShortAnArrayIsRefusedBeforeAnythingIsDrawn) {
  struct Case {
    size_t room;
    int N;
  };
  const Case cases[] = {{3, 3}, {3, 4}, {0, 1}, {127, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.N << " into " << c.room);
    int ISEED = 1;
    std::vector<double> Z(c.room + 1, 7.0);  // one more than the span handed over
    EXPECT_THROW(kv::NORRND(table, ISEED, std::span<double>(Z.data(), c.room), c.N),
                 std::logic_error);
    EXPECT_EQ(ISEED, 1);
    EXPECT_FALSE(table.filled);
    for (double z : Z) EXPECT_EQ(z, 7.0);
  }
  // Room for exactly the even count is enough.
  int ISEED = 1;
  std::vector<double> Z(4);
  EXPECT_NO_THROW(kv::NORRND(table, ISEED, Z, 3));
  EXPECT_EQ(kv::norrndCount(3), 4);
}

}  // namespace
