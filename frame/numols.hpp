// Least squares on a model that is known only through its evaluator.
//
// OLSNUM estimates every stochastic equation by ordinary least squares,
// equation by equation. Its regressors are not read from the data: they are
// the forward-difference derivatives of the evaluator's fitted values with
// respect to the equation's own coefficients. For a model linear in its
// coefficients these are the regressors themselves, so the result is the
// ordinary least-squares estimate without the routine knowing the model.
// RESCOV evaluates the model at a coefficient vector over the sample and
// returns each equation's residuals, their covariance and the residual sum
// of squares of the first equation.
//
// Coefficients are packed equation by equation: equation i owns the IBLK(i)
// elements after the IBLK(1) + ... + IBLK(i-1) of the equations before it, and
// explains row IEQ(i) of the data (found by the disturbance probe). Both rely
// on one property of the evaluator: the fitted value of equation i depends only
// on equation i's coefficients, so one evaluation with the k-th coefficient of
// every equation moved gives all their derivatives at once.
#pragma once

#include <span>

#include "frame/matrix.hpp"
#include "frame/records.hpp"
#include "frame/solvers.hpp"

namespace kv {

// The model as both routines see it, besides its evaluator. Nothing here is owned.
struct NumModel {
  const Matrix& XOBS;             // (NEXO, NOBS) exogenous data
  std::span<const double> USTOC;  // (NSTOC) disturbances handed to the evaluator
  std::span<const int> IBLK;      // (NSTOC) coefficients of each equation
  std::span<const int> IEQ;       // (NSTOC) data row each equation explains
  int MAXBLK = 0;                 // the largest IBLK(i)
};

struct ExamArgs;
struct Skeleton;

// The model of an exam routine: the exogenous data and the disturbances of its
// arguments, the blocks of the NSTOC equations, and IEQ and MAXBLK as the
// disturbance probe found them.
NumModel numModel(const ExamArgs& a, const Skeleton& sk);

// Work space of both routines, sized once at set-up. Both routines throw
// std::logic_error when the blocks do not fit the coefficients (their sum at
// most NCOEF, none longer than MAXBLK) or this work space.
struct NumOlsWork {
  Vec<double> DERIV;  // (NCOEF) derivative of each coefficient in one period
  Vec<double> SCALE;  // (MAXBLK) scale vector of the block inversion
  Vec<double> BSAVE;  // (NSTOC) coefficient of each equation while it is moved
  Vec<double> XTY;    // (NCOEF) cross products of derivatives and data
  Vec<double> FVEC;   // (NEND) evaluator output of one period
  Matrix BLKWRK;      // (MAXBLK, MAXBLK) one block during its inversion

  void allocate(int NCOEF, int MAXBLK, int NSTOC, int NEND);
};

// What OLSNUM reports.
enum class OlsnumStatus {
  Ok,               // estimates computed
  Singular,         // a block's cross-product matrix is singular (its message is written)
  EvaluatorFailed,  // the evaluator set its error flag in some period
};

// The three console records the programs estimating by OLSNUM write for a
// singular block: " OLS: MATRIX IS SINGULAR", " ITERATION INVALID FOR THIS
// EQUATION", " INITIAL COEFFICIENTS REMAIN UNCHANGED".
const Layout& olsSingularMessage();

// OLSNUM over periods NINIT..NFINSM, fitting the rows IEQ(i) of YDATA (which is
// also the evaluator's current and lagged values).
//   BCOEF (NCOEF): in, the point at which the derivatives are taken; out, the
//                  estimates (unchanged unless the status is Ok)
//   COEF2 (NCOEF2): the array the evaluator reads; out, a copy of BCOEF
//   XTXINV (NCOEF, NCOEF): out, the inverse of each equation's cross-product
//                  matrix of derivatives in its diagonal block, zero elsewhere
//   FBASE (NEND, NOBS): out, the fitted values at the input BCOEF, columns
//                  NINIT..NFINSM
//   DYDB: when given (p != nullptr), DYDB(j, t) receives every derivative
//         formed, j = 1..NCOEF, t = NINIT..NFINSM, complete even when a block
//         then proves singular.
// The step of coefficient b is 0.5 when |b| < 0.5 and 0.5*b otherwise; the
// derivative divides by the difference as stored. A singular block ends the
// routine at once with BCOEF and COEF2 as they came in, after SUBINV has
// written `singular` on the console of `io`.
OlsnumStatus OLSNUM(Units& io, const Layout& singular, Evaluator eval, const NumModel& m,
                    int NINIT, int NFINSM, const Matrix& YDATA, std::span<double> BCOEF,
                    std::span<double> COEF2, Matrix& XTXINV, Matrix& FBASE, NumOlsWork& w,
                    MatView DYDB = {});

// What RESCOV returns.
struct RescovResult {
  double RSS = 0;          // residual sum of squares of equation 1, undivided
  bool evaluated = true;   // false when the evaluator set its error flag
  bool divided = true;     // false when the divisor was not positive (SIGU untouched)
};

// RESCOV over periods NINIT..NFINSM at the coefficients BCOEF (copied into
// COEF2 first): URES(i, t) := YDATA(IEQ(i), t) - fitted value, and
// SIGU(i, j) := sum of URES(i, t) * URES(j, t) divided by n - dfCoef, n the
// number of periods and dfCoef the number of estimated coefficients the
// program subtracts. LAG is the evaluator's lag source.
RescovResult RESCOV(Evaluator eval, const NumModel& m, int NINIT, int NFINSM,
                    const Matrix& YDATA, const Matrix& LAG, std::span<const double> BCOEF,
                    std::span<double> COEF2, int dfCoef, Matrix& URES, Matrix& SIGU,
                    NumOlsWork& w);

}  // namespace kv
