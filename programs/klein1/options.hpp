// The four exam options that follow the coefficient blocks of the data file,
// the names of the lagged variables, and the run's clock.
#pragma once

#include <string>

namespace klein {

struct Options {
  int NONLSKIP = 0;     // 0: the nonlinear consumption exercises run; 1: skipped
  int IESTRND = 1;      // estimator made round: 1 OLS, 2 2SLS, 3 3SLS
  int KLONLY = 0;       // > 0: every student gets the pure Klein-I model
  double RHOSIMUL = 0;  // AR(1) coefficient of the simulated disturbances
};

// 0 or less becomes 0, anything else 1.
inline int normaliseNonlskip(int v) { return v <= 0 ? 0 : 1; }
// 1 or less becomes 1, 2 stays, 3 or more becomes 3.
inline int normaliseIestrnd(int v) { return v <= 1 ? 1 : v >= 3 ? 3 : 2; }

// The name of a lagged variable: the first m characters of the 8-character
// name, m its number of non-blank characters, then "-1", blank-padded or cut
// to 8 characters ("C" gives "C-1").
std::string lagName(const std::string& name);

// A moment of the local clock: the day (days since the epoch, local time) and
// the time of day in hundredths of a second since midnight.
struct ClockReading {
  long long day = 0;
  int hundredths = 0;
};
ClockReading readClock();

// Hundredths of a second from `start` to `now`. A midnight (or several)
// between them adds the days, so the result is never negative for a clock
// that moves forward.
long long elapsedHundredths(const ClockReading& start, const ClockReading& now);

}  // namespace klein
