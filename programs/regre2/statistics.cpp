#include "programs/regre2/statistics.hpp"

#include <cmath>

#include "frame/kernels.hpp"

namespace kv::regre2 {

int leastSquares(const Sample& s, MatView V, double* W, Fit& f, std::span<double> e) {
  double xy[K] = {};
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) V(i, j) = 0;
  for (int t = s.NINIT; t <= s.NFINSM; ++t)
    for (int i = 1; i <= K; ++i) {
      xy[i - 1] = xy[i - 1] + s.X(i, t) * s.y(t);
      for (int j = 1; j <= K; ++j) V(i, j) = V(i, j) + s.X(i, t) * s.X(j, t);
    }
  int ierr = 0;
  MATINV(V.p, V.ld, K, W, ierr);
  if (ierr != 0) return ierr;
  f = Fit{};
  for (int i = 1; i <= K; ++i) {
    double b = 0;
    for (int j = 1; j <= K; ++j) b = b + V(i, j) * xy[j - 1];
    f.b[i - 1] = b;
  }
  for (int t = s.NINIT; t <= s.NFINSM; ++t) {
    const double et = s.y(t) - (f.b[0] * s.X(1, t) + f.b[1] * s.X(2, t) + f.b[2] * s.X(3, t));
    if (!e.empty()) e[t - 1] = et;
    f.RSS = f.RSS + et * et;
  }
  f.s2 = f.RSS / (s.n() - K);
  return 0;
}

double durbinWatson(std::span<const double> e, int NINIT, int NFINSM) {
  double num = 0, den = 0;
  for (int t = NINIT + 1; t <= NFINSM; ++t) {
    const double d = e[t - 1] - e[t - 2];
    num = num + d * d;
  }
  for (int t = NINIT; t <= NFINSM; ++t) den = den + e[t - 1] * e[t - 1];
  return num / den;
}

void basicStatistics(const Sample& s, const Fit& f, MatView V, std::span<double> e,
                     Answers& r) {
  const int n = s.n();
  const int N = s.NFINSM;
  r.n = n;
  for (int k = 1; k <= K; ++k) {
    const double se = std::sqrt(f.s2 * V(k, k));
    r.t[k - 1] = f.b[k - 1] / se;
  }
  for (int t = s.NINIT; t <= N; ++t)
    e[t - 1] = s.y(t) - (f.b[0] * s.X(1, t) + f.b[1] * s.X(2, t) + f.b[2] * s.X(3, t));

  // Both slopes zero: the restricted fit is the mean.
  double sum = 0;
  for (int t = s.NINIT; t <= N; ++t) sum = sum + s.y(t);
  const double ybar = sum / n;
  r.Rrss = 0;
  for (int t = s.NINIT; t <= N; ++t) r.Rrss = r.Rrss + (s.y(t) - ybar) * (s.y(t) - ybar);
  r.Urss = f.RSS;
  r.df = n - K;
  r.F = ((r.Rrss - r.Urss) * 0.5) / (r.Urss / r.df);

  // The forecast at the regressors of the last sample year.
  r.Forec = f.b[1] * s.X(2, N) + f.b[0] * s.X(1, N) + f.b[2] * s.X(3, N);
  r.Forec5 = 0.5 * e[N - 1] + r.Forec;
  double q = 0;
  for (int k = 1; k <= K; ++k)
    for (int l = 1; l <= K; ++l) q = q + s.X(k, N) * V(k, l) * s.X(l, N);
  r.seFor = std::sqrt((1 + q) * f.s2);
  r.tUnil = (r.Forec - FOREC_TEST) / r.seFor;
  // One point less of REALINT, against the last observed REALINV.
  r.dforec = r.Forec - f.b[2] - s.y(N);

  r.DW = durbinWatson(e, s.NINIT, N);
}

namespace {

// z(t): the regressors and the residuals of the two years before.
void zRow(const Sample& s, std::span<const double> e, int t, double* z) {
  z[0] = s.X(1, t);
  z[1] = s.X(2, t);
  z[2] = s.X(3, t);
  z[3] = e[t - 2];
  z[4] = e[t - 3];
}

// The regression of v(t) on z(t): (Z'Z)^-1 in ZZ (order KA) and its
// coefficients g.
template <class Dependent>
int auxiliary(const Sample& s, std::span<const double> e, Dependent v, double* ZZ, double* W,
              double* g) {
  MatView Z{ZZ, KA};
  double zv[KA] = {};
  double z[KA];
  for (int i = 1; i <= KA; ++i)
    for (int j = 1; j <= KA; ++j) Z(i, j) = 0;
  for (int t = s.NINIT; t <= s.NFINSM; ++t) {
    zRow(s, e, t, z);
    for (int i = 1; i <= KA; ++i) {
      zv[i - 1] = zv[i - 1] + z[i - 1] * v(t);
      for (int j = 1; j <= KA; ++j) Z(i, j) = Z(i, j) + z[i - 1] * z[j - 1];
    }
  }
  int ierr = 0;
  MATINV(ZZ, KA, KA, W, ierr);
  if (ierr != 0) return ierr;
  for (int i = 1; i <= KA; ++i) {
    double c = 0;
    for (int j = 1; j <= KA; ++j) c = c + Z(i, j) * zv[j - 1];
    g[i - 1] = c;
  }
  return 0;
}

// v(t) - g'z(t), subtracted term by term in order.
double auxResidual(const double* g, const double* z, double v) {
  for (int i = 0; i < KA; ++i) v = v - g[i] * z[i];
  return v;
}

}  // namespace

int lmTest(const Sample& s, std::span<double> e, MatView V, double* W, Answers& r) {
  const int n = s.n();
  e[s.NINIT - 2] = 0;  // e(NINIT - 1)
  e[s.NINIT - 3] = 0;  // e(NINIT - 2)
  double ZZ[KA * KA], g[KA], z[KA];

  // e on z: n times the R^2 of the residuals.
  auto resid = [&](int t) { return e[t - 1]; };
  int ierr = auxiliary(s, e, resid, ZZ, W, g);
  if (ierr != 0) return ierr;
  double SEE = 0, SE = 0, SSV = 0;
  for (int t = s.NINIT; t <= s.NFINSM; ++t) {
    zRow(s, e, t, z);
    const double v = auxResidual(g, z, e[t - 1]);
    SEE = SEE + e[t - 1] * e[t - 1];
    SE = SE + e[t - 1];
    SSV = SSV + v * v;
  }
  // The mean residual divides by n - 2 (it is zero up to rounding).
  const double mean = SE / (n - 2);
  const double TSS = (SEE / n - mean * mean) * n;
  r.LM = (1 - SSV / TSS) * n;

  // y on z, and y on x over the same years: the F form.
  ierr = auxiliary(s, e, [&](int t) { return s.y(t); }, ZZ, W, g);
  if (ierr != 0) return ierr;
  double RSS2 = 0;
  for (int t = s.NINIT; t <= s.NFINSM; ++t) {
    zRow(s, e, t, z);
    const double v = auxResidual(g, z, s.y(t));
    RSS2 = RSS2 + v * v;
  }
  Fit restricted;
  ierr = leastSquares(s, V, W, restricted);
  if (ierr != 0) return ierr;
  r.df2 = n - KA;
  r.FLM = ((restricted.RSS - RSS2) / 2) / (RSS2 / r.df2);
  return 0;
}

}  // namespace kv::regre2
