/*
 * Helpers of the estimators built on a model function: offsets and in-place packing between
 * coefficient slots and the unrestricted order, the search that ties each disturbance to a
 * variable, numerical derivative regressors, and per-equation least squares by QR. The model reads
 * its coefficients from AM, so A is copied there before each evaluation. The derivative regressors
 * need FT filled by baseRightHandSides at the same YP first, and the least squares and XTY need
 * DXS filled by collectRegressors.
 */
#include "programs/klein1/estimation.hpp"

#include <cmath>

#include "frame/kernels.hpp"
#include "programs/klein1/lsq.hpp"

namespace klein {

int slotOffset(const kv::Vec<int>& NCOEQ, int i) {
  int off = 0;
  // With NCOEQ = (3, 4, 2), off(3) = 3 + 4 = 7.
  for (int k = 1; k < i; ++k) off += NCOEQ(k);
  return off;
}

int packedOffset(const kv::Vec<int>& NCOEU, int i) {
  int off = 0;
  for (int k = 1; k < i; ++k) off += NCOEU(k);
  return off;
}

void packInPlace(double* v, const kv::Vec<double>& A0, int NCOEF) {
  int p = 0;
  for (int k = 1; k <= NCOEF; ++k)
    if (A0(k) != 0) {
      p = p + 1;
      // p never passes k, so no entry is overwritten before it is read; A0 = (1, 0, 1) turns (a,
      // b, c) into (a, c, c), with the tail left as it was.
      v[p - 1] = v[k - 1];
    }
}

void expandInPlace(kv::Vec<double>& A, const kv::Vec<double>& A0, int NCOEF, int NCOUSUM) {
  int n = 0;
  // Walking down from the last slot reads each packed value before any lower slot is written;
  // NCOUSUM must be the count of nonzero A0. With A0 = (1, 0, 1), packed (a, c) gives (a, 0, c).
  for (int k = NCOEF; k >= 1; --k) {
    if (A0(k) == 0) {
      A(k) = 0;
    } else {
      n = n + 1;
      A(k) = A(NCOUSUM + 1 - n);
    }
  }
}

namespace {

// Evaluates MODEL for period t with current values from column t of YP and
// lags from YHIS, into `out`.
void evaluate(EstList& L, Model MODEL, const kv::Matrix& YP, int t, double* out) {
  MODEL(YP.col(t), L.XOBS.data(), L.NEXO, L.NOBS, t, L.YHIS.data(), L.NEND, L.U.data(),
        L.AM.data(), out, L.IER, L.NSTOC, L.NA);
}

void copyToModel(EstList& L) { kv::VCOPY(L.A.data(), L.NCOEF, L.AM.data()); }

}  // namespace

void disturbanceSearch(EstList& L, Model MODEL, bool resetA) {
  if (resetA)
    for (int k = 1; k <= L.NCOEF; ++k) L.A(k) = L.A0(k);
  for (int j = 1; j <= L.NSTOC; ++j) L.U(j) = 0;
  copyToModel(L);
  evaluate(L, MODEL, L.YHIS, L.NINIT, L.F0.data());
  if (L.IER != 0) return;
  for (int j = 1; j <= L.NSTOC; ++j) {
    // The 0.001 keeps the move nonzero when the residual is 0.
    L.U(j) = 0.1 * L.URES(j, L.NINIT) + 0.001;
    evaluate(L, MODEL, L.YHIS, L.NINIT, L.F.data());
    if (L.IER != 0) return;
    // Resetting U(j) before the next disturbance moves each disturbance alone against F0.
    L.U(j) = 0;
    L.IEQ(j) = 0;
    for (int i = 1; i <= L.NEND; ++i)
      if (L.F(i) != L.F0(i)) {
        L.IEQ(j) = i;
        break;
      }
    if (L.IEQ(j) == 0) {
      static const kv::Layout message(
          "(' EQUATION WITH DISTURBANCE U(',I3,') DOES NOT APPEAR IN THE MODEL;',/,"
          "' EXECUTION TERMINATES')");
      L.io.write(kv::CONSOLE, message, {j});
      L.IER = 1;
      return;
    }
  }
}

bool derivativeRegressors(EstList& L, Model MODEL, const kv::Matrix& YP, int t, double* DX) {
  for (int m = 1; m <= L.NCOMAX; ++m) {
    int off = 0;
    for (int i = 1; i <= L.NSTOC; ++i) {
      if (L.NCOEQ(i) >= m) {
        const double b = L.A(off + m);
        L.BSAVE(i) = b;
        // b = 2 moves by 1 and b = 0.1 by 0.5, so a coefficient of 0 still moves.
        const double h = std::abs(b) < 0.5 ? 0.5 : 0.5 * b;
        L.A(off + m) = b + h;
      }
      off += L.NCOEQ(i);
    }
    copyToModel(L);
    evaluate(L, MODEL, YP, t, L.F.data());
    if (L.IER != 0) return false;
    off = 0;
    for (int i = 1; i <= L.NSTOC; ++i) {
      if (L.NCOEQ(i) >= m) {
        const int e = L.IEQ(i);
        // Dividing by the stored difference rather than by h uses the step as rounded in A; each
        // equation's change is read from its own variable IEQ(i).
        DX[off + m - 1] = (L.F(e) - L.FT(e, t)) / (L.A(off + m) - L.BSAVE(i));
        L.A(off + m) = L.BSAVE(i);
      }
      off += L.NCOEQ(i);
    }
  }
  packInPlace(DX, L.A0, L.NCOEF);
  // Leaves AM holding the unperturbed A.
  copyToModel(L);
  return true;
}

bool baseRightHandSides(EstList& L, Model MODEL, const kv::Matrix& YP) {
  copyToModel(L);
  for (int t = L.NINIT; t <= L.NFINSM; ++t) {
    evaluate(L, MODEL, YP, t, L.FT.col(t));
    if (L.IER != 0) return false;
  }
  return true;
}

bool collectRegressors(EstList& L, Model MODEL, const kv::Matrix& YP, bool fillXREG) {
  kv::Matrix& DXS = L.shared.ls.DXS;
  double DX[MAXCOEF];
  for (int t = L.NINIT; t <= L.NFINSM; ++t) {
    if (!derivativeRegressors(L, MODEL, YP, t, DX)) return false;
    for (int p = 1; p <= L.NCOUSUM; ++p) DXS(p, t) = DX[p - 1];
    if (fillXREG)
      for (int p = 1; p <= L.NCOEU(1); ++p) L.shared.XREG(p, t) = DX[p - 1];
  }
  return true;
}

void crossProductsXTY(EstList& L) {
  const kv::Matrix& DXS = L.shared.ls.DXS;
  for (int k = 1; k <= L.NCOEF; ++k) L.XTY(k) = 0;
  for (int t = L.NINIT; t <= L.NFINSM; ++t) {
    int o = 0;
    for (int i = 1; i <= L.NSTOC; ++i) {
      const double y = L.YHIS(L.IEQ(i), t);
      for (int k = 1; k <= L.NCOEU(i); ++k) L.XTY(o + k) = L.XTY(o + k) + DXS(o + k, t) * y;
      o += L.NCOEU(i);
    }
  }
}

bool solveEquations(EstList& L, double* b, kv::Matrix* VC) {
  LsWork& w = L.shared.ls;
  const int m = L.NFINSM - L.NINIT + 1;
  if (VC) VC->fill(0);
  int o = 0;
  for (int i = 1; i <= L.NSTOC; ++i) {
    const int n = L.NCOEU(i);
    kv::MatView X = w.X.view();
    // Each equation is fitted alone on its own block of DXS, with one row per sample period.
    for (int r = 1; r <= m; ++r) {
      const int t = L.NINIT + r - 1;
      for (int k = 1; k <= n; ++k) X(r, k) = w.DXS(o + k, t);
      w.y(r) = L.YHIS(L.IEQ(i), t);
    }
    if (!qrFactor(X, m, n, w.tau)) {
      static const kv::Layout singular("(' MATRIX IS SINGULAR')");
      L.io.write(kv::CONSOLE, singular);
      L.IER = 1;
      return false;
    }
    qrApply(X, m, n, w.tau, w.y.data());
    qrSolve(X, n, w.y.data(), b + o);
    if (VC) crossInverse(X, n, VC->view(), o);
    o += n;
  }
  return true;
}

bool withinLimits(const EstList& L) {
  return L.NCOEF <= MAXCOEF && L.NCOUSUM <= MAXCOEF && L.NSTOC >= 1 && L.NSTOC <= 3 &&
         L.NEND <= 8 && L.NINIT >= 2 && L.NINIT <= L.NFINSM && L.NFINSM <= MAXPERIOD &&
         L.NFINSM <= L.NOBS;
}

double perturbedValue(double v) {
  const double p = v * 0.5 + 0.1;
  // v = 1 gives 0.6; v = 0.2 gives 0.3.
  return std::abs(p - v) < 0.01 ? v + 0.1 : p;
}

bool allFinite(const kv::Vec<double>& A, int NCOEF) {
  // Rejects NaN and both infinities.
  for (int k = 1; k <= NCOEF; ++k)
    if (!std::isfinite(A(k))) return false;
  return true;
}

}  // namespace klein
