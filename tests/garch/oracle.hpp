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
  f.h2 = f.uncvar + (th[4] + th[5]) * (f.h1 - f.uncvar);
  f.volat2 = std::sqrt(f.h2);
  return f;
}

}  // namespace garch_oracle
