// What a student's statistics package finds on a printed table of the
// time-series exam, recomputed in long double by Householder QR. Nothing here
// shares code with the program: the regressions are textbook ones (the LM test
// as n R^2 of the residuals on the regressors and two lagged residuals, its F
// form from the same regression), not the program's order of operations.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace regre2test {

using Real = long double;
using Rows = std::vector<std::vector<Real>>;  // one row per observation

// Least squares by Householder QR; quadInv(x) = x'(X'X)^-1 x = |R^-T x|^2.
struct LsFit {
  std::vector<Real> b;
  std::vector<Real> e;  // residuals
  Real rss = 0;
  Rows r;  // k x k upper triangle

  Real quadInv(const std::vector<Real>& x) const {
    const size_t k = b.size();
    std::vector<Real> z(k);
    Real q = 0;
    for (size_t i = 0; i < k; ++i) {
      Real s = x[i];
      for (size_t j = 0; j < i; ++j) s -= r[j][i] * z[j];
      z[i] = s / r[i][i];
      q += z[i] * z[i];
    }
    return q;
  }
};

inline LsFit leastSquares(const Rows& x, const std::vector<Real>& y) {
  const size_t n = x.size(), k = x.at(0).size();
  Rows a = x;
  std::vector<Real> qty = y;
  for (size_t j = 0; j < k; ++j) {
    Real norm = 0;
    for (size_t i = j; i < n; ++i) norm += a[i][j] * a[i][j];
    norm = std::sqrt(norm);
    const Real alpha = (a[j][j] > 0) ? -norm : norm;
    std::vector<Real> v(n, 0);
    for (size_t i = j; i < n; ++i) v[i] = a[i][j];
    v[j] -= alpha;
    Real vv = 0;
    for (size_t i = j; i < n; ++i) vv += v[i] * v[i];
    if (vv == 0) continue;
    for (size_t c = j; c < k; ++c) {
      Real s = 0;
      for (size_t i = j; i < n; ++i) s += v[i] * a[i][c];
      s = 2 * s / vv;
      for (size_t i = j; i < n; ++i) a[i][c] -= s * v[i];
    }
    Real s = 0;
    for (size_t i = j; i < n; ++i) s += v[i] * qty[i];
    s = 2 * s / vv;
    for (size_t i = j; i < n; ++i) qty[i] -= s * v[i];
  }
  LsFit f;
  f.r.assign(k, std::vector<Real>(k, 0));
  for (size_t i = 0; i < k; ++i)
    for (size_t j = i; j < k; ++j) f.r[i][j] = a[i][j];
  f.b.assign(k, 0);
  for (size_t i = k; i-- > 0;) {
    Real s = qty[i];
    for (size_t j = i + 1; j < k; ++j) s -= f.r[i][j] * f.b[j];
    f.b[i] = s / f.r[i][i];
  }
  for (size_t t = 0; t < n; ++t) {
    Real e = y[t];
    for (size_t j = 0; j < k; ++j) e -= f.b[j] * x[t][j];
    f.e.push_back(e);
    f.rss += e * e;
  }
  return f;
}

// One row of the printed table: the year, REALINV, CONSTANT, REALGNP, REALINT.
struct Row {
  int year = 0;
  Real y = 0, x[3] = {0, 0, 0};
};

// Everything the solution block reports.
struct Answers {
  int n = 0;
  std::vector<Real> b;
  Real s2 = 0, t[3] = {0, 0, 0};
  Real urss = 0, rrss = 0, f = 0;
  Real dw = 0, lm = 0, flm = 0;
  Real forec = 0, sefor = 0, tunil = 0, dforec = 0, forec5 = 0;
};

inline Answers answersFor(const std::vector<Row>& rows) {
  Answers a;
  a.n = static_cast<int>(rows.size());
  const Real n = a.n;
  Rows x;
  std::vector<Real> y;
  for (const Row& r : rows) {
    x.push_back({r.x[0], r.x[1], r.x[2]});
    y.push_back(r.y);
  }
  const LsFit u = leastSquares(x, y);
  a.b = u.b;
  a.urss = u.rss;
  a.s2 = u.rss / (n - 3);
  for (int j = 0; j < 3; ++j) {
    std::vector<Real> unit(3, 0);
    unit[j] = 1;
    a.t[j] = u.b[j] / std::sqrt(a.s2 * u.quadInv(unit));
  }
  Real ybar = 0;
  for (Real v : y) ybar += v;
  ybar /= n;
  for (Real v : y) a.rrss += (v - ybar) * (v - ybar);
  a.f = ((a.rrss - a.urss) / 2) / a.s2;

  const std::vector<Real>& e = u.e;
  Real num = 0;
  for (size_t t = 1; t < e.size(); ++t) num += (e[t] - e[t - 1]) * (e[t] - e[t - 1]);
  a.dw = num / u.rss;

  // Breusch-Godfrey of order 2, pre-sample residuals 0.
  Rows z;
  for (size_t t = 0; t < rows.size(); ++t)
    z.push_back({x[t][0], x[t][1], x[t][2], t >= 1 ? e[t - 1] : 0, t >= 2 ? e[t - 2] : 0});
  const LsFit aux = leastSquares(z, e);
  Real ebar = 0;
  for (Real v : e) ebar += v;
  ebar /= n;
  Real tss = 0;
  for (Real v : e) tss += (v - ebar) * (v - ebar);
  a.lm = n * (1 - aux.rss / tss);
  a.flm = ((a.urss - aux.rss) / 2) / (aux.rss / (n - 5));

  const std::vector<Real> x0 = x.back();
  for (int j = 0; j < 3; ++j) a.forec += u.b[j] * x0[j];
  a.sefor = std::sqrt(a.s2 * (1 + u.quadInv(x0)));
  a.tunil = (a.forec - 165) / a.sefor;
  a.dforec = a.forec - u.b[2] - y.back();
  a.forec5 = a.forec + e.back() / 2;
  return a;
}

}  // namespace regre2test
