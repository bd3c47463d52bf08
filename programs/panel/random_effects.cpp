/*
 * Random-effects estimators for a panel in which each unit spans four consecutive columns. GLSITER
 * alternates two steps: a GLS step that weights every unit by the same inverted 4x4 OMEGA built
 * from the current su and se, and a residual sweep that re-estimates su and se from the new
 * residuals. VCBETW reaches that sweep from the regression on unit sums. likelihoodStats gathers
 * cross-products once at theta0 so that LOGLRE can give likelihood changes from differences alone.
 * HESSML differentiates LOGLRE around theta0.
 */
#include "programs/panel/random_effects.hpp"

#include <algorithm>
#include <cmath>

#include "frame/kernels.hpp"

namespace kv::panel {

namespace {

// OMEGA = su J + se I for one unit of four periods, inverted in place.
int omegaInverse(double su, double se, double O[TPER * TPER], double* W) {
  // Every entry is su and the diagonal adds se, so MATINV inverts the unit covariance in place; a
  // negative su from the sweep can still yield a nonzero ierr here.
  MatView o{O, TPER};
  for (int j = 1; j <= TPER; ++j)
    for (int i = 1; i <= TPER; ++i) o(i, j) = su;
  for (int i = 1; i <= TPER; ++i) o(i, i) = su + se;
  int ierr = 0;
  MATINV(O, TPER, TPER, W, ierr);
  return ierr;
}

// The residuals of b, the unit means and the two components, in one sweep over
// the units; then se := SSE and su := (S2B - SSE) / 4.
Components residualSweep(const Sample& s, const double b[KREG], double& su, double& se,
                         Work& w) {
  // Each unit's residuals stay in e[] so that the within sum can use the unit mean computed
  // afterwards; w.E and w.ebar keep them for callers.
  const int NU = s.units();
  double sumE2 = 0, sumEbar2 = 0, sumWithin = 0;
  for (int p = 1; p <= NU; ++p) {
    const int base = s.base(p);
    double e[TPER];
    double sum = 0;
    for (int m = 1; m <= TPER; ++m) {
      const int t = base + m;
      double E = s.y(t);
      for (int k = 1; k <= KREG; ++k) E = E - b[k - 1] * s.X(k, t);
      e[m - 1] = E;
      w.E[t - 1] = E;
      sum = sum + E;
    }
    const double ebar = 0.25 * sum;
    w.ebar[p - 1] = ebar;
    for (int m = 1; m <= TPER; ++m) sumE2 = sumE2 + e[m - 1] * e[m - 1];
    sumEbar2 = sumEbar2 + ebar * ebar;
    for (int m = 1; m <= TPER; ++m) {
      const double d = e[m - 1] - ebar;
      sumWithin = sumWithin + d * d;
    }
  }
  Components c;
  // Worked example: with S2B = 10 and SSE = 2, se becomes 2 and su becomes 2. If S2B < SSE, su
  // turns negative and is returned unchanged.
  c.S2B = 4 * sumEbar2 / NU;
  c.SSE = sumWithin / (3 * NU);
  c.RSS = sumE2 / (s.NFINSM - s.NINIT + 1);
  se = c.SSE;
  su = 0.25 * (c.S2B - c.SSE);
  return c;
}

}  // namespace

GlsResult GLSITER(const Sample& s, double b[KREG], double& su, double& se, double TOL, Work& w) {
  // Worked example: with TOL = 1e-14, the bound is 1e-12 * ysize. For ysize = 1000 and xsize = 10,
  // a coefficient counts as still once it moves by 1e-10 or less.
  const double TOL100 = 100 * TOL;
  const int NU = s.units();
  // The sizes of the data, against which a coefficient's move is measured in
  // the units of y: the same data in other units take the same iterations.
  double ysize = 0, xsize[KREG] = {};
  for (int t = s.NINIT; t <= s.NFINSM; ++t) {
    ysize = std::max(ysize, std::abs(s.y(t)));
    for (int i = 1; i <= KREG; ++i) xsize[i - 1] = std::max(xsize[i - 1], std::abs(s.X(i, t)));
  }
  GlsResult r;
  for (int iter = 1;; ++iter) {
    // After 200 iterations r still has converged = false and iterations = 200, and b, su, se and
    // r.c are those of the 200th pass.
    if (iter > 200) return r;  // the 200th iteration's results stand
    r.iterations = iter;
    double bprev[KREG];
    for (int i = 0; i < KREG; ++i) bprev[i] = b[i];

    double O[TPER * TPER];
    // OMEGA depends only on su and se, so one inverse serves every unit of the iteration.
    r.IERR = omegaInverse(su, se, O, w.W);
    if (r.IERR != 0) return r;
    const MatView Oinv{O, TPER};

    double Cs[KREG * KREG] = {}, c[KREG] = {};
    MatView C{Cs, KREG};
    // Accumulates X'OMEGA^-1X and X'OMEGA^-1y unit by unit, because OMEGA^-1 is block diagonal
    // over units.
    for (int p = 1; p <= NU; ++p) {
      const int base = s.base(p);
      double As[KREG * TPER];  // A = X_unit' OMEGA^-1, regressors by periods
      MatView A{As, KREG};
      for (int i = 1; i <= KREG; ++i)
        for (int k = 1; k <= TPER; ++k) {
          double a = 0;
          for (int m = 1; m <= TPER; ++m) a = a + s.X(i, base + m) * Oinv(m, k);
          A(i, k) = a;
        }
      for (int i = 1; i <= KREG; ++i) {
        for (int k = 1; k <= KREG; ++k) {
          double sum = 0;
          for (int m = 1; m <= TPER; ++m) sum = sum + A(i, m) * s.X(k, base + m);
          C(i, k) = C(i, k) + sum;
        }
        double sum = 0;
        for (int m = 1; m <= TPER; ++m) sum = sum + A(i, m) * s.y(base + m);
        c[i - 1] = c[i - 1] + sum;
      }
    }
    // A failed inversion returns with b still holding the previous iteration's values, and su and
    // se untouched by this iteration.
    MATINV(Cs, KREG, KREG, w.W, r.IERR);
    if (r.IERR != 0) return r;
    for (int i = 1; i <= KREG; ++i) {
      double bi = 0;
      for (int k = 1; k <= KREG; ++k) bi = bi + C(i, k) * c[k - 1];
      b[i - 1] = bi;
    }

    // The new su and se feed the next iteration's OMEGA, and r.c is overwritten on every pass.
    r.c = residualSweep(s, b, su, se, w);

    bool moved = false;
    for (int i = 0; i < KREG; ++i)
      if (!(std::abs(b[i] - bprev[i]) * xsize[i] <= TOL100 * ysize)) moved = true;
    if (!moved) {
      r.converged = true;
      return r;
    }
  }
}

int VCBETW(const Sample& s, double b[KREG], double& su, double& se, Components& c, Work& w) {
  const int NU = s.units();
  double Bs[KREG * KREG] = {}, g[KREG] = {};
  MatView B{Bs, KREG};
  // The su and se passed in are not read; both are overwritten by the sweep from the between
  // coefficients.
  for (int p = 1; p <= NU; ++p) {
    const int base = s.base(p);
    double ysum = 0, xsum[KREG];
    for (int m = 1; m <= TPER; ++m) ysum = ysum + s.y(base + m);
    for (int k = 1; k <= KREG; ++k) {
      double sum = 0;
      for (int m = 1; m <= TPER; ++m) sum = sum + s.X(k, base + m);
      xsum[k - 1] = sum;
    }
    for (int j = 1; j <= KREG; ++j) {
      for (int k = 1; k <= KREG; ++k) B(j, k) = B(j, k) + xsum[j - 1] * xsum[k - 1];
      g[j - 1] = g[j - 1] + xsum[j - 1] * ysum;
    }
  }
  int ierr = 0;
  MATINV(Bs, KREG, KREG, w.W, ierr);
  if (ierr != 0) return ierr;
  for (int j = 1; j <= KREG; ++j) {
    double bj = 0;
    for (int k = 1; k <= KREG; ++k) bj = bj + B(j, k) * g[k - 1];
    b[j - 1] = bj;
  }
  c = residualSweep(s, b, su, se, w);
  return 0;
}

LikelihoodStats likelihoodStats(const Sample& s, const double theta0[NPAR]) {
  LikelihoodStats st;
  for (int k = 0; k < NPAR; ++k) st.theta0[k] = theta0[k];
  st.NU = s.units();
  const double su0 = theta0[4], se0 = theta0[5];
  // w0 is the weight at theta0; g folds it in so that LOGLRE needs only the change dw.
  const double w0 = su0 / (se0 + 4 * su0);
  double a[KREG] = {};
  for (int p = 1; p <= st.NU; ++p) {
    const int base = s.base(p);
    double esum = 0, xsum[KREG] = {};
    for (int m = 1; m <= TPER; ++m) {
      const int t = base + m;
      double e = s.y(t);
      for (int k = 1; k <= KREG; ++k) e = e - theta0[k - 1] * s.X(k, t);
      st.S0 = st.S0 + e * e;
      esum = esum + e;
      for (int k = 1; k <= KREG; ++k) {
        a[k - 1] = a[k - 1] + s.X(k, t) * e;
        xsum[k - 1] = xsum[k - 1] + s.X(k, t);
        for (int l = 1; l <= KREG; ++l) st.A[k - 1][l - 1] = st.A[k - 1][l - 1] + s.X(k, t) * s.X(l, t);
      }
    }
    // T0 sums each unit's total residual squared, which is the between part of the quadratic form.
    st.T0 = st.T0 + esum * esum;
    for (int k = 0; k < KREG; ++k) {
      st.c[k] = st.c[k] + xsum[k] * esum;
      for (int l = 0; l < KREG; ++l) st.C[k][l] = st.C[k][l] + xsum[k] * xsum[l];
    }
  }
  for (int k = 0; k < KREG; ++k) st.g[k] = a[k] - w0 * st.c[k];
  return st;
}

double LOGLRE(const LikelihoodStats& st, const double theta[NPAR]) {
  const double* t0 = st.theta0;
  const double su0 = t0[4], se0 = t0[5], su = theta[4], se = theta[5];
  // The moves are exact: every theta differs from theta0 by a rounded step.
  const double dsu = su - su0, dse = se - se0;
  double d[KREG];
  for (int k = 0; k < KREG; ++k) d[k] = theta[k] - t0[k];

  const double w = su / (se + 4 * su);
  // Algebraically equal to su/(se+4su) - w0, but built from dsu and dse so that no cancellation
  // between two nearly equal weights occurs.
  const double dw = (dsu * se0 - su0 * dse) / ((se + 4 * su) * (se0 + 4 * su0));  // w - w0
  const double du = -dse / (se0 * se);                                          // 1/se - 1/se0
  // S(b) - w T(b) less S0 - w T0, from the moves of b: -2 d'(a - w c) + d'(A - w C) d.
  double dSwT = 0;
  for (int k = 0; k < KREG; ++k) {
    double q = -2 * (st.g[k] - dw * st.c[k]);
    for (int l = 0; l < KREG; ++l) q = q + (st.A[k][l] - w * st.C[k][l]) * d[l];
    dSwT = dSwT + d[k] * q;
  }
  // Change of (S - wT)/se: the part due to 1/se moving at fixed S0 and T0, plus the part due to b
  // and w moving, divided by the new se.
  const double dQ = du * (st.S0 - (su0 / (se0 + 4 * su0)) * st.T0) + (dSwT - dw * st.T0) / se;
  // log1p of relative moves gives 3 ln(se/se0) + ln((se+4su)/(se0+4su0)) without subtracting two
  // large logarithms.
  const double dG = 3 * std::log1p(dse / se0) + std::log1p((dse + 4 * dsu) / (se0 + 4 * su0));
  return -0.5 * (dQ + st.NU * dG);
}

int HESSML(const Sample& s, const double b[KREG], double su, double se, MatView V, double* work) {
  double theta0[NPAR], theta[NPAR], h[NPAR];
  for (int k = 0; k < KREG; ++k) theta0[k] = b[k];
  theta0[4] = su;
  theta0[5] = se;
  for (int k = 0; k < NPAR; ++k) theta[k] = theta0[k];
  const LikelihoodStats st = likelihoodStats(s, theta0);
  // LOGLRE measures from theta0, so the likelihood at the centre point is 0 by construction.
  const double L0 = 0;  // every value is taken relative to the likelihood at theta0
  for (int j = 0; j < NPAR; ++j) {
    h[j] = 0.0005 * theta0[j];
    // A zero parameter gets a step of +1e-10, because h >= 0 holds there.
    if (std::abs(h[j]) < 1e-10) h[j] = h[j] >= 0 ? 1e-10 : -1e-10;
  }
  for (int i = 1; i <= NPAR; ++i) {
    for (int j = 1; j <= i; ++j) {
      const int I = i - 1, J = j - 1;
      theta[I] = theta0[I] + h[I];
      theta[J] = theta0[J] + h[J];
      const double Lpp = LOGLRE(st, theta);
      theta[I] = theta0[I] - h[I];
      theta[J] = theta0[J] - h[J];
      const double Lmm = LOGLRE(st, theta);
      double H;
      if (i == j) {
        // When i == j both assignments above hit the same cell, so Lpp and Lmm are
        // single-parameter moves of +h and -h.
        H = ((Lpp + Lmm) - (L0 + L0)) / (h[I] * h[I]);
      } else {
        theta[I] = theta0[I] + h[I];
        theta[J] = theta0[J] - h[J];
        const double Lpm = LOGLRE(st, theta);
        theta[I] = theta0[I] - h[I];
        theta[J] = theta0[J] + h[J];
        const double Lmp = LOGLRE(st, theta);
        // Mixed second difference over four corner points divided by 4 hI hJ.
        H = ((Lpp + Lmm) - (Lpm + Lmp)) / (h[I] * 4 * h[J]);
      }
      // Only the lower triangle is filled inside the loop, and the upper triangle is mirrored
      // below.
      V(i, j) = -H;
      theta[I] = theta0[I];
      theta[J] = theta0[J];
    }
  }
  for (int c = 2; c <= NPAR; ++c)
    for (int r = 1; r < c; ++r) V(r, c) = V(c, r);
  int ierr = 0;
  MATINV(V.p, V.ld, NPAR, work, ierr);
  return ierr;
}

}  // namespace kv::panel
