/*
 * One-period model solutions. LINMOD evaluates a linear regression equation. GAUSSD iterates any
 * evaluator to a fixed point: gaussdStart loads the start values, each step damps the iterate and
 * evaluates it, and gaussdCheck decides whether to stop, go on or restart. A restart lowers the
 * damping weight and raises the iteration limit. GaussdSolver binds GAUSSD to the run's counters
 * and console so it can serve as a Solver. VSGAUS evaluates once and sets IERR by its flag rule.
 */
#include "frame/solvers.hpp"

#include <cmath>

#include "frame/records.hpp"
#include "frame/run.hpp"

namespace kv {

template <int K>
void LINMOD(const double* /*YT*/, const double* X, int NEXO, int /*NOBS*/, int IT,
            const double* /*YLAG*/, int /*NEND*/, const double* USTOC, const double* COEF,
            double* YOUT, int& /*IERR*/, int /*NSTOC*/, int /*NCOEF*/) {
  // With X stored column-major, column IT begins at offset (IT-1)*NEXO. For example, IT = 3 and
  // NEXO = 4 give offset 8, so X(j, 3) is XT[j-1].
  const double* XT = X + static_cast<long>(IT - 1) * NEXO;  // X(1, IT)
  double Y = COEF[0] * XT[0];
  for (int j = 2; j <= K; ++j) Y = Y + COEF[j - 1] * XT[j - 1];
  YOUT[0] = Y + USTOC[0];
}

// The template is defined only in this file, so these instantiations for K = 3 and K = 4 are the
// only ones that will link.
template void LINMOD<3>(const double*, const double*, int, int, int, const double*, int,
                        const double*, const double*, double*, int&, int, int);
template void LINMOD<4>(const double*, const double*, int, int, int, const double*, int,
                        const double*, const double*, double*, int&, int, int);

namespace {

// Start values of period IT; an element that is exactly 0 there starts from
// the period before, where there is one.
void gaussdStart(const double* YSTART, int NEND, int IT, double* YSOL, double* YPREV) {
  for (int i = 1; i <= NEND; ++i) {
    double y = YSTART[(i - 1) + static_cast<long>(IT - 1) * NEND];
    // Only the period before is used. If that column is also 0, the element starts from 0.
    if (y == 0.0 && IT > 1) y = YSTART[(i - 1) + static_cast<long>(IT - 2) * NEND];
    YSOL[i - 1] = y;
    YPREV[i - 1] = YSOL[i - 1];
  }
}

enum class Check { Converged, NotYet, Restart };

// The element tests, in order, stopping at the first element that fails one.
Check gaussdCheck(const double* YSOL, const double* YPREV, int NEND, double TOL) {
  for (int i = 1; i <= NEND; ++i) {
    double y = YSOL[i - 1];
    double p = YPREV[i - 1];
    // The collapse and explosion tests come before the convergence test, so a tiny nonzero value
    // restarts even when it equals its previous iterate.
    if (y != 0.0 && std::fabs(y) < 1e-10) return Check::Restart;  // collapsing
    // Exploding; a value that is not a number would pass every other test and
    // come back as a solution, so it restarts too.
    if (std::fabs(y) > 1e10 || std::isnan(y)) return Check::Restart;
    bool converged;
    // A relative change cannot be formed against a previous value of 0, so that element is tested
    // absolutely.
    if (p == 0.0)
      converged = std::fabs(y) <= TOL;
    else
      converged = std::fabs((y - p) / p) <= TOL;
    if (!converged) return Check::NotYet;
  }
  return Check::Converged;
}

}  // namespace

void GAUSSD(GaussdCounters& C, Units& io, Evaluator eval, const double* YSTART, const double* YLAG, int NEND, int NOBS,
            const double* X, int NEXO, const double* USTOC, int NSTOC, int IT, double* YSOL,
            double* YPREV, int& IERR, const double* COEF, double TOL, int NCOEF) {
  // Single-precision constants of the damping schedule, at their exact values.
  const double DECR = static_cast<double>(0.1f);   // 0.100000001490116119384765625
  // Trace of the schedule: w takes the values 1, 0.9, ..., about 0.1, which is ten attempts, while
  // MAXIT takes the values 199, 399, ..., 1999. The tenth subtraction leaves w about 0, which is
  // not above WMIN, so the solver gives up.
  const double WMIN = static_cast<double>(0.01f);  // 0.00999999977648258209228515625

  IERR = 0;
  double w = 1.0;
  int ITER = 0;
  int ITOT = 0;
  int MAXIT = 199;
  gaussdStart(YSTART, NEND, IT, YSOL, YPREV);

  for (;;) {
    ITER = ITER + 1;
    bool restart = ITER > MAXIT;
    if (!restart) {
      for (int i = 1; i <= NEND; ++i) {
        // With w = 1 this keeps the evaluated value. YPREV then holds the damped point, which is
        // what the check compares the next evaluation with.
        YSOL[i - 1] = (1.0 - w) * YPREV[i - 1] + w * YSOL[i - 1];
        YPREV[i - 1] = YSOL[i - 1];
      }
      // YSOL is passed as both input and output, so each equation sees the results stored by the
      // equations before it.
      eval(YSOL, X, NEXO, NOBS, IT, YLAG, NEND, USTOC, COEF, YSOL, IERR, NSTOC, NCOEF);
      if (IERR != 0) {
        restart = true;
      } else {
        Check c = gaussdCheck(YSOL, YPREV, NEND, TOL);
        if (c == Check::Converged) {
          ITOT = ITOT + ITER;
          // IPREV keeps this call's total over all attempts, which the next failure message
          // reports.
          C.IPREV = ITOT;
          return;
        }
        restart = c == Check::Restart;
      }
    }
    if (!restart) continue;

    // Start again from the start values with heavier damping and more room.
    ITOT = ITOT + ITER;
    MAXIT = MAXIT + 200;
    gaussdStart(YSTART, NEND, IT, YSOL, YPREV);
    w = w - DECR;
    ITER = 0;
    IERR = 0;
    if (w > WMIN) continue;

    C.NREJ = C.NREJ + 1;
    static const Layout L("(' GAUSSD: NO-CONVERG. PREVIOUS REQUIRED',I5,' ITER.',' TOTAL REJEC.=',I5)");
    io.write(CONSOLE, L, {C.IPREV, C.NREJ});
    IERR = 1;
    C.IPREV = ITOT;
    return;
  }
}

template <VsgausFlag FLAG>
void VSGAUS(Evaluator eval, const double* /*YSTART*/, const double* YLAG, int NEND, int NOBS,
            const double* X, int NEXO, const double* USTOC, int NSTOC, int IT, double* YSOL,
            double* /*YPREV*/, int& IERR, const double* COEF, double /*TOL*/, int NCOEF) {
  // Under AsEvaluatorLeaves, an evaluator that never writes IERR returns whatever value the caller
  // passed in.
  if (FLAG == VsgausFlag::ZeroBefore) IERR = 0;
  eval(YSOL, X, NEXO, NOBS, IT, YLAG, NEND, USTOC, COEF, YSOL, IERR, NSTOC, NCOEF);
  if (FLAG == VsgausFlag::ZeroAfter) IERR = 0;
}

void GaussdSolver::operator()(Evaluator eval, const double* YSTART, const double* YLAG, int NEND,
                              int NOBS, const double* X, int NEXO, const double* USTOC,
                              int NSTOC, int IT, double* YSOL, double* YPREV, int& IERR,
                              const double* COEF, double TOL, int NCOEF) const {
  // GaussdCounters live in the run, so IPREV and NREJ carry across every call the run makes.
  GAUSSD(run.gaussd, run.io, eval, YSTART, YLAG, NEND, NOBS, X, NEXO, USTOC, NSTOC, IT, YSOL,
         YPREV, IERR, COEF, TOL, NCOEF);
}

template void VSGAUS<VsgausFlag::AsEvaluatorLeaves>(Evaluator, const double*, const double*,
                                                    int, int, const double*, int, const double*,
                                                    int, int, double*, double*, int&,
                                                    const double*, double, int);
template void VSGAUS<VsgausFlag::ZeroAfter>(Evaluator, const double*, const double*, int, int,
                                            const double*, int, const double*, int, int,
                                            double*, double*, int&, const double*, double, int);
template void VSGAUS<VsgausFlag::ZeroBefore>(Evaluator, const double*, const double*, int, int,
                                             const double*, int, const double*, int, int,
                                             double*, double*, int&, const double*, double, int);

}  // namespace kv
