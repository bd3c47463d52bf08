#include "programs/klein1/ols.hpp"

#include "frame/kernels.hpp"
#include "programs/klein1/estimation.hpp"

namespace klein {

void OLSEQ(EstList& L, Solver /*SOLVER*/, Model MODEL, kv::Matrix& /*WK*/) {
  if (L.NCOEF > MAXCOEF || L.NCOUSUM > MAXCOEF) {
    L.IER = 1;
    return;
  }
  disturbanceSearch(L, MODEL, true);
  if (L.IER != 0) return;

  kv::VCOPY(L.A.data(), L.NCOEF, L.AM.data());
  for (int t = L.NINIT; t <= L.NFINSM; ++t) {
    MODEL(L.YHIS.col(t), L.XOBS.data(), L.NEXO, L.NOBS, t, L.YHIS.data(), L.NEND, L.U.data(),
          L.AM.data(), L.FT.col(t), L.IER, L.NSTOC, L.NA);
    if (L.IER != 0) return;
  }

  for (int k = 1; k <= L.NCOEF; ++k) L.XTY(k) = 0;
  L.VC.fill(0);
  kv::Matrix& XREG = L.shared.XREG;
  double DX[MAXCOEF];
  for (int t = L.NINIT; t <= L.NFINSM; ++t) {
    if (!derivativeRegressors(L, MODEL, L.YHIS, t, DX, true)) return;
    for (int p = 1; p <= L.NCOEU(1); ++p) XREG(p, t) = DX[p - 1];
    accumulateBlocks(L, DX, t);
  }
  if (!solveBlocks(L)) return;
  // Estimates that are not numbers (data beyond the model's reach) are a
  // failure, never estimates.
  if (!allFinite(L.A, L.NCOEF)) L.IER = 1;
}

int RESSIG(EstList& L, Model MODEL) {
  kv::VCOPY(L.A.data(), L.NCOEF, L.AM.data());
  int flag = 0;
  for (int t = L.NINIT; t <= L.NFINSM; ++t) {
    MODEL(L.YHIS.col(t), L.XOBS.data(), L.NEXO, L.NOBS, t, L.YHIS.data(), L.NEND, L.U.data(),
          L.AM.data(), L.F.data(), flag, L.NSTOC, L.NA);
    for (int j = 1; j <= L.NSTOC; ++j) L.URES(j, t) = L.YHIS(L.IEQ(j), t) - L.F(L.IEQ(j));
  }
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
