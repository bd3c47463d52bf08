/*
 * Fits a least-squares model with three shared slopes and one dummy intercept per unit, then
 * contrasts the slopes with random-effects ones. size allocates the buffers once for the largest
 * unit count. LSDVFE fills, inverts, checks and solves the normal equations of one sample into a
 * FixedEffects. HAUSMAN reads that object's BFE and VFE, so it needs LSDVFE to have run first.
 */
#include "programs/panel/fixed_effects.hpp"

#include <cmath>
#include <limits>

#include "frame/kernels.hpp"

namespace kv::panel {

void FixedEffects::size(int maxUnits) {
  const int np = NSLOPE + maxUnits;
  A.resize(np, np);
  A0.resize(np, np);
  c.assign(static_cast<size_t>(np), 0.0);
  W.assign(static_cast<size_t>(np), 0.0);
  BFE.assign(static_cast<size_t>(np), 0.0);
}

int LSDVFE(const Sample& s, FixedEffects& fe) {
  const int NU = s.units();
  const int NP = NSLOPE + NU;
  fe.NP = NP;
  // The matrices are sized for the largest sample; this one uses their
  // leading NP x NP part.
  MatView A{fe.A.data(), fe.A.ld()}, A0{fe.A0.data(), fe.A0.ld()};
  double* c = fe.c.data();
  // The buffers are reused from sample to sample, so the leading NP x NP part is cleared before
  // the sums accumulate into it.
  for (int j = 1; j <= NP; ++j) {
    c[j - 1] = 0;
    for (int i = 1; i <= NP; ++i) A(i, j) = 0;
  }

  // Slope block: sums over every column of the sample.
  for (int r = 1; r <= NSLOPE; ++r) {
    double cr = 0;
    for (int t = s.NINIT; t <= s.NFINSM; ++t) cr = cr + s.X(r + 1, t) * s.y(t);
    c[r - 1] = cr;
    for (int q = 1; q <= NSLOPE; ++q) {
      double a = 0;
      for (int t = s.NINIT; t <= s.NFINSM; ++t) a = a + s.X(r + 1, t) * s.X(q + 1, t);
      A(r, q) = a;
    }
  }
  // Dummy block: one intercept per unit; different units' dummies never meet.
  for (int p = 1; p <= NU; ++p) {
    const int base = s.base(p), d = NSLOPE + p;
    double ysum = 0;
    for (int m = 1; m <= TPER; ++m) ysum = ysum + s.y(base + m);
    // A dummy's squared sum is the count of columns where it is 1: four observations per unit.
    A(d, d) = 4;
    for (int r = 1; r <= NSLOPE; ++r) {
      double xsum = 0;
      for (int m = 1; m <= TPER; ++m) xsum = xsum + s.X(r + 1, base + m);
      A(r, d) = xsum;
      A(d, r) = xsum;
    }
    c[d - 1] = ysum;
  }

  // A0 must be copied before MATINV, which overwrites A with its inverse.
  for (int j = 1; j <= NP; ++j)
    for (int i = 1; i <= NP; ++i) A0(i, j) = A(i, j);
  int ierr = 0;
  MATINV(A.p, A.ld, NP, fe.W.data(), ierr);
  if (ierr != 0) return ierr;

  // How far A0 A^-1 lies from the identity.
  fe.ERRMAX = 0;
  for (int q = 1; q <= NP; ++q)
    for (int r = 1; r <= NP; ++r) {
      double P = 0;
      for (int k = 1; k <= NP; ++k) P = P + A0(r, k) * A(k, q);
      const double dev = std::abs(r == q ? P - 1 : P);
      // A NaN or infinite deviation sets ERRMAX to +inf, and no later finite dev can lower it,
      // since dev > inf is false.
      if (!std::isfinite(dev))
        fe.ERRMAX = std::numeric_limits<double>::infinity();
      else if (dev > fe.ERRMAX)
        fe.ERRMAX = dev;
    }

  for (int r = 1; r <= NP; ++r) {
    double b = 0;
    // BFE = A^-1 c.
    for (int q = 1; q <= NP; ++q) b = b + A(r, q) * c[q - 1];
    fe.BFE[r - 1] = b;
  }

  double RSSFE = 0;
  for (int p = 1; p <= NU; ++p) {
    const int base = s.base(p), d = NSLOPE + p;
    for (int m = 1; m <= TPER; ++m) {
      const int t = base + m;
      const double E = s.y(t) - fe.BFE[0] * s.X(2, t) - fe.BFE[1] * s.X(3, t) -
                       fe.BFE[2] * s.X(4, t) - fe.BFE[d - 1];
      RSSFE = RSSFE + E * E;
    }
  }
  const int n = s.NFINSM - s.NINIT + 1;
  // Example: 20 columns and 5 units give NP = 8, so RSS is divided by 12.
  fe.s2 = RSSFE / (n - NP);
  for (int r = 1; r <= NSLOPE; ++r)
    for (int q = 1; q <= NSLOPE; ++q) fe.VFE[r - 1][q - 1] = fe.s2 * A(r, q);
  return 0;
}

HausmanResult HAUSMAN(const FixedEffects& fe, const MatView VML, const double bRE[KREG]) {
  double Ds[NSLOPE * NSLOPE], W[NSLOPE];
  MatView D{Ds, NSLOPE};
  for (int j = 1; j <= NSLOPE; ++j)
    for (int i = 1; i <= NSLOPE; ++i) D(i, j) = fe.VFE[i - 1][j - 1] - VML(i + 1, j + 1);
  HausmanResult r;
  MATINV(Ds, NSLOPE, NSLOPE, W, r.IERR);
  // If inversion fails, HSTAT stays 0 and only IERR reports it.
  if (r.IERR != 0) return r;
  double q[NSLOPE];
  for (int i = 1; i <= NSLOPE; ++i) q[i - 1] = fe.BFE[i - 1] - bRE[i];
  double H = 0;
  for (int i = 1; i <= NSLOPE; ++i)
    for (int j = 1; j <= NSLOPE; ++j) H = H + (q[i - 1] * D(i, j)) * q[j - 1];
  r.HSTAT = H;
  return r;
}

}  // namespace kv::panel
