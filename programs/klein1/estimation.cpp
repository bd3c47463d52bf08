#include "programs/klein1/estimation.hpp"

#include <cmath>

#include "frame/kernels.hpp"

namespace klein {

int slotOffset(const kv::Vec<int>& NCOEQ, int i) {
  int off = 0;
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
      v[p - 1] = v[k - 1];
    }
}

void expandInPlace(kv::Vec<double>& A, const kv::Vec<double>& A0, int NCOEF, int NCOUSUM) {
  int n = 0;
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
    L.U(j) = 0.1 * L.URES(j, L.NINIT) + 0.001;
    evaluate(L, MODEL, L.YHIS, L.NINIT, L.F.data());
    if (L.IER != 0) return;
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

bool derivativeRegressors(EstList& L, Model MODEL, const kv::Matrix& YP, int t, double* DX,
                          bool stopOnError) {
  for (int m = 1; m <= L.NCOMAX; ++m) {
    int off = 0;
    for (int i = 1; i <= L.NSTOC; ++i) {
      if (L.NCOEQ(i) >= m) {
        const double b = L.A(off + m);
        L.BSAVE(i) = b;
        const double h = std::abs(b) < 0.5 ? 0.5 : 0.5 * b;
        L.A(off + m) = b + h;
      }
      off += L.NCOEQ(i);
    }
    copyToModel(L);
    evaluate(L, MODEL, YP, t, L.F.data());
    if (stopOnError && L.IER != 0) return false;
    off = 0;
    for (int i = 1; i <= L.NSTOC; ++i) {
      if (L.NCOEQ(i) >= m) {
        const int e = L.IEQ(i);
        DX[off + m - 1] = (L.F(e) - L.FT(e, t)) / (L.A(off + m) - L.BSAVE(i));
        L.A(off + m) = L.BSAVE(i);
      }
      off += L.NCOEQ(i);
    }
  }
  packInPlace(DX, L.A0, L.NCOEF);
  copyToModel(L);
  return true;
}

void accumulateBlocks(EstList& L, const double* DX, int t) {
  int o = 0;
  for (int i = 1; i <= L.NSTOC; ++i) {
    const int n = L.NCOEU(i);
    const double y = L.YHIS(L.IEQ(i), t);
    for (int k = 1; k <= n; ++k) {
      L.XTY(o + k) = L.XTY(o + k) + DX[o + k - 1] * y;
      for (int l = 1; l <= n; ++l)
        L.VC(o + k, o + l) = L.VC(o + k, o + l) + DX[o + k - 1] * DX[o + l - 1];
    }
    o += n;
  }
}

bool solveBlocks(EstList& L) {
  int o = 0;
  for (int i = 1; i <= L.NSTOC; ++i) {
    const int n = L.NCOEU(i);
    static const kv::Layout singular("(' MATRIX IS SINGULAR')");
    kv::SUBINV(L.io, L.VC.data(), L.VC.ld(), L.WSUB.data(), L.WINV.data(), n, o, L.IER,
               singular);
    if (L.IER != 0) return false;
    o += n;
  }
  o = 0;
  for (int i = 1; i <= L.NSTOC; ++i) {
    const int n = L.NCOEU(i);
    for (int k = 1; k <= n; ++k) {
      double s = 0;
      for (int l = 1; l <= n; ++l) s = s + L.VC(o + k, o + l) * L.XTY(o + l);
      L.A(o + k) = s;
    }
    o += n;
  }
  expandInPlace(L.A, L.A0, L.NCOEF, L.NCOUSUM);
  copyToModel(L);
  return true;
}

bool allFinite(const kv::Vec<double>& A, int NCOEF) {
  for (int k = 1; k <= NCOEF; ++k)
    if (!std::isfinite(A(k))) return false;
  return true;
}

}  // namespace klein
