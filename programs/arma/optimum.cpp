/*
 * Refits MA(1), MA(2) and ARMA(1,1) from many starts to check that the key's fit of the drawn
 * model is the best one reachable. startsOf builds each model's starting points in the shared
 * OptimumWork buffer. conditionalSsr gives the objective and its gradient, and admissible bounds
 * the region a run may end in. checkOptima runs each model through the MultiStart sized for its
 * coefficient count, with the drawn model first. Each run is bracketed by setKnown and
 * forgetKnown, because ms3 serves both MA(2) and ARMA(1,1).
 */
#include "programs/arma/optimum.hpp"

#include <cmath>
#include <utility>
#include <limits>
#include <span>

namespace kv::arma {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The starts of each model besides the package's own, spread over the region:
// MA coefficients (q of them), then the AR coefficient.
constexpr double kMa1[] = {0.8, -0.8, 0.4, -0.4, 0.95, -0.95};
// Rows are (first, second) MA coefficients. Each row meets the MA(2) conditions in admissible; for
// example, (1.5, 0.7) gives 0.7 - 1.5 = -0.8 > -1.
constexpr double kMa2[][2] = {{0.5, 0.4},  {1.0, 0.3},   {-1.0, 0.3}, {0.5, -0.4}, {-0.5, -0.4},
                              {0.0, 0.8},  {0.0, -0.8},  {1.5, 0.7},  {-1.5, 0.7}};
// Rows are (MA, AR). The constant for each row is scaled by 1 minus the AR value, so the implied
// mean stays at the sample mean.
constexpr double kArma[][2] = {{0.6, 0.6},  {-0.6, 0.6}, {0.6, -0.6}, {-0.6, -0.6},
                               {0.9, 0.0},  {-0.9, 0.0}, {0.0, 0.9},  {0.0, -0.9}};

// The starts of model m on y: zero MA coefficients first (with the AR
// coefficient from the first autocorrelation for ARMA(1,1)), then the spread;
// the constant is the one the mean of the sample implies. Returns their count.
int startsOf(Model m, const double* y, int NINIT, int NFINSM, double* s) {
  // The sample must hold at least one period, or the mean divides by zero.
  const int n = NFINSM - NINIT + 1;
  double mean = 0;
  for (int t = NINIT; t <= NFINSM; ++t) mean += y[t - 1];
  mean /= n;
  int k = 0;
  // Start k occupies s[k*K .. k*K+K-1]. The largest count is 10 starts of 3 values, which fits the
  // 36 slots of OptimumWork::starts.
  auto add = [&](double a, double b, double c) {
    const int K = info(m).K;
    double* p = s + k * K;
    p[0] = a;
    p[1] = b;
    if (K == 3) p[2] = c;
    k += 1;
  };
  // Only MA1, MA2 and ARMA11 reach this switch from checkOptima, so the default branch is
  // ARMA(1,1).
  switch (m) {
    case Model::MA1:
      add(mean, 0, 0);
      for (double th : kMa1) add(mean, th, 0);
      break;
    case Model::MA2:
      add(mean, 0, 0);
      for (const auto& th : kMa2) add(mean, th[0], th[1]);
      break;
    default: {  // ARMA(1,1)
      double c0 = 0, c1 = 0;
      for (int t = NINIT; t <= NFINSM; ++t) c0 += (y[t - 1] - mean) * (y[t - 1] - mean);
      for (int t = NINIT + 1; t <= NFINSM; ++t) c1 += (y[t - 1] - mean) * (y[t - 2] - mean);
      // With mean 2 and r1 0.5, the first start has constant 1 and AR coefficient 0.5, so the
      // implied mean b0/(1-b3) is 2.
      const double r1 = c0 > 0 ? c1 / c0 : 0;
      add(mean * (1 - r1), 0, r1);
      add(mean, 0, 0);
      for (const auto& tp : kArma) add(mean * (1 - tp[1]), tp[0], tp[1]);
      break;
    }
  }
  return k;
}

}  // namespace

// The residuals follow e(t) = y(t) - b0 - b1 e(t-1) - b2 e(t-2) for MA(2), or - b2 y(t-1) for
// ARMA(1,1). Each derivative obeys the same recursion.
double conditionalSsr(Model m, const double* y, int NINIT, int NFINSM, const double* b,
                      double* g) {
  const ModelInfo& mi = info(m);
  const int K = mi.K, q = mi.NMA, p = mi.NAR;
  double e1 = 0, e2 = 0;                    // residuals of lags 1 and 2
  double d1[3] = {}, d2[3] = {}, d[3] = {};  // their derivatives, and the current ones
  double s = 0;
  if (g)
    for (int i = 0; i < K; ++i) g[i] = 0;
  // ARMA(1,1) starts one period late so that y(t-1) lies inside the sample.
  for (int t = NINIT + p; t <= NFINSM; ++t) {
    double e = y[t - 1] - b[0];
    d[0] = -1;
    e -= b[1] * e1;
    d[1] = -e1;
    if (q == 2) {
      e -= b[2] * e2;
      d[2] = -e2;
    }
    if (p == 1) {
      e -= b[2] * y[t - 2];
      d[2] = -y[t - 2];
    }
    // Chain rule: e depends on the earlier residuals, so each partial derivative also takes -b1
    // times the previous one (and -b2 times the one before that for MA(2)).
    for (int i = 0; i < K; ++i) {
      d[i] -= b[1] * d1[i];
      if (q == 2) d[i] -= b[2] * d2[i];
    }
    // Returning at once gives the minimiser an infinite value to reject. In that case g holds only
    // a partial sum.
    if (!std::isfinite(e)) return kInf;
    s += e * e;
    if (g)
      for (int i = 0; i < K; ++i) g[i] += 2 * e * d[i];
    e2 = e1;
    e1 = e;
    for (int i = 0; i < K; ++i) {
      d2[i] = d1[i];
      d1[i] = d[i];
    }
  }
  return std::isfinite(s) ? s : kInf;
}

bool admissible(Model m, const double* b) {
  for (int i = 0; i < info(m).K; ++i)
    if (!std::isfinite(b[i])) return false;
  switch (m) {
    case Model::MA1:
      return std::fabs(b[1]) < 1;
    case Model::MA2:
      // These are the three invertibility conditions of MA(2). For example, (0.5, 0.4) passes.
      return b[2] < 1 && b[2] + b[1] > -1 && b[2] - b[1] > -1;
    case Model::ARMA11:
      return std::fabs(b[1]) < 1 && std::fabs(b[2]) < 1;
    default:
      return true;
  }
}

OptimumCheck checkOptima(Model m, const double* y, int NINIT, int NFINSM, const double* B,
                         const double (*fitted)[4], OptimumWork& w) {
  const int n = NFINSM - NINIT + 1;
  const double logn = std::log(static_cast<double>(n));
  // This is the same BIC form compareModels uses, built on the variance B[K] that entered that
  // comparison.
  const double BIC0 = n * std::log(B[info(m).K]) + info(m).K * logn;
  // The drawn model first: a better fit of its own is the fault to name.
  Model order[3] = {Model::MA1, Model::MA2, Model::ARMA11};
  // The swap brings m to the front. An AR model is never in the list, so then all three models are
  // competitors.
  for (Model& c : order)
    if (c == m) std::swap(c, order[0]);
  for (Model c : order) {
    const ModelInfo& ci = info(c);
    MultiStart& ms = ci.K == 2 ? w.ms2 : w.ms3;
    auto f = [&](std::span<const double> x) { return conditionalSsr(c, y, NINIT, NFINSM, x.data()); };
    auto g = [&](std::span<const double> x, std::span<double> gr) {
      conditionalSsr(c, y, NINIT, NFINSM, x.data(), gr.data());
    };
    auto ok = [&](std::span<const double> x) { return admissible(c, x.data()); };
    const int k = startsOf(c, y, NINIT, NFINSM, w.starts);
    const std::span<const double> starts(w.starts, static_cast<size_t>(k * ci.K));
    // The drawn model's known point is its key B. Each other model's known point is the fit
    // compareModels stored for it.
    const double* known = c == m ? B : fitted[static_cast<int>(c) - 1];
    ms.setKnown(std::span<const double>(known, static_cast<size_t>(ci.K)), 0.01);
    const MultiStartResult& best = ms.run(f, g, ok, starts);
    ms.forgetKnown();
    if (c == m) {
      // Both sums of squares come from conditionalSsr on the same printed series.
      if (keyBeaten(best.f, conditionalSsr(m, y, NINIT, NFINSM, B)))
        return {OptimumOutcome::BetterFit, c};
    } else {
      // A model whose every run failed is skipped; it does not reject the series.
      if (!std::isfinite(best.f)) continue;
      // The variance divides by n - p, the number of terms summed. For ARMA(1,1) with n = 100 and
      // a sum of 95, this gives 95/99.
      const double BICc = n * std::log(best.f / (n - ci.NAR)) + ci.K * logn;
      if (keyBeaten(BICc, BIC0)) return {OptimumOutcome::BetterBic, c};
    }
  }
  return {};
}

}  // namespace kv::arma
