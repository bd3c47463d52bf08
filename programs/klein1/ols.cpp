/*
 * OLSEQ checks the storage limits, finds the disturbance map, builds base right-hand sides and
 * derivative regressors, forms the cross products and solves, then spreads the packed estimates
 * back to slots. RESSIG and ESTCOV read the estimates OLSEQ leaves in A.
 */
#include "programs/klein1/ols.hpp"

#include "frame/kernels.hpp"
#include "programs/klein1/estimation.hpp"

namespace klein {

void OLSEQ(EstList& L, Solver /*SOLVER*/, Model MODEL, kv::Matrix& /*WK*/) {
  if (!withinLimits(L)) {
    L.IER = 1;
    return;
  }
  disturbanceSearch(L, MODEL, true);
  if (L.IER != 0) return;
  if (!baseRightHandSides(L, MODEL, L.YHIS)) return;
  if (!collectRegressors(L, MODEL, L.YHIS, true)) return;
  crossProductsXTY(L);
  if (!solveEquations(L, L.A.data(), &L.VC)) return;
  expandInPlace(L.A, L.A0, L.NCOEF, L.NCOUSUM);
  kv::VCOPY(L.A.data(), L.NCOEF, L.AM.data());
  // Estimates that are not numbers (data beyond the model's reach) are a
  // failure, never estimates.
  if (!allFinite(L.A, L.NCOEF)) L.IER = 1;
}

int RESSIG(EstList& L, Model MODEL) {
  // MODEL reads the coefficients from AM, not A, so the copy must come before the evaluations.
  kv::VCOPY(L.A.data(), L.NCOEF, L.AM.data());
  int flag = 0;
  for (int t = L.NINIT; t <= L.NFINSM; ++t) {
    MODEL(L.YHIS.col(t), L.XOBS.data(), L.NEXO, L.NOBS, t, L.YHIS.data(), L.NEND, L.U.data(),
          L.AM.data(), L.F.data(), flag, L.NSTOC, L.NA);
    for (int j = 1; j <= L.NSTOC; ++j) L.URES(j, t) = L.YHIS(L.IEQ(j), t) - L.F(L.IEQ(j));
  }
  // Both ends count: NINIT 2 to NFINSM 22 gives n = 21, and SIGMA divides by n, not by n minus the
  // coefficients.
  const double n = static_cast<double>(L.NFINSM - L.NINIT + 1);
  for (int i = 1; i <= L.NSTOC; ++i)
    for (int j = 1; j <= L.NSTOC; ++j) {
      double s = 0;
      for (int t = L.NINIT; t <= L.NFINSM; ++t) s = s + L.URES(i, t) * L.URES(j, t);
      L.SIGMA(i, j) = s / n;
    }
  return flag;
}

void ESTCOV(EstList& L, Solver SOLVER, Model MODEL, Estim ESTIM, kv::Matrix& WK) {
  L.IER = 0;
  ESTIM(L, SOLVER, MODEL, WK);
  if (L.IER == 0) RESSIG(L, MODEL);
}

}  // namespace klein
