// The matrices of the linear model that the second page of a solution block
// shows: [Beta;Gamma], the selection of the variables each equation excludes
// and their product (the rank condition of identification), and the Jacobi
// and Gauss-Seidel iteration matrices of the current endogenous variables.
#pragma once

#include "programs/klein1/roles.hpp"

namespace klein {

// IDRANK: with the coefficients A, SOLVER (GAUSLIN) is called for period
// NFINSM only to rebuild the model's matrices B, GAMX and GAML. Then, in
// shared (rows 1..NENDK):
//   BETGAM: the columns of B, the columns of GAMX that have a nonzero element,
//     the columns of GAML (1..NENDK) that have one, in that order; their
//     number must be shared.NBETGAM (NENDK + NINSTR), else the console gets
//     "JCOL=",I4," DIFFERENT FROM NBETGAM=",I4 and IER := 1;
//   PHI(j, m, e) = 1 when the j-th variable of BETGAM's columns is the m-th
//     that equation e excludes: moved like INSTRUM moves a value (the current
//     endogenous variables at NFINSM, the exogenous IEXO at NFINSM, the lagged
//     ILAG at NFINSM - 1), it leaves the right-hand side of the equation's
//     variable IEQ(e) exactly as it was; the variable IEQ(e) itself is never
//     excluded;
//   NPHI(e) = NBETGAM - NCOEU(e) - 1, and BGPHI(e) = BETGAM * PHI(., ., e).
// The data are put back bit for bit. IER = 0 on success. A solver failure
// returns its flag before any matrix is written; a number of excluded
// variables other than NPHI(e) writes " EQUATION",I2," EXCLUDES",I3,
// " VARIABLES, NOT NPHI=",I3 and sets IER := 1, so that no inconsistent
// matrices are printed.
void IDRANK(EstList& L, Solver SOLVER, Model MODEL);

// ITERMAT: with the coefficients A, SOLVER (GAUSLIN) rebuilds B for period
// NFINSM; then, over rows and columns 1..NENDK: JMAT = I - B, LMAT and UMAT its
// lower and upper triangles with the diagonal, IMLMAT = (I - LMAT)^-1 and
// GSMAT = IMLMAT * UMAT. A solver failure returns its flag before any matrix is
// written. IER = 0 on success.
void ITERMAT(EstList& L, IterationMatrices& M, Solver SOLVER, Model MODEL);

}  // namespace klein
