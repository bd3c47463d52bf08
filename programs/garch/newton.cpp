// One Newton-Raphson step of the GARCH(1,1) maximum-likelihood estimation:
// the exact gradient and Hessian of the log-likelihood that VALUNC computes,
// carried through the variance recursion with first and second derivatives of
// h(t), then either the full Newton step or a three-point quadratic line
// search along the normalised direction, every point projected by GARCON.
//
// The pre-sample squared residual and variance are the mean squared residual
// S = sum e(t)^2 / n, which depends on the coefficients: its derivatives enter
// wherever a lag reaches before the sample. The residuals are linear in the
// coefficients, with de(t)/db_k = -x_k(t), x_k(t) the derivatives that OLSNUMD
// kept.
#include <cmath>

#include "frame/kernels.hpp"
#include "programs/garch/garch.hpp"

namespace kv::garch {

namespace {

// Element (i, j) of a matrix of leading dimension LD, indices from 1.
double& at(double* m, int i, int j) { return m[(i - 1) + (j - 1) * LD]; }

constexpr int KA0 = K + 1, KA1 = K + 2, KB1 = K + 3;  // alfa0, alfa1, beta1 from 1
// Single-precision constants of the line search at their exact values.
const double TWO = static_cast<double>(2.0f);             // 2
const double STEPFRAC = static_cast<double>(0.001f);      // 0.0010000000474974513
constexpr int MAXEVAL = 100;  // counted evaluations of one line search, plus one

// The line search along DIR from THETA0: minimises f(s) = -VALUNC at the
// projection of THETA0 + s DIR. Returns the chosen abscissa; w.FSTART
// receives its value. THETA holds the start point on entry.
double lineSearch(Likelihood& L, int NINIT, int NFINSM, double MODULUS, NewtonWork& w,
                  double* THETA) {
  auto f = [&](double s) {
    for (int i = 0; i < N; ++i) THETA[i] = s * w.DIR[i] + w.THETA0[i];
    GARCON(THETA);
    return -VALUNC(L, NINIT, NFINSM, THETA);
  };
  w.lineSearches = w.lineSearches + 1;
  int NEVAL = 0;
  int Lexp = w.NCALL / 5;
  if (Lexp > 5) Lexp = 5;
  const double STEP0 = MODULUS / std::pow(TWO, Lexp);
  const double STEPTOL = STEP0 * STEPFRAC;
  const double STEPOUT = STEP0 * 4.0;

  // f(0) is the start point as received, not projected.
  if (w.NCALL == 1) w.FSTART = -VALUNC(L, NINIT, NFINSM, THETA);
  double D1, D2, D3, F1, F2, F3;
  const double FB = f(STEP0);
  if (FB <= w.FSTART) {
    D1 = 0, D2 = STEP0, D3 = STEP0 + STEP0;
    F1 = w.FSTART, F2 = FB, F3 = f(D3);
  } else {
    D1 = -STEP0, D2 = 0, D3 = STEP0;
    F1 = f(-STEP0), F2 = w.FSTART, F3 = FB;
  }

  double DS = 0, FS = 0;
  bool vertex = false;  // whether (DS, FS) has been evaluated in this search
  auto expandLeft = [&] {
    D3 = D2, F3 = F2;
    D2 = D1, F2 = F1;
    D1 = D1 - STEPOUT;
    F1 = f(D1);
  };
  auto expandRight = [&] {
    D1 = D2, F1 = F2;
    D2 = D3, F2 = F3;
    D3 = D3 + STEPOUT;
    F3 = f(D3);
  };
  for (;;) {
    const double a = D1, b = D2, c = D3;
    const double e1 = b - c, e2 = c - a, e3 = a - b;
    const double DEN = (e1 * F1 + e2 * F2) + e3 * F3;
    const double CURV = -(DEN * 2) / (e1 * e2 * e3);
    if (CURV <= 0) {
      // No minimum between the points: move the bracket towards the lower end.
      if (F3 > F1)
        expandLeft();
      else
        expandRight();
      NEVAL = NEVAL + 1;
      if (NEVAL > MAXEVAL) break;
      continue;
    }
    DS = (((b + c) * e1 * F1 + (c + a) * e2 * F2) + (a + b) * e3 * F3) * 0.5 / DEN;
    FS = f(DS);
    vertex = true;
    NEVAL = NEVAL + 1;
    if (NEVAL > MAXEVAL) break;
    const double dA = std::fabs(D1 - DS), dB = std::fabs(D2 - DS), dC = std::fabs(D3 - DS);
    double dMIN = dA;
    if (dC < dMIN) dMIN = dC;
    // A vertex far outside the bracket is not taken: the bracket moves its way.
    if (dMIN > STEPOUT && (DS < D1 - STEPOUT || DS > D3 + STEPOUT)) {
      if (DS < D1 - STEPOUT)
        expandLeft();
      else
        expandRight();
      NEVAL = NEVAL + 1;
      if (NEVAL > MAXEVAL) break;
      continue;
    }
    if (dA < STEPTOL || dB < STEPTOL || dC < STEPTOL) break;
    // The vertex replaces the worst point; on ties the first.
    double* D[3] = {&D1, &D2, &D3};
    double* F[3] = {&F1, &F2, &F3};
    int worst = 0;
    if (F2 > *F[worst]) worst = 1;
    if (F3 > *F[worst]) worst = 2;
    *D[worst] = DS;
    *F[worst] = FS;
    for (;;) {
      if (D2 > D3) std::swap(D2, D3), std::swap(F2, F3);
      if (D1 > D2) std::swap(D1, D2), std::swap(F1, F2);
      if (D1 <= D2 && D2 <= D3) break;
    }
  }

  // The lowest of the last vertex and the three points; without a vertex,
  // of the three points only.
  double dBest = vertex ? DS : D1, fBest = vertex ? FS : F1;
  if (vertex && F1 < fBest) dBest = D1, fBest = F1;
  if (F2 < fBest) dBest = D2, fBest = F2;
  if (F3 < fBest) dBest = D3, fBest = F3;
  w.FSTART = fBest;
  return dBest;
}

}  // namespace

int GARCNEWT(Likelihood& L, const Matrix& DYDB, int NINIT, int NFINSM, double REL, int IFULL,
             NewtonWork& w, double* THETA) {
  w.NCALL = w.NCALL + 1;
  for (int k = 0; k < K; ++k) L.BCOEF[k] = THETA[k];
  L.ALFA0 = THETA[IALFA0];
  L.ALFA = THETA[IALFA1];
  L.BETA = THETA[IBETA1];
  const double ALFA = L.ALFA, BETA = L.BETA;
  const Matrix& E = L.URES;
  const Matrix& ESQ = L.ESQ;
  const Vec<double>& HT = L.HT;
  Matrix& DHT = w.DHT;
  auto x = [&](int k, int t) { return DYDB(k, t); };
  const double n = static_cast<double>(NFINSM - NINIT + 1);

  // First derivatives of h: the variance parameters.
  for (int r = KA0; r <= KB1; ++r) DHT(r, NINIT - 1) = 0;
  for (int t = NINIT; t <= NFINSM; ++t) {
    const double ZH[3] = {1, ESQ(1, t - 1), HT(t - 1)};
    for (int r = 1; r <= 3; ++r) DHT(K + r, t) = ZH[r - 1] + BETA * DHT(K + r, t - 1);
  }
  // The coefficients, through the pre-sample value S and the lagged residual.
  double PS[K];
  for (int k = 1; k <= K; ++k) {
    double s = 0;
    for (int t = NINIT; t <= NFINSM; ++t) s = s - E(1, t) * 2 * x(k, t);
    PS[k - 1] = s / n;
    DHT(k, NINIT - 1) = PS[k - 1];
  }
  // de(t-1)^2/db_k: the lag before the sample is S.
  auto c = [&](int k, int t) { return t == NINIT ? PS[k - 1] : -2 * x(k, t - 1) * E(1, t - 1); };
  for (int t = NINIT; t <= NFINSM; ++t)
    for (int k = 1; k <= K; ++k) {
      double v = 0;
      v = v + ALFA * c(k, t);
      v = v + BETA * DHT(k, t - 1);
      DHT(k, t) = v;
    }

  // The gradient.
  double* GRAD = w.GRAD;
  for (int i = 0; i < N; ++i) GRAD[i] = 0;
  for (int t = NINIT; t <= NFINSM; ++t) {
    const double e = E(1, t), h = HT(t);
    const double r1 = e / h, r2 = r1 * e;
    for (int k = 1; k <= K; ++k)
      GRAD[k - 1] = r1 * x(k, t) + GRAD[k - 1] + (r2 - 1) * (0.5 / h) * DHT(k, t);
    for (int v = KA0; v <= N; ++v) GRAD[v - 1] = GRAD[v - 1] + (r2 - 1) * (0.5 / h) * DHT(v, t);
  }

  // Second derivatives of h and the Hessian. The lag slot starts with the
  // pre-sample values: the second derivatives of S in the coefficients.
  double* H2 = w.H2;
  double* LAG = w.H2LAG;
  double* HESS = w.HESS;
  for (int i = 0; i < LD * LD; ++i) LAG[i] = 0, HESS[i] = 0;
  for (int k = 1; k <= K; ++k)
    for (int l = 1; l <= K; ++l) {
      double s = 0;
      for (int t = NINIT; t <= NFINSM; ++t) s = s + x(k, t) * x(l, t) * 2 / n;
      at(LAG, k, l) = s;
    }
  for (int t = NINIT; t <= NFINSM; ++t) {
    const double e = E(1, t), h = HT(t);
    const double r1 = e / h, r2 = r1 * e, r3 = r2 / (h * h), wh = 1 / (h * h);
    for (int i = 0; i < LD * LD; ++i) H2[i] = 0;
    for (int k = 1; k <= K; ++k)
      for (int l = 1; l <= K; ++l) {
        const double c2 = t == NINIT ? at(LAG, k, l) : 2 * x(k, t - 1) * x(l, t - 1);
        at(H2, k, l) = at(H2, k, l) + ALFA * c2;
        at(H2, k, l) = at(H2, k, l) + BETA * at(LAG, k, l);
      }
    for (int k = 1; k <= K; ++k) {
      at(H2, k, KA1) = at(H2, k, KA1) + c(k, t);
      at(H2, k, KB1) = at(H2, k, KB1) + DHT(k, t - 1);
      for (int v = KA0; v <= N; ++v) at(H2, k, v) = at(H2, k, v) + BETA * at(LAG, k, v);
    }
    for (int u = KA0; u <= N; ++u) {
      at(H2, u, KB1) = at(H2, u, KB1) + DHT(u, t - 1);
      at(H2, KB1, u) = at(H2, KB1, u) + DHT(u, t - 1);
    }
    for (int u = KA0; u <= N; ++u)
      for (int v = KA0; v <= N; ++v) at(H2, u, v) = at(H2, u, v) + BETA * at(LAG, u, v);

    for (int k = 1; k <= K; ++k)
      for (int l = 1; l <= K; ++l) {
        const double xk = x(k, t), xl = x(l, t), hk = DHT(k, t), hl = DHT(l, t);
        at(HESS, k, l) = ((((at(HESS, k, l) - xk * xl / h) - 0.5 * r3 * hk * hl) -
                           r1 * xl * hk / h) -
                          r1 * xk * hl / h) +
                         (r2 - 1) * 0.5 * (at(H2, k, l) / h - hk * hl / (h * h));
      }
    for (int u = KA0; u <= N; ++u)
      for (int v = KA0; v <= N; ++v) {
        const double hu = DHT(u, t), hv = DHT(v, t);
        at(HESS, u, v) = ((0.5 * wh * hu * hv + at(HESS, u, v)) - r3 * hu * hv) +
                         ((r2 - 1) * 0.5 / h) * at(H2, u, v);
      }
    for (int k = 1; k <= K; ++k)
      for (int v = KA0; v <= N; ++v) {
        const double xk = x(k, t), hk = DHT(k, t), hv = DHT(v, t);
        at(HESS, k, v) = (((at(HESS, k, v) - r1 * xk * hv / h) -
                           (r2 - 1) * 0.5 * hv * hk / (h * h)) +
                          (r2 - 1) * 0.5 * at(H2, k, v) / h) -
                         0.5 * r2 * wh * hk * hv;
      }
    for (int i = 0; i < LD * LD; ++i) LAG[i] = H2[i];
  }
  for (int k = 1; k <= K; ++k)
    for (int v = KA0; v <= N; ++v) at(HESS, v, k) = at(HESS, k, v);

  // The direction.
  int IER5 = 0;
  MATINV(HESS, LD, N, w.WKINV, IER5);
  if (IER5 != 0) {
    static const Layout message("(' IER5=',I5)");
    L.io.write(CONSOLE, message, {IER5});
    return 1;
  }
  for (int i = 0; i < N; ++i) w.THETA0[i] = THETA[i];
  double SS = 0, TT = 0;
  for (int i = 1; i <= N; ++i) {
    double d = 0;
    for (int j = 1; j <= N; ++j) d = d - at(HESS, i, j) * GRAD[j - 1];
    w.DIR[i - 1] = d;
  }
  for (int i = 0; i < N; ++i) SS = SS + w.DIR[i] * w.DIR[i];
  for (int i = 0; i < N; ++i) TT = TT + THETA[i] * THETA[i];
  if (TT == 0) TT = 1e-10;
  // A gradient or Hessian that is not a number gives no step at all.
  if (!std::isfinite(SS)) return 2;

  if (IFULL != 0) {
    for (int i = 0; i < N; ++i) THETA[i] = 1.0 * w.DIR[i] + w.THETA0[i];
    GARCON(THETA);
  } else {
    const double MODULUS = std::sqrt(SS);
    const double RELSTEP = std::sqrt(SS / TT);
    // A zero direction: the start point is the estimate.
    if (MODULUS > 0) {
      for (int i = 0; i < N; ++i) w.DIR[i] = w.DIR[i] / MODULUS;
      double DS = MODULUS;
      if (RELSTEP > REL) DS = lineSearch(L, NINIT, NFINSM, MODULUS, w, THETA);
      for (int i = 0; i < N; ++i) THETA[i] = DS * w.DIR[i] + w.THETA0[i];
      GARCON(THETA);
    }
  }
  // A likelihood that is not a number along the way gives a point that is
  // none either: no move.
  for (int i = 0; i < N; ++i)
    if (!std::isfinite(THETA[i])) {
      for (int j = 0; j < N; ++j) THETA[j] = w.THETA0[j];
      return 2;
    }

  for (int i = 1; i <= N; ++i)
    for (int j = 1; j <= N; ++j) at(HESS, i, j) = -at(HESS, i, j);
  return 0;
}

}  // namespace kv::garch
