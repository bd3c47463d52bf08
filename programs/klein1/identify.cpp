#include "programs/klein1/identify.hpp"

#include "frame/kernels.hpp"
#include "programs/klein1/estimation.hpp"

namespace klein {

namespace {

// SOLVER for period NFINSM from the data, with the coefficients A: it
// rebuilds B, GAMX and GAML in the shared block. False on its failure.
bool rebuildMatrices(EstList& L, Solver SOLVER, Model MODEL) {
  kv::VCOPY(L.A.data(), L.NCOEF, L.AM.data());
  SOLVER(L.YHIS.data(), L.YHIS.data(), L.NEND, L.NOBS, L.XOBS.data(), L.NEXO, L.U.data(), L.NSTOC,
         L.NFINSM, L.F.data(), L.F.data(), L.IER, L.AM.data(), 1e-12, L.NA, MODEL);
  return L.IER == 0;
}

bool usable(const EstList& L) {
  const int NENDK = L.shared.NENDK;
  return NENDK >= 1 && NENDK <= 8 && NENDK <= L.NEND && L.NEXO <= 7 && L.NSTOC <= 3 &&
         L.NFINSM >= 2 && L.NFINSM <= L.NOBS;
}

}  // namespace

void IDRANK(EstList& L, Solver SOLVER, Model MODEL) {
  Blocks& b = L.shared;
  L.IER = 0;
  if (!usable(L)) {
    L.IER = 1;
    return;
  }
  if (!rebuildMatrices(L, SOLVER, MODEL)) return;
  const int IT = L.NFINSM, NENDK = b.NENDK;

  // [Beta;Gamma]: B, then the columns of GAMX and GAML the model uses.
  int JCOL = 0;
  auto append = [&](const kv::Matrix& G, int k) {
    ++JCOL;
    for (int i = 1; i <= NENDK; ++i) b.BETGAM(i, JCOL) = G(i, k);
  };
  auto used = [&](const kv::Matrix& G, int k) {
    for (int i = 1; i <= NENDK; ++i)
      if (G(i, k) != 0) return true;
    return false;
  };
  for (int j = 1; j <= NENDK; ++j) append(b.BCOPY, j);
  for (int k = 1; k <= L.NEXO; ++k)
    if (used(b.GAMX, k)) append(b.GAMX, k);
  for (int k = 1; k <= NENDK; ++k)
    if (used(b.GAML, k)) append(b.GAML, k);
  if (JCOL != b.NBETGAM) {
    static const kv::Layout message("('JCOL=',I4,' DIFFERENT FROM NBETGAM=',I4)");
    L.io.write(kv::CONSOLE, message, {JCOL, b.NBETGAM});
    L.IER = 1;
    return;
  }

  // The right-hand sides at the data, with the disturbances as they stand.
  auto evaluate = [&](double* out) {
    MODEL(L.YHIS.col(IT), L.XOBS.data(), L.NEXO, L.NOBS, IT, L.YHIS.data(), L.NEND, L.U.data(),
          L.AM.data(), out, L.IER, L.NSTOC, L.NA);
    return L.IER == 0;
  };
  if (!evaluate(L.FT.col(IT))) return;

  for (int e = 1; e <= L.NSTOC; ++e) {
    const int ie = L.IEQ(e);
    const int nphi = b.NBETGAM - L.NCOEU(e) - 1;
    int m = 0;
    bool ok = nphi >= 0 && nphi <= 29;
    if (ok) {
      b.NPHI(e) = nphi;
      for (int j = 1; j <= b.NBETGAM; ++j)
        for (int k = 1; k <= nphi; ++k) b.PHI(j, k, e) = 0;
      // Each candidate in BETGAM's column order is moved, the equation
      // evaluated, and the value put back.
      int jcol = 0;
      auto candidate = [&](double& value, int current) {
        const double v = value;
        value = perturbedValue(v);
        const bool evaluated = evaluate(L.F.data());
        value = v;
        if (!evaluated) return false;
        ++jcol;
        if (L.F(ie) == L.FT(ie, IT) && current != ie) {
          ++m;
          if (m <= nphi && jcol <= 29) b.PHI(jcol, m, e) = 1;
        }
        return true;
      };
      for (int i = 1; i <= NENDK && ok; ++i) ok = candidate(L.YHIS(i, IT), i);
      for (int k = 1; k <= L.NIEXO && ok; ++k) ok = candidate(L.XOBS(L.IEXO(k), IT), 0);
      for (int k = 1; k <= L.NILAG && ok; ++k) ok = candidate(L.YHIS(L.ILAG(k), IT - 1), 0);
      if (!ok) return;  // a model error: IER as the model set it
    }
    if (!ok || m != nphi) {
      static const kv::Layout message("(' EQUATION',I2,' EXCLUDES',I3,' VARIABLES, NOT NPHI=',I3)");
      L.io.write(kv::CONSOLE, message, {e, m, nphi});
      L.IER = 1;
      return;
    }
    kv::Matrix& BG = b.BGPHI[static_cast<size_t>(e - 1)];
    for (int i = 1; i <= NENDK; ++i)
      for (int k = 1; k <= nphi; ++k) {
        double s = 0;
        for (int j = 1; j <= b.NBETGAM; ++j) s = s + b.PHI(j, k, e) * b.BETGAM(i, j);
        BG(i, k) = s;
      }
  }
}

void ITERMAT(EstList& L, IterationMatrices& M, Solver SOLVER, Model MODEL) {
  L.IER = 0;
  if (!usable(L)) {
    L.IER = 1;
    return;
  }
  if (!rebuildMatrices(L, SOLVER, MODEL)) return;
  const int n = L.shared.NENDK;
  const kv::Matrix& B = L.shared.BCOPY;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      M.JMAT(i, j) = i == j ? 1 - B(i, i) : -B(i, j);
      M.LMAT(i, j) = 0;
      M.UMAT(i, j) = 0;
    }
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      if (j <= i) M.LMAT(i, j) = M.JMAT(i, j);
      if (i <= j) M.UMAT(i, j) = M.JMAT(i, j);
    }
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) M.IMLMAT(i, j) = i == j ? 1 - M.LMAT(i, i) : -M.LMAT(i, j);
  // I - LMAT is unit lower triangular, so the inversion cannot fail on numbers.
  int code = 0;
  kv::MATINV(M.IMLMAT.data(), 8, n, M.GSMAT.data(), code);
  if (code != 0) {
    L.IER = 1;
    return;
  }
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      double s = 0;
      for (int k = 1; k <= n; ++k) s = s + M.IMLMAT(i, k) * M.UMAT(k, j);
      M.GSMAT(i, j) = s;
    }
}

}  // namespace klein
