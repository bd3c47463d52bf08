// The statistics of the key, all computed from the rounded sample the student
// sees: the t-ratios, the F test that both slopes are zero, the forecast for
// the last sample year with its standard error and variants, the Durbin-Watson
// value, and the Lagrange-multiplier test for autocorrelation of order 2 in
// its n R^2 and F forms.
#include <cmath>

#include "programs/regre2/regre2.hpp"

namespace kv::regre2 {

double durbinWatson(std::span<const double> e, int NINIT, int NFINSM) {
  double num = 0, den = 0;
  for (int t = NINIT + 1; t <= NFINSM; ++t) {
    const double d = e[t - 1] - e[t - 2];
    num = num + d * d;
  }
  for (int t = NINIT; t <= NFINSM; ++t) den = den + e[t - 1] * e[t - 1];
  return num / den;
}

void basicStatistics(const Sample& s, const LsFit& f, MatView V, std::span<double> e,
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

  // Both slopes zero: the restricted fit is the mean; 0.5 is the reciprocal of
  // the two restrictions.
  double sum = 0;
  for (int t = s.NINIT; t <= N; ++t) sum = sum + s.y(t);
  const double ybar = sum / n;
  r.Rrss = 0;
  for (int t = s.NINIT; t <= N; ++t) r.Rrss = r.Rrss + (s.y(t) - ybar) * (s.y(t) - ybar);
  r.Urss = f.RSS;
  r.df = n - K;
  r.F = ((r.Rrss - r.Urss) * 0.5) / (r.Urss / r.df);

  // The forecast at the regressors of the last sample year.
  const double x0[K] = {s.X(1, N), s.X(2, N), s.X(3, N)};
  r.Forec = f.b[1] * x0[1] + f.b[0] * x0[0] + f.b[2] * x0[2];
  r.Forec5 = 0.5 * e[N - 1] + r.Forec;
  r.seFor = std::sqrt((1 + quadForm(x0, V, K)) * f.s2);
  r.tUnil = (r.Forec - FOREC_TEST) / r.seFor;
  // REALINT one point lower, against the last observed REALINV.
  r.dforec = r.Forec - f.b[2] - s.y(N);

  r.DW = durbinWatson(e, s.NINIT, N);
}

int lmTest(const Sample& s, std::span<double> e, MatView V, double* W, Answers& r) {
  const int n = s.n();
  e[s.NINIT - 2] = 0;  // e(NINIT - 1)
  e[s.NINIT - 3] = 0;  // e(NINIT - 2)
  // z(t): the regressors and the residuals of the two years before.
  auto z = [&](int j, int t) { return j <= K ? s.X(j, t) : e[t - 1 - (j - K)]; };
  constexpr int LDZ = 30;
  double ZZ[LDZ * LDZ];

  // The residuals on z: n times their R^2 (the mean residual, zero up to
  // rounding, is taken over n - 2).
  const LsFit aux = OLSFIT(KA, s.NINIT, s.NFINSM, z, [&](int t) { return e[t - 1]; },
                           MatView{ZZ, LDZ}, W, ResidualForm::TermByTerm);
  if (!aux.ok()) return aux.IERR;
  double SEE = 0, SE = 0;
  for (int t = s.NINIT; t <= s.NFINSM; ++t) {
    SEE = SEE + e[t - 1] * e[t - 1];
    SE = SE + e[t - 1];
  }
  const double mean = SE / (n - 2);
  const double TSS = (SEE / n - mean * mean) * n;
  r.LM = (1 - aux.RSS / TSS) * n;

  // The F form: y on z against y on x over the same years.
  auto y = [&](int t) { return s.y(t); };
  const LsFit withLags = OLSFIT(KA, s.NINIT, s.NFINSM, z, y, MatView{ZZ, LDZ}, W,
                                ResidualForm::TermByTerm);
  if (!withLags.ok()) return withLags.IERR;
  auto x = [&](int j, int t) { return s.X(j, t); };
  const LsFit without = OLSFIT(K, s.NINIT, s.NFINSM, x, y, V, W);
  if (!without.ok()) return without.IERR;
  r.df2 = n - KA;
  r.FLM = ((without.RSS - withLags.RSS) / 2) / (withLags.RSS / r.df2);
  return 0;
}

}  // namespace kv::regre2
