// An independent logit fit for the tests: Newton's method on the exact
// likelihood in long double, with the test support's Gauss-Jordan inverse.
// It shares nothing with the program's estimator (no numerical derivatives,
// no damping, no blocks).
#pragma once

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "tests/support/support.hpp"

namespace logit_oracle {

using Real = long double;

struct Fit {
  std::vector<Real> b;                 // maximum-likelihood estimates
  std::vector<std::vector<Real>> cov;  // inverse information matrix at b
  Real logL = 0;                       // log-likelihood at b
  int iterations = 0;
};

// log(1 + e^z) without overflow.
inline Real log1pexp(Real z) { return z > 0 ? z + std::log1p(std::exp(-z)) : std::log1p(std::exp(z)); }

// The logit fit of y (0 or 1) on the rows of x, by Newton's method from 0.
inline Fit fit(const std::vector<std::vector<Real>>& x, const std::vector<Real>& y) {
  const size_t n = x.size(), k = x.at(0).size();
  Fit f;
  f.b.assign(k, 0);
  for (f.iterations = 1; f.iterations <= 200; ++f.iterations) {
    std::vector<Real> g(k, 0);
    std::vector<std::vector<Real>> h(k, std::vector<Real>(k, 0));
    for (size_t t = 0; t < n; ++t) {
      Real z = 0;
      for (size_t i = 0; i < k; ++i) z += f.b[i] * x[t][i];
      const Real p = 1 / (1 + std::exp(-z));
      for (size_t i = 0; i < k; ++i) {
        g[i] += (y[t] - p) * x[t][i];
        for (size_t j = 0; j < k; ++j) h[i][j] += p * (1 - p) * x[t][i] * x[t][j];
      }
    }
    f.cov = kvtest::inverse(h, "information matrix");
    Real largest = 0;
    for (size_t i = 0; i < k; ++i) {
      Real step = 0;
      for (size_t j = 0; j < k; ++j) step += f.cov[i][j] * g[j];
      f.b[i] += step;
      largest = std::max(largest, std::fabs(step));
    }
    if (largest < 1e-15L) break;
  }
  if (f.iterations > 200) throw std::runtime_error("oracle: Newton did not converge");
  f.logL = 0;
  for (size_t t = 0; t < n; ++t) {
    Real z = 0;
    for (size_t i = 0; i < k; ++i) z += f.b[i] * x[t][i];
    f.logL += y[t] != 0 ? -log1pexp(-z) : -log1pexp(z);
  }
  return f;
}

}  // namespace logit_oracle
