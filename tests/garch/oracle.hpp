// An independent GARCH(1,1) regression fit for the tests, on the rows of a
// printed table: the Gaussian conditional log-likelihood in long double with
// the pre-sample squared residual and variance at the mean squared residual
// of the sample, its exact gradient by forward-mode automatic
// differentiation, its Hessian by differences of that gradient, and Newton's
// method with step halving. It shares nothing with the program: no numerical
// derivatives of a model evaluator, no line search, no projection.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "tests/support/support.hpp"

namespace garch_oracle {

using Real = long double;
constexpr int P = 6;  // b1, b2, b3, alfa0, alfa1, beta1
using Theta = std::array<Real, P>;

// One row of the table: OUTPUT and the regressors CONSTANT, HOURS, DUMMY.
struct Row {
  Real y;
  Real x[3];
};

// A value with its derivatives with respect to the six parameters.
struct Dual {
  Real v = 0;
  std::array<Real, P> d{};
};
inline Dual operator+(const Dual& a, const Dual& b) {
  Dual r{a.v + b.v, {}};
  for (int i = 0; i < P; ++i) r.d[i] = a.d[i] + b.d[i];
  return r;
}
inline Dual operator-(const Dual& a, const Dual& b) {
  Dual r{a.v - b.v, {}};
  for (int i = 0; i < P; ++i) r.d[i] = a.d[i] - b.d[i];
  return r;
}
inline Dual operator*(const Dual& a, const Dual& b) {
  Dual r{a.v * b.v, {}};
  for (int i = 0; i < P; ++i) r.d[i] = a.d[i] * b.v + a.v * b.d[i];
  return r;
}
inline Dual operator/(const Dual& a, const Dual& b) {
  Dual r{a.v / b.v, {}};
  for (int i = 0; i < P; ++i) r.d[i] = (a.d[i] * b.v - a.v * b.d[i]) / (b.v * b.v);
  return r;
}
inline Dual scale(Real c, const Dual& a) {
  Dual r{c * a.v, {}};
  for (int i = 0; i < P; ++i) r.d[i] = c * a.d[i];
  return r;
}
inline Dual log(const Dual& a) {
  Dual r{std::log(a.v), {}};
  for (int i = 0; i < P; ++i) r.d[i] = a.d[i] / a.v;
  return r;
}

// The series of the fit at theta: residuals e(t), variances h(t), and the
// log-likelihood with its gradient.
struct Path {
  std::vector<Dual> e, h;
  Dual logL;
};

inline Path path(const std::vector<Row>& rows, const Theta& th) {
  std::array<Dual, P> p;
  for (int i = 0; i < P; ++i) {
    p[i].v = th[i];
    p[i].d[i] = 1;
  }
  const size_t n = rows.size();
  Path r;
  r.e.resize(n);
  r.h.resize(n);
  Dual S;
  for (size_t t = 0; t < n; ++t) {
    Dual fit;
    for (int k = 0; k < 3; ++k) fit = fit + scale(rows[t].x[k], p[k]);
    r.e[t] = Dual{rows[t].y, {}} - fit;
    S = S + r.e[t] * r.e[t];
  }
  S = scale(1.0L / n, S);
  Dual e2prev = S, hprev = S;  // the period before the sample
  for (size_t t = 0; t < n; ++t) {
    r.h[t] = p[3] + p[4] * e2prev + p[5] * hprev;
    if (!(r.h[t].v > 0)) throw std::runtime_error("oracle: a variance is not positive");
    r.logL = r.logL - scale(0.5L, log(r.h[t])) - scale(0.5L, r.e[t] * r.e[t] / r.h[t]);
    e2prev = r.e[t] * r.e[t];
    hprev = r.h[t];
  }
  return r;
}

struct Fit {
  Theta theta{};
  Real logL = 0;
  Real gradNorm = 0;  // largest |gradient element| times max(1, |parameter|)
  int iterations = 0;
};

// Newton's method from `start` to the maximum of the log-likelihood.
inline Fit maximise(const std::vector<Row>& rows, Theta start) {
  Fit f;
  f.theta = start;
  for (f.iterations = 1; f.iterations <= 100; ++f.iterations) {
    const Path at = path(rows, f.theta);
    std::vector<std::vector<Real>> H(P, std::vector<Real>(P, 0));
    for (int j = 0; j < P; ++j) {
      const Real s = 1e-7L * std::max(Real(1), std::fabs(f.theta[j]));
      Theta up = f.theta, down = f.theta;
      up[j] += s;
      down[j] -= s;
      const Path pu = path(rows, up), pd = path(rows, down);
      for (int i = 0; i < P; ++i) H[i][j] = (pu.logL.d[i] - pd.logL.d[i]) / (2 * s);
    }
    for (int i = 0; i < P; ++i)
      for (int j = 0; j < i; ++j) H[i][j] = H[j][i] = (H[i][j] + H[j][i]) / 2;
    const auto inv = kvtest::inverse(H, "Hessian");
    Theta step{};
    for (int i = 0; i < P; ++i)
      for (int j = 0; j < P; ++j) step[i] -= inv[i][j] * at.logL.d[j];
    // Halve the step until the likelihood does not fall.
    Real lambda = 1;
    Theta next{};
    for (int halvings = 0;; ++halvings) {
      for (int i = 0; i < P; ++i) next[i] = f.theta[i] + lambda * step[i];
      bool ok = next[3] > 0 && next[4] >= 0 && next[5] >= 0;
      if (ok) {
        try {
          ok = path(rows, next).logL.v >= at.logL.v - 1e-12L * std::fabs(at.logL.v);
        } catch (const std::runtime_error&) {
          ok = false;
        }
      }
      if (ok) break;
      if (halvings == 60) throw std::runtime_error("oracle: no step improves the likelihood");
      lambda /= 2;
    }
    Real largest = 0;
    for (int i = 0; i < P; ++i)
      largest = std::max(largest, std::fabs(next[i] - f.theta[i]) /
                                      std::max(Real(1), std::fabs(next[i])));
    f.theta = next;
    if (largest < 1e-15L) break;
  }
  if (f.iterations > 100) throw std::runtime_error("oracle: Newton did not converge");
  const Path end = path(rows, f.theta);
  f.logL = end.logL.v;
  for (int i = 0; i < P; ++i)
    f.gradNorm = std::max(f.gradNorm,
                          std::fabs(end.logL.d[i]) * std::max(Real(1), std::fabs(f.theta[i])));
  return f;
}

// ---------------------------------------------------------------- from many starts

// Whether theta lies where the estimates are sought: alfa0 > 0, alfa1 and
// beta1 >= 0, alfa1 + beta1 <= 1.
inline bool admissible(const Theta& th) {
  return th[3] > 0 && th[4] >= 0 && th[5] >= 0 && th[4] + th[5] <= 1;
}

// The log-likelihood and its gradient at theta; false where a variance is not
// positive.
inline bool evaluate(const std::vector<Row>& rows, const Theta& th, Dual& logL) {
  try {
    logL = path(rows, th).logL;
    return std::isfinite(static_cast<double>(logL.v));
  } catch (const std::runtime_error&) {
    return false;
  }
}

// Levenberg-Marquardt ascent from `start` within the admissible region: the
// exact gradient, the Hessian by differences of it, a step (-H + mu D)^-1 g
// with D the Hessian's diagonal, mu raised tenfold while the step leaves the
// region or lowers the likelihood and lowered after a step that raises it.
// Unlike maximise() it needs no start near a maximum, and it never throws: it
// returns the best point reached.
inline Fit climb(const std::vector<Row>& rows, const Theta& start, int maxIter = 400) {
  Fit f;
  f.theta = start;
  Dual at;
  if (!admissible(start) || !evaluate(rows, start, at)) {
    f.logL = -std::numeric_limits<Real>::infinity();
    return f;
  }
  Real mu = 1e-3L;
  int flat = 0;
  for (f.iterations = 1; f.iterations <= maxIter && flat < 3; ++f.iterations) {
    std::vector<std::vector<Real>> H(P, std::vector<Real>(P, 0));
    for (int j = 0; j < P; ++j) {
      const Real s = 1e-8L * std::max(Real(1e-2), std::fabs(f.theta[j]));
      Theta up = f.theta;
      up[j] += s;
      Dual u;
      if (!evaluate(rows, up, u)) {
        up[j] -= 2 * s;
        if (!evaluate(rows, up, u)) continue;
        for (int i = 0; i < P; ++i) H[i][j] = (at.d[i] - u.d[i]) / s;
      } else {
        for (int i = 0; i < P; ++i) H[i][j] = (u.d[i] - at.d[i]) / s;
      }
    }
    for (int i = 0; i < P; ++i)
      for (int j = 0; j < i; ++j) H[i][j] = H[j][i] = (H[i][j] + H[j][i]) / 2;
    bool moved = false;
    while (!moved && mu < 1e20L) {
      std::vector<std::vector<Real>> A(P, std::vector<Real>(P, 0));
      for (int i = 0; i < P; ++i) {
        for (int j = 0; j < P; ++j) A[i][j] = -H[i][j];
        A[i][i] += mu * std::max(std::fabs(H[i][i]), Real(1e-12L));
      }
      Theta next = f.theta;
      try {
        const auto inv = kvtest::inverse(A, "damped Hessian");
        for (int i = 0; i < P; ++i)
          for (int j = 0; j < P; ++j) next[i] += inv[i][j] * at.d[j];
      } catch (const std::runtime_error&) {
        mu *= 10;
        continue;
      }
      Dual n;
      if (admissible(next) && evaluate(rows, next, n) && n.v > at.v) {
        Real largest = 0;
        for (int i = 0; i < P; ++i)
          largest = std::max(largest, std::fabs(next[i] - f.theta[i]) /
                                          std::max(Real(1e-2), std::fabs(next[i])));
        flat = (n.v - at.v <= 1e-15L * std::fabs(at.v) || largest < 1e-13L) ? flat + 1 : 0;
        f.theta = next;
        at = n;
        mu = std::max(mu / 10, Real(1e-12L));
        moved = true;
      } else {
        mu *= 10;
      }
    }
    if (!moved) break;
  }
  f.logL = at.v;
  for (int i = 0; i < P; ++i)
    f.gradNorm = std::max(f.gradNorm, std::fabs(at.d[i]) * std::max(Real(1), std::fabs(f.theta[i])));
  return f;
}

// Starts a package would use on the table: least squares for b1..b3, a pair
// alfa1, beta1 (its defaults, then a spread over the region) and alfa0 from the
// residual variance times 1 - alfa1 - beta1.
inline std::vector<Theta> packageStarts(const std::vector<Row>& rows) {
  kvtest::RealMatrix x;
  std::vector<Real> y;
  for (const Row& r : rows) {
    x.push_back({r.x[0], r.x[1], r.x[2]});
    y.push_back(r.y);
  }
  const kvtest::LsFit ls = kvtest::leastSquares(x, y);
  const Real s2 = ls.rss / static_cast<Real>(rows.size());
  const Real pairs[][2] = {{0.1L, 0.8L}, {0.05L, 0.9L}, {0.3L, 0.3L}, {0.4L, 0.1L},
                           {0.2L, 0.5L}, {0.05L, 0.5L}, {0.5L, 0.3L}, {0.15L, 0.8L}};
  std::vector<Theta> starts;
  for (const auto& p : pairs)
    starts.push_back({ls.b[0], ls.b[1], ls.b[2], s2 * (1 - p[0] - p[1]), p[0], p[1]});
  return starts;
}

// The highest maximum the starts reach, and which start reached it.
struct Best {
  Fit fit;
  int start = -1;
};
inline Best bestFromStarts(const std::vector<Row>& rows, const std::vector<Theta>& starts) {
  Best b;
  b.fit.logL = -std::numeric_limits<Real>::infinity();
  for (size_t i = 0; i < starts.size(); ++i) {
    const Fit f = climb(rows, starts[i]);
    if (f.logL > b.fit.logL) {
      b.fit = f;
      b.start = static_cast<int>(i);
    }
  }
  return b;
}

// What the key reports beside the estimates, at theta: the unconditional
// variance, the forecasts of OUTPUT at HOURS 0.1 and DUMMY 1 for the two
// periods after the sample, h(T+1), h(T+2) and their square roots.
struct Forecasts {
  Real uncvar, forec1, forec2, h1, volat1, h2, volat2;
};

inline Forecasts forecasts(const std::vector<Row>& rows, const Theta& th) {
  const Path p = path(rows, th);
  Forecasts f;
  f.uncvar = th[3] / (1 - th[4] - th[5]);
  f.forec1 = f.forec2 = th[0] + 0.1L * th[1] + th[2];
  const Real eT = p.e.back().v, hT = p.h.back().v;
  f.h1 = th[3] + th[4] * eT * eT + th[5] * hT;
  f.volat1 = std::sqrt(f.h1);
  f.h2 = th[3] + (th[4] + th[5]) * f.h1;
  f.volat2 = std::sqrt(f.h2);
  return f;
}

}  // namespace garch_oracle
