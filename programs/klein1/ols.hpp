// Equation-by-equation least squares on derivative regressors, the residuals
// and their covariance, and the estimate-then-covariance step the search uses.
#pragma once

#include "programs/klein1/roles.hpp"

namespace klein {

// OLSEQ (ESTIM role): ordinary least squares equation by equation, the
// regressors being the numerical derivatives of MODEL at A0, the dependent
// variable the data of the equation's variable. The coefficients come from a
// triangular solve of each equation's factored regressor matrix, the inverse
// cross products from its triangle. On success (IER = 0): A the
// estimates by slot (0 where restricted), AM = A, VC the inverse cross-product
// matrix of each equation on its diagonal block (packed order, 0 elsewhere),
// XTY, IEQ, F0, FT over the sample, U = 0, and blocks.XREG rows 1..NCOEU(1)
// the packed regressors of the first equation. A model error, a disturbance
// that moves nothing, a singular block or estimates that are not finite
// numbers, or a sample beyond the storage (more than 161 columns, 24
// coefficients or 3 equations) return IER = 1; A and VC must then not be used.
void OLSEQ(EstList& L, Solver SOLVER, Model MODEL, kv::Matrix& WK);

// The residuals URES(j, t) = YHIS(IEQ(j), t) - F(IEQ(j)) of every sample
// period for the coefficients in A (with the disturbances U as they stand),
// and SIGMA(i, j) = sum_t URES(i,t)*URES(j,t) / n, n the number of periods.
// AM := A. Returns the error flag of its evaluations, which the Klein exam
// does not examine.
int RESSIG(EstList& L, Model MODEL);

// IER := 0, the estimator, and RESSIG when it succeeded. With IER != 0, URES
// and SIGMA keep what they held.
void ESTCOV(EstList& L, Solver SOLVER, Model MODEL, Estim ESTIM, kv::Matrix& WK);

}  // namespace klein
