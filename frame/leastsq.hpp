// Least squares and the test statistics built on it. Every fit of the exams is
// the normal-equation computation the students' packages reproduce: X'X and
// X'y summed over the sample in increasing t, X'X inverted in place by MATINV,
// b = (X'X)^-1 X'y, the residuals, RSS summed in increasing t, s2 = RSS/(n - K).
// The order of every sum is fixed, since it decides the printed digits.
#pragma once

#include <cmath>

#include "frame/kernels.hpp"
#include "frame/matrix.hpp"

namespace kv {

inline constexpr int MAXREG = 24;  // regressors a fit holds

// How a residual is formed from the estimates b(1..K) and the regressors.
enum class ResidualForm {
  FittedFirst,  // y(t) - (b1 x1(t) + ... + bK xK(t)), the fitted value summed from 0 first
  TermByTerm,   // ((y(t) - b1 x1(t)) - b2 x2(t)) - ... - bK xK(t)
};

struct LsFit {
  int K = 0;     // regressors
  int n = 0;     // observations
  double b[MAXREG] = {};
  double RSS = 0;
  double s2 = 0;  // RSS / (n - K)
  int IERR = 0;   // MATINV's code for X'X: 0 when the fit holds, and then only
  bool ok() const { return IERR == 0; }
};

// The fit of y on K regressors over t = t1..t2, where x(j, t) and y(t) give
// the data. XTXINV (leading dimension at least K) receives X'X and then its
// inverse; W holds K doubles of work. `resid`, when given, receives the
// residual of observation t at resid[(t - 1) * residStride]. When MATINV
// fails, the fit returns with IERR set and nothing else computed: the caller
// decides what to print.
template <class XAt, class YAt>
LsFit OLSFIT(int K, int t1, int t2, XAt&& x, YAt&& y, MatView XTXINV, double* W,
             ResidualForm form = ResidualForm::FittedFirst, double* resid = nullptr,
             int residStride = 1) {
  LsFit f;
  f.K = K;
  f.n = t2 - t1 + 1;
  if (K < 1 || K > MAXREG) {
    f.IERR = 1000;
    return f;
  }
  MatView V = XTXINV;
  double xy[MAXREG] = {};
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) V(i, j) = 0;
  for (int t = t1; t <= t2; ++t) {
    const double yt = y(t);
    for (int i = 1; i <= K; ++i) {
      const double xi = x(i, t);
      xy[i - 1] = xy[i - 1] + xi * yt;
      for (int j = 1; j <= K; ++j) V(i, j) = V(i, j) + xi * x(j, t);
    }
  }
  MATINV(V.p, V.ld, K, W, f.IERR);
  if (f.IERR != 0) return f;
  for (int i = 1; i <= K; ++i) {
    double b = 0;
    for (int j = 1; j <= K; ++j) b = b + V(i, j) * xy[j - 1];
    f.b[i - 1] = b;
  }
  for (int t = t1; t <= t2; ++t) {
    double e;
    if (form == ResidualForm::FittedFirst) {
      double fitted = 0;
      for (int i = 1; i <= K; ++i) fitted = fitted + f.b[i - 1] * x(i, t);
      e = y(t) - fitted;
    } else {
      e = y(t);
      for (int i = 1; i <= K; ++i) e = e - f.b[i - 1] * x(i, t);
    }
    if (resid) resid[static_cast<long>(t - 1) * residStride] = e;
    f.RSS = f.RSS + e * e;
  }
  f.s2 = f.RSS / (f.n - K);
  return f;
}

// x0' V x0 for a K-vector x0 and a K x K matrix V, summed as
// q := q + x0(i) V(i,k) x0(k) over i, then k.
inline double quadForm(const double* x0, MatView V, int K) {
  double q = 0;
  for (int i = 1; i <= K; ++i)
    for (int k = 1; k <= K; ++k) q = q + x0[i - 1] * V(i, k) * x0[k - 1];
  return q;
}

// The standard error of a forecast at x0 from a fit with variance s2 and
// inverse cross-product matrix V: sqrt((x0' V x0 + 1) s2).
inline double forecastSe(const double* x0, MatView V, int K, double s2) {
  return std::sqrt((quadForm(x0, V, K) + 1) * s2);
}

// The F statistic of q restrictions: ((Rrss - Urss) / q) / (Urss / df), with
// df the degrees of freedom of the unrestricted fit.
inline double fTest(double Rrss, double Urss, double q, double df) {
  return ((Rrss - Urss) / q) / (Urss / df);
}

// The likelihood-ratio statistic of a linear restriction: n log(Rrss / Urss).
inline double lrTest(int n, double Rrss, double Urss) { return n * std::log(Rrss / Urss); }

}  // namespace kv
