// The statistics of the key, all computed from the rounded sample the student
// sees: t-ratios and the one-sided test of b4 = 30, the F and LR tests of
// b3 = b4 = 0, the forecast for person X0 with its standard error, the RESET
// test, and the F test that persons X0 and X1 have equal expected INCOME.
#include <cmath>

#include "programs/regre1/regre1.hpp"

namespace kv::regre1 {

Answers statistics(Exam& ex, const LsFit& f) {
  ExamArgs& a = ex.a;
  const int t1 = a.NINIT, t2 = a.NFINSM;
  auto y = [&](int t) { return ex.y(t); };
  MatView V = ex.xtxinv();
  Answers r;
  r.n = t2 - t1 + 1;
  r.Urss = f.RSS;
  r.varN = f.RSS / r.n;

  // Forecast for person X0 and its standard error.
  for (int i = 1; i <= K; ++i) r.forec = r.forec + f.b[i - 1] * X0[i - 1];
  r.seFor = forecastSe(X0, V, K, f.s2);

  // RESET: y on x(t), yhat(t)^2 and yhat(t)^3, with yhat from the final fit.
  {
    constexpr int LDZ = 27;
    static_assert(K + 2 <= LDZ);
    double ZZ[LDZ * LDZ];
    auto z = [&](int j, int t) {
      if (j <= K) return ex.X(j, t);
      const double yhat = ex.y(t) - ex.e[t - 1];
      return j == K + 1 ? yhat * yhat : yhat * yhat * yhat;
    };
    const LsFit aux = OLSFIT(K + 2, t1, t2, z, y, MatView{ZZ, LDZ}, ex.W);
    if (!aux.ok()) inversionError(ex, aux.IERR, "the RESET regression");
    r.resetF = fTest(r.Urss, aux.RSS, 2, r.n - K - 2);
  }

  // t-ratios and the one-sided test of b4 = 30.
  double se[K];
  for (int j = 1; j <= K; ++j) {
    se[j - 1] = std::sqrt(f.s2 * V(j, j));
    r.t[j - 1] = f.b[j - 1] / se[j - 1];
  }
  r.t4unilat = (f.b[3] + (-30.0)) / se[3];

  // The restricted fit without AGE and EDU (it reuses the cross-product matrix,
  // whose inverse is no longer needed).
  {
    auto x = [&](int j, int t) { return ex.X(j, t); };
    const LsFit rf = OLSFIT(2, t1, t2, x, y, V, ex.W, ResidualForm::TermByTerm);
    if (!rf.ok()) inversionError(ex, rf.IERR, "the restricted fit of the F and LR tests");
    r.Rrss = rf.RSS;
    r.LR = lrTest(r.n, r.Rrss, r.Urss);
    r.F = fTest(r.Rrss, r.Urss, 2, r.n - a.NCOEF2);
  }

  // Equal expected INCOME for X0 and X1: y on (1, HOURS, w), where
  // w = AGE - (AGE0 - AGE1) / (EDU0 - EDU1) * EDU.
  {
    auto z = [&](int j, int t) {
      if (j <= 2) return ex.X(j, t);
      return ex.X(3, t) - ((X0[2] - X1[2]) * ex.X(4, t)) / (X0[3] - X1[3]);
    };
    const LsFit gf = OLSFIT(3, t1, t2, z, y, V, ex.W, ResidualForm::TermByTerm);
    if (!gf.ok()) inversionError(ex, gf.IERR, "the fit of the equal-income test");
    r.equalF = fTest(gf.RSS, r.Urss, 1, r.n - a.NCOEF2);
  }
  return r;
}

}  // namespace kv::regre1
