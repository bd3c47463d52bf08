// The instruments of the model, two-stage and three-stage least squares.
#pragma once

#include "programs/klein1/roles.hpp"

namespace klein {

// INSTRUM: which exogenous variables and which lagged endogenous variables
// the model reads, found by moving one data value of period NINIT at a time
// (XOBS(j, NINIT), then YOBS(j, NINIT - 1)) and solving the period again with
// SOLVER (start values and lags from YOBS, tolerance 1e-12): a variable
// whose move changes the solution is listed. The values are put back exactly.
// On return A = AM = A0, U = 0, F0 the solution of the data as they are,
// IEXO(1..NIEXO) and ILAG(1..NILAG) in index order, NINSTR = NIEXO + NILAG,
// and Z(1..NINSTR, NINIT..NFINSM) the instruments: XOBS(IEXO(m), t), then
// YHIS(ILAG(m), t - 1). IER = 0. A solution that fails ends the search at
// once with IER = 1 and no instruments (NINSTR = 0), so that no estimate is
// made from lists the failure would have spoilt.
void INSTRUM(EstList& L, Solver SOLVER, Model MODEL);

// TSLS (ESTIM role): two-stage least squares equation by equation. Every
// endogenous variable is projected on the instruments Z (as INSTRUM last left
// them) into YHAT; then each equation is fitted, by a triangular solve of its
// factored regressor matrix, on its derivative regressors taken at YHAT,
// with the data of its dependent variable on the left. On success (IER = 0):
// A the estimates by slot (0 where restricted), AM = A, VC the inverse cross
// products of each equation's regressors at YHAT on its diagonal block (0
// elsewhere, no variance factor), XTY, YHAT(1..NEND, sample), PIHAT and ZTY of
// the last endogenous variable, FT the right-hand sides at YHAT, IEQ, F0, U = 0.
// Failures (IER = 1; A, AM, VC and YHAT not to be used): a model error; a
// disturbance that moves nothing (its message); no instruments, more
// instruments than periods or instruments that are combinations of each
// other (no message); a singular equation (" MATRIX IS SINGULAR"); estimates
// that are not finite numbers; a sample beyond the storage.
void TSLS(EstList& L, Solver SOLVER, Model MODEL, kv::Matrix& WK);

// THSLS (ESTIM role): three-stage least squares. TSLS (with the caller's WINV
// kept as it was), the residual covariance S2 of its estimates, then all
// equations jointly by generalised least squares on the regressors at YHAT:
// the estimates solve [X'(S2^-1 x I)X] b = X'(S2^-1 x I)y, computed by a
// triangular solve of the stacked regressors whitened with the factor of S2.
// On success (IER = 0): A the estimates, AM = A, VC (leading NCOUSUM block)
// [X'(S2^-1 x I)X]^-1 and 0 elsewhere, WK (leading dimension 24, leading
// NCOUSUM block) [X'(S3^-1 x I)X]^-1 with S3 the residual covariance of the
// three-stage estimates and the regressors taken at them, 0 elsewhere in rows
// and columns 1..NCOEF; URES the three-stage residuals, SIGMA the inverse of
// S3 (the caller's RESSIG puts S3 back), XTY, FT at YHAT with the three-stage
// coefficients, U = 0.
// A SIGMA that cannot be inverted, or is not positive definite, writes the
// singular-SIGMA message; a system that is singular the singular-VC message;
// both show ISTAGE and end with IER = 1. An inverse of SIGMA whose product
// with SIGMA is not the identity within 1e-6 writes " BAD INVERSION OF SIGMA"
// for the first element that misses, and the estimation goes on.
void THSLS(EstList& L, Solver SOLVER, Model MODEL, kv::Matrix& WK);

}  // namespace klein
