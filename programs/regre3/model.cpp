// The consumption function as the shared machinery sees it (the evaluator),
// the choice of round values, and the restricted fit b2 = b3 - b3^2.
#include <algorithm>
#include <cmath>

#include "programs/regre3/regre3.hpp"

namespace kv {

void EVALLAG(const double* /*YT*/, const double* X, int NEXO, int /*NOBS*/, int IT,
             const double* YLAG, int NEND, const double* USTOC, const double* COEF, double* YOUT,
             int& /*IERR*/, int /*NSTOC*/, int /*NCOEF*/) {
  const double* x = X + static_cast<long>(IT - 1) * NEXO;
  // Column IT-1 of the lag source; the first column has none before it (only
  // the disturbance probe can ask for it, and it looks at the disturbance only).
  const double lag = IT >= 2 ? YLAG[static_cast<long>(IT - 2) * NEND] : 0.0;
  YOUT[0] = COEF[1] * x[1] + COEF[0] * x[0] + COEF[2] * lag + USTOC[0];
}

namespace regre3 {

double pick(double u, const double (&values)[4]) {
  double v = values[0];
  if (u > 0.25) v = values[1];
  if (u > 0.5) v = values[2];
  if (u > 0.75) v = values[3];
  return v;
}

namespace {

constexpr int MAXNEWTON = 30;   // Newton steps of one run of the restricted fit
constexpr double STILL = 1e-20; // a squared step below this ends the run

// The sums of consumption, income and w(t) = Y(t) + C(t-1) over the sample.
struct Sums {
  double SC = 0, SY = 0, SW = 0;
};

Sums sums(const Sample& s) {
  Sums m;
  for (int t = s.NINIT; t <= s.NFINSM; ++t) {
    const double w = s.X(2, t) + s.C(t - 1);
    m.SC = m.SC + s.C(t);
    m.SY = m.SY + s.X(2, t);
    m.SW = m.SW + w;
  }
  return m;
}

struct NewtonRun {
  bool converged = false;
  int iter = 0;
  double a = 0, b1 = 0;
};

// Newton steps from a0 until the squared step falls below STILL; the result
// is the a from which the last step started, with its concentrated constant.
NewtonRun newtonRun(const Sample& s, double a0) {
  double a = a0;
  for (int iter = 1; iter <= MAXNEWTON; ++iter) {
    const NewtonStep st = newtonStep(s, a);
    const double d = st.anew - a;
    if (d * d < STILL) return {true, iter, a, st.b1};
    a = st.anew;
  }
  return {false, MAXNEWTON, a, 0};
}

// The profiled residual sum of squares is a quartic in a: with the sample
// means taken out, e(t) = u(t) - a p(t) + a^2 q(t) for u = C - mean C,
// p = w - mean w, q = Y - mean Y. Its coefficients A0..A4, good enough to
// locate the stationary points, which Newton's steps on the data then polish.
void quartic(const Sample& s, double A[5]) {
  const Sums m = sums(s);
  const double n = s.n();
  const double mc = m.SC / n, my = m.SY / n, mw = m.SW / n;
  double uu = 0, up = 0, uq = 0, pp = 0, pq = 0, qq = 0;
  for (int t = s.NINIT; t <= s.NFINSM; ++t) {
    const double u = s.C(t) - mc, p = s.X(2, t) + s.C(t - 1) - mw, q = s.X(2, t) - my;
    uu += u * u, up += u * p, uq += u * q, pp += p * p, pq += p * q, qq += q * q;
  }
  A[0] = uu;
  A[1] = -2 * up;
  A[2] = pp + 2 * uq;
  A[3] = -2 * pq;
  A[4] = qq;
}

// The root of the increasing or decreasing function f on [lo, hi], where f
// changes sign, by bisection.
template <class F>
double bisect(F f, double lo, double hi) {
  const bool rising = f(lo) < f(hi);
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (mid <= lo || mid >= hi) break;
    if ((f(mid) < 0) == rising)
      lo = mid;
    else
      hi = mid;
  }
  return 0.5 * (lo + hi);
}

// The local minima of the quartic: the real roots of its derivative where the
// derivative rises through zero (one or two of them).
int quarticMinima(const double A[5], double minima[2]) {
  if (!(A[4] > 0)) return 0;  // income without variation: no quartic
  auto dR = [&](double a) { return ((4 * A[4] * a + 3 * A[3]) * a + 2 * A[2]) * a + A[1]; };
  const double bound =
      1 + std::max({std::fabs(3 * A[3]), std::fabs(2 * A[2]), std::fabs(A[1])}) / (4 * A[4]);
  if (!std::isfinite(bound)) return 0;
  // dR' = 12 A4 a^2 + 6 A3 a + 2 A2: where dR turns.
  const double disc = 36 * A[3] * A[3] - 96 * A[4] * A[2];
  if (!(disc > 0)) {
    minima[0] = bisect(dR, -bound, bound);  // dR rises throughout: one minimum
    return 1;
  }
  const double sq = std::sqrt(disc);
  const double r1 = (-6 * A[3] - sq) / (24 * A[4]), r2 = (-6 * A[3] + sq) / (24 * A[4]);
  int k = 0;
  if (dR(r1) >= 0) minima[k++] = bisect(dR, -bound, r1);  // rising from below on the left
  if (dR(r2) <= 0) minima[k++] = bisect(dR, r2, bound);   // and again on the right
  return k;
}

}  // namespace

NewtonStep newtonStep(const Sample& s, double a) {
  const Sums m = sums(s);
  const double n = s.n();
  NewtonStep st;
  st.b1 = ((a * a) * m.SY + (m.SC - a * m.SW)) / n;
  const double b1p = ((2 * a) * m.SY - m.SW) / n;
  const double b1pp = (2 * m.SY) / n;
  double G = 0, H = 0;
  for (int t = s.NINIT; t <= s.NFINSM; ++t) {
    const double Y = s.X(2, t);
    const double w = Y + s.C(t - 1);
    const double e = ((s.C(t) - st.b1) - a * w) + (a * a) * Y;
    const double ep = (-b1p - w) + (2 * a) * Y;
    G = G + ep * (2 * e);
    H = H + (2 * Y - b1pp) * (2 * e) + (2 * ep) * ep;
  }
  st.anew = a - G / H;
  return st;
}

double restrictedRss(const Sample& s, double b1, double b2, double b3) {
  double rss = 0;
  for (int t = s.NINIT; t <= s.NFINSM; ++t) {
    const double e = ((s.C(t) - b1) - b2 * s.X(2, t)) - b3 * s.C(t - 1);
    rss = rss + e * e;
  }
  return rss;
}

RestrictedFit RESTFIT(const Sample& s, double a0) {
  RestrictedFit fit;
  const NewtonRun path = newtonRun(s, a0);
  fit.newtonConverged = path.converged;
  fit.aNewton = path.a;
  // A path that does not converge redoes the student, as it always has.
  if (!path.converged) return fit;

  // Newton's steps stop at any stationary point of the profile, a maximum
  // between its two minima included: the least-squares minimum is the lowest
  // of its local minima.
  double A[5];
  quartic(s, A);
  double minima[2];
  const int k = quarticMinima(A, minima);
  bool found = false;
  NewtonRun best;
  double bestRss = 0;
  for (int i = 0; i < k; ++i) {
    const NewtonRun polished = newtonRun(s, minima[i]);
    if (!polished.converged) continue;
    const double a = polished.a;
    const double rss = restrictedRss(s, polished.b1, a - a * a, a);
    if (!found || rss < bestRss) found = true, best = polished, bestRss = rss;
  }

  // The path from the start value stands wherever it reached that minimum.
  const bool pathStands = path.converged && (!found || std::fabs(path.a - best.a) <= 1e-7);
  const NewtonRun& use = pathStands ? path : best;
  if (!pathStands && !found) return fit;  // no minimum at all
  fit.converged = true;
  fit.replaced = !pathStands;
  fit.ITER = use.iter;
  fit.a = use.a;
  fit.b1 = use.b1;
  return fit;
}

}  // namespace regre3
}  // namespace kv
