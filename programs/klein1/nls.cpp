#include "programs/klein1/nls.hpp"

#include <cmath>

#include "frame/kernels.hpp"
#include "programs/klein1/estimation.hpp"

namespace klein {

namespace {

// exp(z) when it is a finite number.
bool finiteExp(double z, double& e) {
  e = std::exp(z);
  return std::isfinite(e);
}

double linearIndex(const kv::Matrix& XR, const double* B, int K, int t) {
  double z = 0;
  for (int k = 1; k <= K; ++k) z = z + B[k - 1] * XR(k, t);
  return z;
}

bool logLikelihood(double S, int n, double& L) {
  if (!(S > 0) || !std::isfinite(S)) return false;
  L = (std::log(S) * n) * 0.5;
  return std::isfinite(L);
}

// An objective of the parameters A(1..KP); false when it has no value.
using Objective = kv::FunctionRef<bool(const double* b, double& value)>;

constexpr int MAXSTEPS = 29;
constexpr int MAXP = 24;  // parameters the iteration holds

// The differencing steps of the parameters b0: 1e-5 of each value, 1e-5 for a
// value of exactly 0; kept in WINV.
void steps(EstList& L, const double* b0, int KP) {
  for (int k = 1; k <= KP; ++k) {
    double h = 1e-5 * b0[k - 1];
    if (h == 0) h = 1e-5;
    L.WINV(k) = h;
  }
}

// The numerical Hessian of f at b0 (value f0), by four points per pair of
// parameters, into VC(1..KP, 1..KP); with g, the central gradient too. b is
// moved and put back. False when f has no value at a point or a derivative
// is not a finite number.
bool hessian(EstList& L, Objective f, const double* b0, int KP, double f0, double* g) {
  double* b = L.A.data();
  const double* h = L.WINV.data();
  for (int i = 1; i <= KP; ++i)
    for (int j = 1; j <= i; ++j) {
      double Spp, Spm, Smp, Smm;
      auto at = [&](double si, double sj, double& out) {
        b[i - 1] = b0[i - 1] + si * h[i - 1];
        b[j - 1] = b0[j - 1] + sj * h[j - 1];
        return f(b, out);
      };
      const bool ok = at(1, 1, Spp) && at(1, -1, Spm) && at(-1, 1, Smp) && at(-1, -1, Smm);
      b[i - 1] = b0[i - 1];
      b[j - 1] = b0[j - 1];
      if (!ok) return false;
      if (j < i) {
        L.VC(i, j) = ((Spp + Smm) - (Spm + Smp)) / ((4 * h[i - 1]) * h[j - 1]);
      } else {
        if (g) g[i - 1] = (Spp - Smm) / (2 * h[i - 1]);
        L.VC(i, i) = ((Spp + Smm) - 2 * f0) / (h[i - 1] * h[i - 1]);
      }
    }
  for (int i = 1; i <= KP; ++i) {
    if (g && !std::isfinite(g[i - 1])) return false;
    for (int j = 1; j <= i; ++j) {
      if (!std::isfinite(L.VC(i, j))) return false;
      L.VC(j, i) = L.VC(i, j);
    }
  }
  return true;
}

enum class Fit { Converged, NotConverged, Singular, NotANumber };

// Undamped Newton-Raphson steps on A(1..KP) until no parameter moves by more
// than tol, at most 29 steps. The step is the inverse Hessian (in VC, as
// MATINV leaves it) times the gradient; the estimates are fixed by where the
// gradient vanishes, so the inverse's digits do not decide them.
Fit newton(EstList& L, int KP, double tol, Objective f) {
  double* b = L.A.data();
  double b0[MAXP], g[MAXP], work[MAXP];
  for (int count = 1;; ++count) {
    if (count > MAXSTEPS) return Fit::NotConverged;
    double S0 = 0;
    if (!f(b, S0)) return Fit::NotANumber;
    for (int k = 1; k <= KP; ++k) b0[k - 1] = b[k - 1];
    steps(L, b0, KP);
    if (!hessian(L, f, b0, KP, S0, g)) return Fit::NotANumber;
    kv::MATINV(L.VC.data(), L.VC.ld(), KP, work, L.IER);
    if (L.IER != 0) return Fit::Singular;
    bool converged = true;
    for (int m = 1; m <= KP; ++m) {
      for (int i = 1; i <= KP; ++i) b[m - 1] = b[m - 1] - L.VC(m, i) * g[i - 1];
      if (!std::isfinite(b[m - 1])) return Fit::NotANumber;
    }
    for (int m = 1; m <= KP; ++m)
      if (std::abs(b[m - 1] - b0[m - 1]) > tol) converged = false;
    if (converged) return Fit::Converged;
  }
}

// True when the leading n x n block of the symmetric V has a Cholesky factor
// with positive pivots.
bool positiveDefinite(const kv::Matrix& V, int n) {
  double F[MAXP][MAXP];
  for (int j = 0; j < n; ++j) {
    double d = V(j + 1, j + 1);
    for (int k = 0; k < j; ++k) d = d - F[j][k] * F[j][k];
    if (!(d > 0)) return false;
    F[j][j] = std::sqrt(d);
    for (int i = j + 1; i < n; ++i) {
      double v = V(i + 1, j + 1);
      for (int k = 0; k < j; ++k) v = v - F[i][k] * F[j][k];
      F[i][j] = v / F[j][j];
    }
  }
  return true;
}

// One residual of a least-squares objective at the parameters b(1..KP) for
// period t, its derivatives g(1..KP) and, when h is not null, its second
// derivatives h(i, j) at h[(i - 1) * KP + j - 1]; false when it has no value.
using Residual =
    kv::FunctionRef<bool(int t, const double* b, double& r, double* g, double* h)>;

// VC(1..KP, 1..KP) := the inverse of the Hessian of the concentrated negative
// log-likelihood 0.5 n log(SSR/n) at A(1..KP), from the residuals' exact
// first and second derivatives:
//   H = n (M / SSR - 2 G G' / SSR^2),  G = sum r g,  M = sum (g g' + r h),
// summed over the sample in period order. (A Hessian by differences of the
// likelihood, with steps of 1e-5 of each parameter, is good to a few parts in
// a million; the nearly collinear logarithmic regressors magnify that to a
// few parts in a thousand of a standard error, and the block prints the
// standard error of rho with five decimals.) False (IER set) when a residual
// has no value or the Hessian cannot be inverted, and when it is not
// positive definite: the iteration then stopped where the gradient vanishes
// but the sum of squares is no minimum (a saddle), which is no least-squares
// estimate; `noMinimum` goes to the console.
bool covariance(EstList& L, int KP, Residual residual, const char* noMinimum) {
  const double* b = L.A.data();
  const int n = L.NFINSM - L.NINIT + 1;
  double SSR = 0, G[MAXP] = {}, M[MAXP][MAXP] = {}, g[MAXP], h[MAXP * MAXP], work[MAXP];
  for (int t = L.NINIT; t <= L.NFINSM; ++t) {
    double r = 0;
    if (!residual(t, b, r, g, h)) {
      L.IER = 1;
      return false;
    }
    SSR = SSR + r * r;
    for (int i = 0; i < KP; ++i) {
      G[i] = G[i] + r * g[i];
      for (int j = 0; j < KP; ++j) M[i][j] = M[i][j] + (g[i] * g[j] + r * h[i * KP + j]);
    }
  }
  if (!(SSR > 0) || !std::isfinite(SSR)) {
    L.IER = 1;
    return false;
  }
  for (int j = 1; j <= KP; ++j)
    for (int i = 1; i <= KP; ++i)
      L.VC(i, j) = n * (M[i - 1][j - 1] / SSR - 2 * G[i - 1] * G[j - 1] / (SSR * SSR));
  if (!positiveDefinite(L.VC, KP)) {
    L.io.writeList(kv::CONSOLE, {noMinimum});
    L.IER = 1;
    return false;
  }
  kv::MATINV(L.VC.data(), L.VC.ld(), KP, work, L.IER);
  if (L.IER != 0) return false;
  for (int k = 1; k <= KP; ++k)
    if (!std::isfinite(L.VC(k, k))) {
      L.IER = 1;
      return false;
    }
  return true;
}

// The Newton iteration stops within its tolerance of the minimum, with a
// central-difference gradient: far enough from it to change the fifth
// decimal of an estimate now and then. A student's package finds the exact
// minimum, so the estimates are finished there: Newton steps on the sum of
// squares with the residuals' exact first and second derivatives,
//   step = -M^-1 G,  G = sum r g,  M = sum (g g' + r h),
// until a step no longer moves any parameter by more than 1e-13 of its size.
// Starting this close, two or three steps do it; a step that grows instead,
// a singular M or a value that is not a number leaves the estimates of the
// iteration as they were.
void finishAtMinimum(EstList& L, int KP, Residual residual) {
  double* b = L.A.data();
  double start[MAXP], last = 0;
  for (int k = 0; k < KP; ++k) start[k] = b[k];
  auto restore = [&] {
    for (int k = 0; k < KP; ++k) b[k] = start[k];
  };
  for (int iteration = 1; iteration <= 8; ++iteration) {
    double G[MAXP] = {}, M[MAXP * MAXP] = {}, g[MAXP], h[MAXP * MAXP], work[MAXP];
    for (int t = L.NINIT; t <= L.NFINSM; ++t) {
      double r = 0;
      if (!residual(t, b, r, g, h)) return restore();
      for (int i = 0; i < KP; ++i) {
        G[i] = G[i] + r * g[i];
        for (int j = 0; j < KP; ++j) M[i + j * KP] = M[i + j * KP] + (g[i] * g[j] + r * h[i * KP + j]);
      }
    }
    int code = 0;
    kv::MATINV(M, KP, KP, work, code);
    if (code != 0) return restore();
    double size = 0, step[MAXP];
    for (int i = 0; i < KP; ++i) {
      double d = 0;
      for (int j = 0; j < KP; ++j) d = d - M[i + j * KP] * G[j];
      if (!std::isfinite(d)) return restore();
      step[i] = d;
      const double relative = std::abs(d) / (1 + std::abs(b[i]));
      if (relative > size) size = relative;
    }
    if (iteration > 1 && size > last && size > 1e-12) return restore();
    for (int k = 0; k < KP; ++k) b[k] = b[k] + step[k];
    if (size <= 1e-13) return;
    last = size;
  }
}

// What the iteration's end means for the caller: true when it converged;
// otherwise IER is set (MATINV's code for a singular Hessian, 1 else) and the
// non-convergence line written (not for a singular Hessian).
bool converged(EstList& L, Fit fit, const char* failure) {
  if (fit == Fit::Converged) return true;
  if (fit != Fit::Singular) {
    L.io.writeList(kv::CONSOLE, {failure});
    L.IER = 1;
  }
  return false;
}

// The limits of the nonlinear fits: the common ones, a consumption equation
// with 1..23 coefficients, room for rho after them.
bool usable(const EstList& L) {
  const int K = L.NCOEU(1);
  return withinLimits(L) && K >= 1 && K + 1 <= L.NCOEF && K + 1 <= MAXP &&
         L.shared.XREG.rows() >= K + 1 && L.VC.rows() >= K + 1 && L.VC.cols() >= K + 1;
}

}  // namespace

bool SSREXP(int NINIT, int NFINSM, const kv::Matrix& Y, const double* B, int K,
            const kv::Matrix& XREG, double& S) {
  double SSR = 0;
  for (int t = NINIT; t <= NFINSM; ++t) {
    double e = 0;
    if (!finiteExp(linearIndex(XREG, B, K, t), e)) return false;
    const double r = Y(1, t) - e;
    SSR = SSR + r * r;
  }
  S = SSR / (NFINSM - NINIT + 1);
  return std::isfinite(S);
}

bool LLFEXP(int NINIT, int NFINSM, const kv::Matrix& Y, const double* B, int K,
            const kv::Matrix& XREG, double& L) {
  double S = 0;
  return SSREXP(NINIT, NFINSM, Y, B, K, XREG, S) &&
         logLikelihood(S, NFINSM - NINIT + 1, L);
}

bool SSRAR(int NINIT, int NFINSM, const kv::Matrix& Y, const kv::Matrix& XR, const double* B,
           int KP1, double& S) {
  const int K = KP1 - 1;
  const double rho = B[KP1 - 1];
  double SSR = 0;
  for (int t = NINIT; t <= NFINSM; ++t) {
    double et = 0, el = 0;
    if (!finiteExp(linearIndex(XR, B, K, t), et) || !finiteExp(linearIndex(XR, B, K, t - 1), el))
      return false;
    const double r = (Y(1, t) - rho * Y(1, t - 1)) - (et - rho * el);
    SSR = SSR + r * r;
  }
  S = SSR / (NFINSM - NINIT + 1);
  return std::isfinite(S);
}

bool LLFAR(int NINIT, int NFINSM, const kv::Matrix& Y, const kv::Matrix& XR, const double* B,
           int KP1, double& L) {
  double S = 0;
  return SSRAR(NINIT, NFINSM, Y, XR, B, KP1, S) && logLikelihood(S, NFINSM - NINIT + 1, L);
}

void NLSEXP(EstList& L, Solver /*SOLVER*/, Model MODEL, kv::Matrix& /*WK*/) {
  if (!usable(L)) {
    L.IER = 1;
    return;
  }
  disturbanceSearch(L, MODEL, false);
  if (L.IER != 0) return;
  packInPlace(L.A.data(), L.A0, L.NCOEF);
  const int K = L.NCOEU(1);
  const kv::Matrix& XREG = L.shared.XREG;
  auto ssr = [&](const double* b, double& s) {
    return SSREXP(L.NINIT, L.NFINSM, L.YHIS, b, K, XREG, s);
  };
  if (!converged(L, newton(L, K, 1e-8, ssr), "Non-lin. model; Newton-Raphson did not converge"))
    return;
  L.io.writeList(kv::CONSOLE, {"Convergence of Nonlin-Least-Squares reached."});
  // r(t) = C(t) - exp(z(t)): dr/db(k) = -exp(z(t)) x(k, t),
  // d2r/db(i)db(j) = -exp(z(t)) x(i, t) x(j, t).
  auto residual = [&](int t, const double* b, double& r, double* g, double* h) {
    double e = 0;
    if (!finiteExp(linearIndex(XREG, b, K, t), e)) return false;
    r = L.YHIS(1, t) - e;
    for (int k = 1; k <= K; ++k) g[k - 1] = -e * XREG(k, t);
    if (h)
      for (int i = 1; i <= K; ++i)
        for (int j = 1; j <= K; ++j) h[(i - 1) * K + j - 1] = -e * XREG(i, t) * XREG(j, t);
    return true;
  };
  finishAtMinimum(L, K, residual);
  if (!covariance(L, K, residual, "Non-lin. model; Newton-Raphson stopped at no minimum")) return;
  expandInPlace(L.A, L.A0, L.NCOEF, L.NCOUSUM);
  kv::VCOPY(L.A.data(), L.NCOEF, L.AM.data());
  L.IER = 0;
}

void NLSAR(EstList& L, Solver /*SOLVER*/, Model MODEL, kv::Matrix& /*WK*/) {
  if (!usable(L)) {
    L.IER = 1;
    return;
  }
  disturbanceSearch(L, MODEL, false);
  if (L.IER != 0) return;
  packInPlace(L.A.data(), L.A0, L.NCOEF);
  const int K = L.NCOEU(1);
  L.shared.RHO = 0.5;
  L.A(K + 1) = 0.5;
  const kv::Matrix& XREG = L.shared.XREG;
  auto ssr = [&](const double* b, double& s) {
    return SSRAR(L.NINIT, L.NFINSM, L.YHIS, XREG, b, K + 1, s);
  };
  if (!converged(L, newton(L, K + 1, 1e-7, ssr),
                 "AR Non-lin. model; Newton-Raphson did not converge"))
    return;
  L.io.writeList(kv::CONSOLE, {"Convergence of Non-Lin-AR(1)-Least-Squares reached."});
  // r(t) = (C(t) - rho C(t-1)) - (exp(z(t)) - rho exp(z(t-1))):
  // dr/db(k) = -(exp(z(t)) x(k, t) - rho exp(z(t-1)) x(k, t-1)),
  // dr/drho = exp(z(t-1)) - C(t-1).
  // d2r/db(i)db(j) = -(exp(z(t)) x(i, t) x(j, t) - rho exp(z(t-1)) x(i, t-1) x(j, t-1)),
  // d2r/db(i)drho = exp(z(t-1)) x(i, t-1), d2r/drho2 = 0.
  const int P = K + 1;
  auto residual = [&](int t, const double* b, double& r, double* g, double* h) {
    double et = 0, el = 0;
    if (!finiteExp(linearIndex(XREG, b, K, t), et) ||
        !finiteExp(linearIndex(XREG, b, K, t - 1), el))
      return false;
    const double rho = b[K];
    r = (L.YHIS(1, t) - rho * L.YHIS(1, t - 1)) - (et - rho * el);
    for (int k = 1; k <= K; ++k) g[k - 1] = -(et * XREG(k, t) - rho * el * XREG(k, t - 1));
    g[K] = el - L.YHIS(1, t - 1);
    if (h) {
      for (int i = 1; i <= K; ++i) {
        for (int j = 1; j <= K; ++j)
          h[(i - 1) * P + j - 1] =
              -(et * XREG(i, t) * XREG(j, t) - rho * el * XREG(i, t - 1) * XREG(j, t - 1));
        h[(i - 1) * P + K] = h[K * P + i - 1] = el * XREG(i, t - 1);
      }
      h[K * P + K] = 0;
    }
    return true;
  };
  finishAtMinimum(L, P, residual);
  if (!covariance(L, P, residual, "AR Non-lin. model; Newton-Raphson stopped at no minimum"))
    return;
  double estimates[MAXP];
  for (int k = 1; k <= K + 1; ++k) estimates[k - 1] = L.A(k);

  // Least squares of all equations with this model (RHO still 0.5), for the
  // investment and wage equations. They start from A0; the consumption
  // equation keeps its estimates. At the linear model's coefficients its
  // exponential can reach 1e15, where a disturbance of the residuals' size
  // changes nothing and the search would report it absent; the derivatives
  // of the other equations do not depend on the consumption slots, and the
  // consumption solution of this pass is not used.
  L.IER = 0;
  for (int k = 1; k <= L.NCOEF; ++k) L.A(k) = L.A0(k);
  for (int k = 1, m = 0; k <= L.NCOEQ(1); ++k)
    if (L.A0(k) != 0) L.A(k) = estimates[m++];
  disturbanceSearch(L, MODEL, false);
  if (L.IER != 0) return;
  if (!baseRightHandSides(L, MODEL, L.YHIS)) return;
  if (!collectRegressors(L, MODEL, L.YHIS, false)) return;
  crossProductsXTY(L);
  double ols[MAXCOEF];
  if (!solveEquations(L, ols, nullptr)) return;

  for (int k = 1; k <= K; ++k) L.A(k) = estimates[k - 1];
  for (int k = K + 1; k <= L.NCOUSUM; ++k) L.A(k) = ols[k - 1];
  expandInPlace(L.A, L.A0, L.NCOEF, L.NCOUSUM);
  kv::VCOPY(L.A.data(), L.NCOEF, L.AM.data());
  if (!allFinite(L.A, L.NCOEF)) {
    L.IER = 1;
    return;
  }
  L.shared.RHO = estimates[K];
}

}  // namespace klein
