// The one-period solvers of the Klein model, in the SOLVER role.
#pragma once

#include "programs/klein1/roles.hpp"

namespace klein {

// Solves the linear Klein-I model directly: builds B, GAMX and GAML from the
// coefficient slots (in blocks.BETA, BCOPY, GAMX, GAML), inverts B in place in
// BETA and returns y(t) = -B^-1 GAMX x(t) - B^-1 GAML y(t-1) + B^-1 u. It
// ignores YSTART, YPREV, TOL and the model evaluator. A singular B writes
// " INVERSION OF BETA: IER=" with the inversion code, IER := 1 and leaves
// YSOL unchanged; so does a solution that is not a finite number (without a
// line: the coefficients or data are then beyond any exam).
struct Gauslin {
  Blocks& blocks;
  kv::Units& io;
  void operator()(const double* YSTART, const double* YLAG, int NEND, int NOBS,
                  const double* XOBS, int NEXO, const double* U, int NSTOC, int IT, double* YSOL,
                  double* YPREV, int& IER, const double* AM, double TOL, int NA,
                  Model MODEL) const;
  // B, GAMX and GAML from the coefficients AM, B inverted in BETA, the
  // reduced form into blocks.reduced. False (IER := 1, the message written)
  // when B is singular.
  bool reducedForm(const double* AM, int NEND, int NEXO, int& IER) const;
};

// Solves any model by undamped Gauss-Seidel sweeps: the evaluator is called
// in place, at most 399 times, until no element moves by more than TOL
// (absolute). A model error, an element above 1e50 in magnitude or not a
// number, or 399 sweeps without convergence fail the call: YSOL and YPREV
// return the start values, IER := 1, and the console gets the line with the
// previous call's sweep count and the run's failure count.
struct Gausnonl {
  Blocks& blocks;
  kv::Units& io;
  void operator()(const double* YSTART, const double* YLAG, int NEND, int NOBS,
                  const double* XOBS, int NEXO, const double* U, int NSTOC, int IT, double* YSOL,
                  double* YPREV, int& IER, const double* AM, double TOL, int NA,
                  Model MODEL) const;
};

}  // namespace klein
