// The test's own estimators of a system of linear equations, in long double
// and sharing nothing with the program: OLS, 2SLS (the explanatory current
// endogenous variables replaced by their projections on the instruments) and
// 3SLS (generalised least squares on the projected regressors with the 2SLS
// residual covariance divided by n), each by Householder QR of the support
// library. The data are read from the matrices of a KleinFixture.
#pragma once

#include <cmath>
#include <vector>

#include "klein_fixture.hpp"
#include "tests/support/support.hpp"

namespace kleintest {

using kvtest::Real;
using kvtest::RealMatrix;

// A regressor: exogenous series j at t, endogenous variable j at t, or
// endogenous variable j at t - 1.
struct Reg {
  char kind;  // 'x', 'y' or 'l'
  int j;
};
inline Reg X(int j) { return {'x', j}; }
inline Reg Y(int j) { return {'y', j}; }
inline Reg Lag(int j) { return {'l', j}; }

struct Eq {
  int dep;                // the dependent endogenous variable
  std::vector<Reg> regs;  // in the packed order of the program's slots
};

// The structural equations of the pure Klein-I model.
inline std::vector<Eq> kleinI() {
  return {{1, {X(1), Y(5), Lag(5), Y(7)}},   // C on 1, P, P-1, W
          {2, {X(1), Y(5), Lag(5), Lag(6)}}, // I on 1, P, P-1, K-1
          {3, {X(1), Y(4), Lag(4), X(4)}}};  // Wp on 1, X, X-1, A
}
// Its instruments: 1, Wg, T, A, G, X-1, P-1, K-1.
inline std::vector<Reg> kleinInstruments() {
  return {X(1), X(2), X(3), X(4), X(5), Lag(4), Lag(5), Lag(6)};
}

class SystemOracle {
 public:
  SystemOracle(const KleinFixture& fx, std::vector<Eq> eqs, int t1, int t2)
      : fx_(fx), eqs_(std::move(eqs)), t1_(t1), t2_(t2) {}

  Real value(const Reg& r, int t) const {
    if (r.kind == 'x') return fx_.XOBS(r.j, t);
    if (r.kind == 'y') return fx_.YHIS(r.j, t);
    return fx_.YHIS(r.j, t - 1);
  }
  int n() const { return t2_ - t1_ + 1; }

  std::vector<std::vector<Real>> ols() const {
    std::vector<std::vector<Real>> b;
    for (const Eq& e : eqs_) b.push_back(kvtest::leastSquares(design(e, false), dep(e)).b);
    return b;
  }

  // Projects every current endogenous variable on the instruments.
  void project(const std::vector<Reg>& instruments) {
    RealMatrix Z;
    for (int t = t1_; t <= t2_; ++t) {
      std::vector<Real> row;
      for (const Reg& r : instruments) row.push_back(value(r, t));
      Z.push_back(row);
    }
    fitted_.assign(9, std::vector<Real>(n(), 0));
    for (int j = 1; j <= 8; ++j) {
      std::vector<Real> y;
      for (int t = t1_; t <= t2_; ++t) y.push_back(fx_.YHIS(j, t));
      const auto pi = kvtest::leastSquares(Z, y).b;
      for (int r = 0; r < n(); ++r) {
        Real s = 0;
        for (size_t k = 0; k < pi.size(); ++k) s += pi[k] * Z[r][k];
        fitted_[j][r] = s;
      }
    }
  }

  // The regressors of an equation, period by period; with `projected` the
  // current endogenous ones are their projections.
  RealMatrix design(const Eq& e, bool projected) const {
    RealMatrix m;
    for (int t = t1_; t <= t2_; ++t) {
      std::vector<Real> row;
      for (const Reg& r : e.regs)
        row.push_back(projected && r.kind == 'y' ? fitted_[r.j][t - t1_] : value(r, t));
      m.push_back(row);
    }
    return m;
  }
  std::vector<Real> dep(const Eq& e) const {
    std::vector<Real> y;
    for (int t = t1_; t <= t2_; ++t) y.push_back(fx_.YHIS(e.dep, t));
    return y;
  }

  std::vector<std::vector<Real>> twoSls() const {
    std::vector<std::vector<Real>> b;
    for (const Eq& e : eqs_) b.push_back(kvtest::leastSquares(design(e, true), dep(e)).b);
    return b;
  }

  // The residual covariance of structural estimates b (data regressors),
  // divided by n.
  RealMatrix covariance(const std::vector<std::vector<Real>>& b) const {
    const size_t g = eqs_.size();
    std::vector<std::vector<Real>> u(g);
    for (size_t i = 0; i < g; ++i) {
      const RealMatrix x = design(eqs_[i], false);
      const auto y = dep(eqs_[i]);
      for (int r = 0; r < n(); ++r) {
        Real e = y[r];
        for (size_t k = 0; k < b[i].size(); ++k) e -= b[i][k] * x[r][k];
        u[i].push_back(e);
      }
    }
    RealMatrix s(g, std::vector<Real>(g, 0));
    for (size_t i = 0; i < g; ++i)
      for (size_t j = 0; j < g; ++j) {
        for (int r = 0; r < n(); ++r) s[i][j] += u[i][r] * u[j][r];
        s[i][j] /= n();
      }
    return s;
  }

  // The stacked regressors and data of all equations, whitened with the
  // Cholesky factor of S: GLS with weight S^-1 is least squares on them.
  void whitened(const RealMatrix& S, RealMatrix& xs, std::vector<Real>& ys) const {
    std::vector<RealMatrix> xe;
    std::vector<std::vector<Real>> ye;
    for (const Eq& e : eqs_) xe.push_back(design(e, true)), ye.push_back(dep(e));
    kvtest::whitenedSystem(S, xe, ye, xs, ys);
  }

  // 3SLS: the packed estimates of all equations.
  std::vector<Real> threeSls() const {
    RealMatrix xs;
    std::vector<Real> ys;
    whitened(covariance(twoSls()), xs, ys);
    return kvtest::leastSquares(xs, ys).b;
  }

  // The system matrix X'(S^-1 x I)X of the projected regressors.
  RealMatrix systemMatrix(const RealMatrix& S) const {
    RealMatrix xs;
    std::vector<Real> ys;
    whitened(S, xs, ys);
    const size_t k = xs[0].size();
    RealMatrix m(k, std::vector<Real>(k, 0));
    for (const auto& row : xs)
      for (size_t i = 0; i < k; ++i)
        for (size_t j = 0; j < k; ++j) m[i][j] += row[i] * row[j];
    return m;
  }

  const std::vector<Eq>& equations() const { return eqs_; }

 private:
  const KleinFixture& fx_;
  std::vector<Eq> eqs_;
  int t1_, t2_;
  std::vector<std::vector<Real>> fitted_;
};

// Splits packed 3SLS estimates into equations.
inline std::vector<std::vector<Real>> byEquation(const std::vector<Real>& b,
                                                 const std::vector<Eq>& eqs) {
  std::vector<std::vector<Real>> out;
  size_t o = 0;
  for (const Eq& e : eqs) {
    out.emplace_back(b.begin() + static_cast<long>(o), b.begin() + static_cast<long>(o + e.regs.size()));
    o += e.regs.size();
  }
  return out;
}

}  // namespace kleintest
