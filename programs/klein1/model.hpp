// The Klein-I model: three stochastic equations (consumption C, investment I,
// private wages Wp) and four identities, evaluated for one period in the MODEL
// role. The linear model and three forms of the consumption equation.
//
// Endogenous positions: 1 C, 2 I, 3 Wp, 4 X, 5 P, 6 K, 7 W, 8 the log-form
// systematic part of consumption (nonlinear forms only).
// Exogenous positions: 1 the intercept series, 2 Wg, 3 T, 4 A, 5 G, 6 F, 7 Sc.
// Coefficient slots, 8 per equation:
//   C : 1 | P | P-1 | W  | T   | W-1 | C-1 | Sc
//   I : 1 | P | P-1 | K-1| A   | I-1 | F   | T
//   Wp: 1 | X | X-1 | A  | Wg  | W-1 | I-1 | G
#pragma once

#include "programs/klein1/roles.hpp"

namespace klein {

inline constexpr int NEQ = 3;      // stochastic equations
inline constexpr int NSLOT = 8;    // coefficient slots of each
inline constexpr int NKLEIN = 7;   // endogenous variables of the model proper
inline constexpr int NXKLEIN = 7;  // exogenous series the model reads

// ln x for x > 0. Otherwise -20, the warning record on the console, and
// SFLAG := 1.
double SAFELOG(double x, Blocks& blocks, kv::Units& io);

// The linear model. Each equation reads the current values from YT at the
// moment it is evaluated, so with YOUT = YT one call is one Gauss-Seidel
// sweep. Sums run left to right with the disturbance added last; YOUT(8) and
// IER are not touched.
struct KleinLin {
  void operator()(const double* YT, const double* XOBS, int NEXO, int NOBS, int IT,
                  const double* YLAG, int NEND, const double* U, const double* AM,
                  double* YOUT, int& IER, int NSTOC, int NA) const;
};

// Consumption in logarithms: YOUT(8) := Z + u1, then YOUT(1) := exp(YT(8)).
// A non-positive P, P-1, W, W-1 or C-1 gets the positivity report. IER := 1
// when a logarithm met an argument <= 0 or the exponential is not finite.
struct KleinLn {
  Blocks& blocks;
  kv::Units& io;
  void operator()(const double* YT, const double* XOBS, int NEXO, int NOBS, int IT,
                  const double* YLAG, int NEND, const double* U, const double* AM,
                  double* YOUT, int& IER, int NSTOC, int NA) const;
};

// Consumption exponential with an additive disturbance: YOUT(8) := Z,
// YOUT(1) := exp(Z) + u1.
struct KleinEx {
  Blocks& blocks;
  kv::Units& io;
  void operator()(const double* YT, const double* XOBS, int NEXO, int NOBS, int IT,
                  const double* YLAG, int NEND, const double* U, const double* AM,
                  double* YOUT, int& IER, int NSTOC, int NA) const;
};

// Consumption exponential with an AR(1) disturbance (coefficient RHO):
// YOUT(1) := ((RHO*C-1 + exp(Zt)) - RHO*exp(Zl)) + u1, with Zl the systematic
// part one period earlier. Reads two periods back, so IT >= 3.
struct KleinAr {
  Blocks& blocks;
  kv::Units& io;
  void operator()(const double* YT, const double* XOBS, int NEXO, int NOBS, int IT,
                  const double* YLAG, int NEND, const double* U, const double* AM,
                  double* YOUT, int& IER, int NSTOC, int NA) const;
};

}  // namespace klein
