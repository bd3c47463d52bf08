// Option normalisation, the names of lagged variables and the elapsed time.
#include <gtest/gtest.h>

#include "programs/klein1/options.hpp"

namespace {

TEST(Options, Normalisation) {
  struct Case {
    int read, nonlskip, iestrnd;
  };
  // Each reading is normalised on its own: nonlskip becomes 0 for readings up to 0 and 1 above
  // that, and iestrnd is clamped into 1..3.
  for (const Case& c : {Case{-2, 0, 1}, Case{0, 0, 1}, Case{1, 1, 1}, Case{2, 1, 2},
                        Case{3, 1, 3}, Case{5, 1, 3}, Case{7, 1, 3}}) {
    EXPECT_EQ(klein::normaliseNonlskip(c.read), c.nonlskip) << c.read;
    EXPECT_EQ(klein::normaliseIestrnd(c.read), c.iestrnd) << c.read;
  }
}

TEST(Options, LagNames) {
  // The "-1" suffix starts after as many characters as the name has non-blank ones, and is cut off
  // at the eighth column.
  EXPECT_EQ(klein::lagName("C       "), "C-1     ");
  EXPECT_EQ(klein::lagName("Wp      "), "Wp-1    ");
  EXPECT_EQ(klein::lagName("ABCDEFG "), "ABCDEFG-");
  EXPECT_EQ(klein::lagName("ABCDEFGH"), "ABCDEFGH");
  EXPECT_EQ(klein::lagName("A B     "), "A -1    ");  // two non-blank characters
}

TEST(Clock, ElapsedTimeAcrossMidnightIsPositive) {
  const klein::ClockReading start{20000, 8639000};  // 23:58:10.00
  EXPECT_EQ(klein::elapsedHundredths(start, {20000, 8639950}), 950);
  // From 8639000 to midnight at 8640000 is 1000 hundredths, and 500 more into the next day gives
  // 1500.
  EXPECT_EQ(klein::elapsedHundredths(start, {20001, 500}), 1500);   // 00:00:05.00 next day
  EXPECT_EQ(klein::elapsedHundredths(start, {20003, 8639000}), 3 * 8640000LL);
  const klein::ClockReading now = klein::readClock();
  EXPECT_GE(now.hundredths, 0);
  // A day holds 8640000 hundredths, so the time of day stays within 0..8639999.
  EXPECT_LT(now.hundredths, 8640000);
  EXPECT_GE(klein::elapsedHundredths(now, klein::readClock()), 0);
}

}  // namespace
