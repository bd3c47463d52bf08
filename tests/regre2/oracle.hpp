// What a student's statistics package finds on a printed table of the
// time-series exam, recomputed in long double by the test support's
// Householder QR. Nothing here shares code with the program: the regressions
// are the textbook ones (the LM test as n R^2 of the residuals on the
// regressors and two lagged residuals, its F form from that same regression),
// not the program's order of operations.
#pragma once

#include <cmath>
#include <vector>

#include "tests/support/support.hpp"

namespace regre2test {

using kvtest::Real;
using kvtest::RealMatrix;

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

inline std::vector<Real> residuals(const kvtest::LsFit& fit, const RealMatrix& x,
                                   const std::vector<Real>& y) {
  std::vector<Real> e;
  for (size_t t = 0; t < y.size(); ++t) {
    Real v = y[t];
    for (size_t j = 0; j < fit.b.size(); ++j) v -= fit.b[j] * x[t][j];
    e.push_back(v);
  }
  return e;
}

inline Answers answersFor(const std::vector<Row>& rows) {
  Answers a;
  a.n = static_cast<int>(rows.size());
  const Real n = a.n;
  RealMatrix x;
  std::vector<Real> y;
  for (const Row& r : rows) {
    x.push_back({r.x[0], r.x[1], r.x[2]});
    y.push_back(r.y);
  }
  const kvtest::LsFit u = kvtest::leastSquares(x, y);
  const std::vector<Real> e = residuals(u, x, y);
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

  Real num = 0;
  for (size_t t = 1; t < e.size(); ++t) num += (e[t] - e[t - 1]) * (e[t] - e[t - 1]);
  a.dw = num / u.rss;

  // Breusch-Godfrey of order 2, the residuals before the sample taken as 0.
  RealMatrix z;
  for (size_t t = 0; t < rows.size(); ++t)
    z.push_back({x[t][0], x[t][1], x[t][2], t >= 1 ? e[t - 1] : 0, t >= 2 ? e[t - 2] : 0});
  const kvtest::LsFit aux = kvtest::leastSquares(z, e);
  Real ebar = 0;
  for (Real v : e) ebar += v;
  ebar /= n;
  Real tss = 0;
  for (Real v : e) tss += (v - ebar) * (v - ebar);
  a.lm = n * (1 - aux.rss / tss);
  a.flm = ((a.urss - aux.rss) / 2) / (aux.rss / (n - 5));

  // The forecast at the regressors of the last year of the table.
  const std::vector<Real> x0 = x.back();
  for (int j = 0; j < 3; ++j) a.forec += u.b[j] * x0[j];
  a.sefor = std::sqrt(a.s2 * (1 + u.quadInv(x0)));
  a.tunil = (a.forec - 165) / a.sefor;
  a.dforec = a.forec - u.b[2] - y.back();
  a.forec5 = a.forec + e.back() / 2;
  return a;
}

}  // namespace regre2test
