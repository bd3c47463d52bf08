#include "programs/panel/random_effects.hpp"

#include <cmath>

#include "frame/kernels.hpp"

namespace kv::panel {

namespace {

// OMEGA = su J + se I for one unit of four periods, inverted in place.
int omegaInverse(double su, double se, double O[TPER * TPER], double* W) {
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
  c.S2B = 4 * sumEbar2 / NU;
  c.SSE = sumWithin / (3 * NU);
  c.RSS = sumE2 / (s.NFINSM - s.NINIT + 1);
  se = c.SSE;
  su = 0.25 * (c.S2B - c.SSE);
  return c;
}

}  // namespace

GlsResult GLSITER(const Sample& s, double b[KREG], double& su, double& se, double TOL, Work& w) {
  const double TOL100 = 100 * TOL;
  const int NU = s.units();
  GlsResult r;
  for (int iter = 1;; ++iter) {
    if (iter > 200) return r;  // the 200th iteration's results stand
    r.iterations = iter;
    double bprev[KREG];
    for (int i = 0; i < KREG; ++i) bprev[i] = b[i];

    double O[TPER * TPER];
    r.IERR = omegaInverse(su, se, O, w.W);
    if (r.IERR != 0) return r;
    const MatView Oinv{O, TPER};

    double Cs[KREG * KREG] = {}, c[KREG] = {};
    MatView C{Cs, KREG};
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
    MATINV(Cs, KREG, KREG, w.W, r.IERR);
    if (r.IERR != 0) return r;
    for (int i = 1; i <= KREG; ++i) {
      double bi = 0;
      for (int k = 1; k <= KREG; ++k) bi = bi + C(i, k) * c[k - 1];
      b[i - 1] = bi;
    }

    r.c = residualSweep(s, b, su, se, w);

    bool moved = false;
    for (int i = 0; i < KREG; ++i)
      if (!(std::abs(b[i] - bprev[i]) <= TOL100)) moved = true;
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

double LOGLRE(const Sample& s, const double theta[NPAR]) {
  const double su = theta[4], se = theta[5];
  double O[TPER * TPER], W[TPER];
  if (omegaInverse(su, se, O, W) != 0) return std::nan("");
  const MatView Oinv{O, TPER};
  const double se2 = se * se;
  const double logdet = std::log(se2 * se2 + (4 * su) * (se * se2));
  const int NU = s.units();
  double L = 0;
  for (int p = 1; p <= NU; ++p) {
    const int base = s.base(p);
    double E[TPER];
    for (int m = 1; m <= TPER; ++m) {
      const int t = base + m;
      double fitted = 0;
      for (int k = 1; k <= KREG; ++k) fitted = fitted + theta[k - 1] * s.X(k, t);
      E[m - 1] = s.y(t) - fitted;
    }
    double q = 0;
    for (int a = 1; a <= TPER; ++a)
      for (int c = 1; c <= TPER; ++c) q = q + E[a - 1] * Oinv(a, c) * E[c - 1];
    L = (L - 0.5 * q) - 0.5 * logdet;
  }
  return L;
}

HessResult HESSML(const Sample& s, const double b[KREG], double su, double se, MatView V,
                  double* work) {
  double theta0[NPAR], theta[NPAR], h[NPAR];
  for (int k = 0; k < KREG; ++k) theta0[k] = b[k];
  theta0[4] = su;
  theta0[5] = se;
  for (int k = 0; k < NPAR; ++k) theta[k] = theta0[k];
  HessResult r;
  const double L0 = LOGLRE(s, theta0);
  r.lastL = L0;
  for (int j = 0; j < NPAR; ++j) {
    h[j] = 0.0005 * theta0[j];
    if (std::abs(h[j]) < 1e-10) h[j] = h[j] >= 0 ? 1e-10 : -1e-10;
  }
  auto L = [&] {
    r.lastL = LOGLRE(s, theta);
    return r.lastL;
  };
  for (int i = 1; i <= NPAR; ++i) {
    for (int j = 1; j <= i; ++j) {
      const int I = i - 1, J = j - 1;
      theta[I] = theta0[I] + h[I];
      theta[J] = theta0[J] + h[J];
      const double Lpp = L();
      theta[I] = theta0[I] - h[I];
      theta[J] = theta0[J] - h[J];
      const double Lmm = L();
      double H;
      if (i == j) {
        H = ((Lpp + Lmm) - (L0 + L0)) / (h[I] * h[I]);
      } else {
        theta[I] = theta0[I] + h[I];
        theta[J] = theta0[J] - h[J];
        const double Lpm = L();
        theta[I] = theta0[I] - h[I];
        theta[J] = theta0[J] + h[J];
        const double Lmp = L();
        H = ((Lpp + Lmm) - (Lpm + Lmp)) / (h[I] * 4 * h[J]);
      }
      V(i, j) = -H;
      theta[I] = theta0[I];
      theta[J] = theta0[J];
    }
  }
  for (int c = 2; c <= NPAR; ++c)
    for (int r2 = 1; r2 < c; ++r2) V(r2, c) = V(c, r2);
  MATINV(V.p, V.ld, NPAR, work, r.IERR);
  return r;
}

}  // namespace kv::panel
