// Nonlinear least squares of the exponential consumption equation,
// C(t) = exp(x(t)'b) + e(t), without and with an AR(1) error, by undamped
// Newton-Raphson steps on numerical first and second derivatives, finished at
// the exact least-squares minimum by Gauss-Newton steps on the residuals'
// analytic derivatives. The regressors x(t) are the first equation's rows of
// XREG as the last OLSEQ (on the log-linear model) left them.
#pragma once

#include "programs/klein1/roles.hpp"

namespace klein {

// SSREXP: S := SSR/n over NINIT..NFINSM, SSR = sum of (Y(1,t) - exp(z(t)))^2,
// z(t) = sum over k = 1..K of B(k) XREG(k, t). False, and S of no use, when an
// exponent is beyond what a double holds (above 709.78) or S is not a finite
// number.
bool SSREXP(int NINIT, int NFINSM, const kv::Matrix& Y, const double* B, int K,
            const kv::Matrix& XREG, double& S);
// LLFEXP: L := 0.5 n log(SSR/n), the concentrated negative log-likelihood.
// False as SSREXP, and for a perfect fit (SSR = 0), which has no logarithm.
bool LLFEXP(int NINIT, int NFINSM, const kv::Matrix& Y, const double* B, int K,
            const kv::Matrix& XREG, double& L);

// SSRAR: S := SSR/n with the quasi-differenced residual
// r(t) = (Y(1,t) - rho Y(1,t-1)) - (exp(z(t)) - rho exp(z(t-1))), rho = B(KP1),
// z over the first KP1 - 1 parameters; NINIT >= 2. False as SSREXP.
bool SSRAR(int NINIT, int NFINSM, const kv::Matrix& Y, const kv::Matrix& XR, const double* B,
           int KP1, double& S);
// LLFAR: L := 0.5 n log(SSR/n) of SSRAR. False as LLFEXP.
bool LLFAR(int NINIT, int NFINSM, const kv::Matrix& Y, const kv::Matrix& XR, const double* B,
           int KP1, double& L);

// NLSEXP (ESTIM role): the exponential consumption equation, starting from
// the coefficients A holds on entry (IER as the caller left it, 0). The
// disturbance search gives IEQ; A is packed; the K = NCOEU(1) consumption
// coefficients move by Newton steps until none moves by more than 1e-8 (at
// most 29 steps); "Convergence of Nonlin-Least-Squares reached." goes to the
// console; Gauss-Newton steps take them to the exact minimum of SSREXP;
// VC(1..K, 1..K) := the inverse of the exact Hessian of LLFEXP at the
// estimates; A is expanded, AM = A, U = 0, IER = 0. The other equations'
// slots keep their values, restricted slots come back 0.
// Failures (A, AM and VC not to be used): a model error in the search (its
// IER); a disturbance that moves nothing (its message, IER = 1); a Hessian that
// cannot be inverted (MATINV's code); 29 steps without convergence, or an
// objective, step or estimate that is not a finite number (exponent overflow,
// a perfect fit), with "Non-lin. model; Newton-Raphson did not converge"
// during the iteration, IER = 1; estimates where the exact Hessian is not
// positive definite (a saddle of the sum of squares, no minimum), with
// "Non-lin. model; Newton-Raphson stopped at no minimum", IER = 1.
void NLSEXP(EstList& L, Solver SOLVER, Model MODEL, kv::Matrix& WK);

// NLSAR (ESTIM role): the exponential consumption equation with an AR(1)
// error. As NLSEXP over K + 1 parameters, the last being rho (starting at 0.5,
// RHO := 0.5 too), with SSRAR and a tolerance of 1e-7; its lines are
// "Convergence of Non-Lin-AR(1)-Least-Squares reached." and
// "AR Non-lin. model; Newton-Raphson did not converge". Then an OLS pass over
// all equations (A := A0 but the consumption slots at their estimates, a
// second disturbance search, the derivative regressors of MODEL at the data)
// gives equations 2 and 3 (the consumption solution is discarded); it writes
// neither VC nor XREG. On success: A the consumption estimates and the OLS estimates of the other equations by slot,
// AM = A, RHO := the estimated rho, VC(1..K+1, 1..K+1) the covariance of
// (b, rho), IER = 0. After a failure past the first search RHO stays 0.5; a
// failure of the OLS pass leaves A = AM = A0 with the consumption estimates.
void NLSAR(EstList& L, Solver SOLVER, Model MODEL, kv::Matrix& WK);

}  // namespace klein
