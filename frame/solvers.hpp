// One-period model solution. A model evaluator computes, for one period, the
// values the model's equations give for the endogenous variables; a one-period
// solver finds the values that reproduce themselves through the evaluator.
// Arrays are column-major with indices from 1: X(j, t) is X[(j-1) + (t-1)*NEXO].
#pragma once

#include "frame/function_ref.hpp"

namespace kv {

class Units;
struct Run;

// The model evaluator's argument list. The solvers pass one vector as YT and
// as YOUT, so an evaluator that stores each equation's result at once lets the
// later equations use it. A plain function or a lambda holding the exam's state.
using Evaluator =
    FunctionRef<void(const double* YT, const double* X, int NEXO, int NOBS, int IT,
                     const double* YLAG, int NEND, const double* USTOC, const double* COEF,
                     double* YOUT, int& IERR, int NSTOC, int NCOEF)>;

// The linear regression evaluator with K regressors:
// YOUT(1) := COEF(1)*X(1,IT) + ... + COEF(K)*X(K,IT) + USTOC(1), added in that
// order. Nothing else is read or written.
template <int K>
void LINMOD(const double* YT, const double* X, int NEXO, int NOBS, int IT, const double* YLAG,
            int NEND, const double* USTOC, const double* COEF, double* YOUT, int& IERR,
            int NSTOC, int NCOEF);

// The one-period solver argument list, with the evaluator bound to it first.
//   YSTART (NEND, NOBS): start values, column IT (column IT-1 where that is 0)
//   YSOL (NEND): out, the solution;  YPREV (NEND): work, the previous iterate
//   IERR: out, 0 on success;  TOL: relative convergence tolerance
using Solver =
    FunctionRef<void(Evaluator eval, const double* YSTART, const double* YLAG, int NEND, int NOBS,
                     const double* X, int NEXO, const double* USTOC, int NSTOC, int IT,
                     double* YSOL, double* YPREV, int& IERR, const double* COEF, double TOL,
                     int NCOEF)>;

// GAUSSD's counters, kept for the whole run: the iteration total of its previous
// call and the number of its calls that failed.
struct GaussdCounters {
  int IPREV = 0;
  int NREJ = 0;
};

// Damped Gauss-Seidel iteration, restarted with heavier damping (ten attempts).
// An element that is exactly 0 in column IT starts from column IT-1 (not when
// IT = 1, where there is none). An evaluated element that collapses towards 0,
// explodes or is not a number restarts the attempt. On failure IERR = 1, YSOL
// holds the start values and the console gets the GAUSSD line with the run's
// counters.
void GAUSSD(GaussdCounters& C, Units& io, Evaluator eval, const double* YSTART, const double* YLAG, int NEND, int NOBS,
            const double* X, int NEXO, const double* USTOC, int NSTOC, int IT, double* YSOL,
            double* YPREV, int& IERR, const double* COEF, double TOL, int NCOEF);

// GAUSSD bound to a run's counters and console, usable as a Solver:
//   GaussdSolver gaussd{run}; ... Solver solver = gaussd;
struct GaussdSolver {
  Run& run;
  void operator()(Evaluator eval, const double* YSTART, const double* YLAG, int NEND, int NOBS,
                  const double* X, int NEXO, const double* USTOC, int NSTOC, int IT,
                  double* YSOL, double* YPREV, int& IERR, const double* COEF, double TOL,
                  int NCOEF) const;
};

// How VSGAUS leaves its error flag: as the evaluator left it, cleared after the
// evaluation, or cleared before it. Each program binds the rule it needs.
enum class VsgausFlag {
  AsEvaluatorLeaves,
  ZeroAfter,
  ZeroBefore,
};

// A single evaluation, for models without simultaneity: the evaluator is called
// once with YSOL as input and output; YSTART, YPREV and TOL are not used. Each
// program binds its own flag rule, e.g. VSGAUS<VsgausFlag::ZeroAfter> as its
// Solver.
template <VsgausFlag FLAG>
void VSGAUS(Evaluator eval, const double* YSTART, const double* YLAG, int NEND, int NOBS,
            const double* X, int NEXO, const double* USTOC, int NSTOC, int IT, double* YSOL,
            double* YPREV, int& IERR, const double* COEF, double TOL, int NCOEF);

}  // namespace kv
