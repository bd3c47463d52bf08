// What a student's statistics package finds on a printed table of the
// consumption exam, recomputed in long double. Nothing here shares code with
// the program: the unrestricted fit is the test support's Householder QR, the
// covariance forms and the power transformations of the Wald statistic are
// the textbook ones (W for |r|^p is W / p^2), the outer products are inverted
// by a Gauss-Jordan of this file, and the restricted fit is a scan of the
// profiled residual sum of squares followed by a golden-section search, not
// Newton's method.
#pragma once

#include <cmath>
#include <stdexcept>
#include <vector>

#include "tests/support/support.hpp"

namespace regre3test {

using kvtest::Real;
using kvtest::RealMatrix;

// One row of the printed table: the year, consumption, the constant, income.
struct Row {
  int year = 0;
  Real c = 0, one = 0, y = 0;
};

struct Wald {
  Real wald = 0, wbis = 0, w13 = 0, w12 = 0, w2 = 0, w3 = 0;
};

// Everything the solution block reports, and what the restricted fit saw.
struct Answers {
  int n = 0;
  Real ndof = 0;
  Real b[3] = {0, 0, 0}, var = 0, t[3] = {0, 0, 0};
  Real lrp = 0, selrp = 0;
  Wald hess, op;
  Real br[3] = {0, 0, 0}, varr = 0, lr = 0, lm = 0;
  int localMinima = 0;      // of the profiled restricted sum of squares
  Real minima[2] = {0, 0};  // their b3, in increasing order
  Real start = 0;           // the start value (LRP + b3) / 2
};

// g' V g for the 2 x 2 block V of (b2, b3).
inline Real quad2(const Real g[2], const Real V[2][2]) {
  return g[0] * g[0] * V[0][0] + g[0] * g[1] * (V[0][1] + V[1][0]) + g[1] * g[1] * V[1][1];
}

// The restriction b2/(1 - b3) = b3 in its two forms, Wald statistics with V.
inline Wald waldWith(Real b2, Real b3, const Real V[2][2]) {
  Wald w;
  const Real r = b2 / (1 - b3) - b3;
  const Real gr[2] = {1 / (1 - b3), b2 / ((1 - b3) * (1 - b3)) - 1};
  w.wald = r * r / quad2(gr, V);
  // |r|^p has the gradient p |r|^(p-1) g_r: its statistic is the Wald one over p^2.
  w.w13 = 9 * w.wald;
  w.w12 = 4 * w.wald;
  w.w2 = w.wald / 4;
  w.w3 = w.wald / 9;
  const Real q = b2 - b3 + b3 * b3;
  const Real gq[2] = {1, 2 * b3 - 1};
  w.wbis = q * q / quad2(gq, V);
  return w;
}

// The scores of (b1, b2, b3, sigma^2) of the normal likelihood at b and v for
// every sample row: their sum and the sum of their outer products.
inline void scores(const std::vector<Row>& rows, const Real b[3], Real v, std::vector<Real>& S,
                   RealMatrix& M) {
  S.assign(4, 0);
  M.assign(4, std::vector<Real>(4, 0));
  for (size_t t = 1; t < rows.size(); ++t) {
    const Real x[3] = {rows[t].one, rows[t].y, rows[t - 1].c};
    const Real e = rows[t].c - b[0] * x[0] - b[1] * x[1] - b[2] * x[2];
    const Real s[4] = {e * x[0] / v, e * x[1] / v, e * x[2] / v, e * e / (2 * v * v) - 1 / (2 * v)};
    for (int i = 0; i < 4; ++i) {
      S[i] += s[i];
      for (int j = 0; j < 4; ++j) M[i][j] += s[i] * s[j];
    }
  }
}

// The restricted model b2 = a - a^2, b3 = a: the constant at a (the mean of
// what the slopes leave) and the residual sum of squares.
struct Profile {
  const std::vector<Row>& rows;
  Real b1(Real a) const {
    Real s = 0;
    for (size_t t = 1; t < rows.size(); ++t)
      s += rows[t].c - (a - a * a) * rows[t].y - a * rows[t - 1].c;
    return s / (rows.size() - 1);
  }
  Real rss(Real a) const {
    const Real c0 = b1(a);
    Real s = 0;
    for (size_t t = 1; t < rows.size(); ++t) {
      const Real e = rows[t].c - c0 - (a - a * a) * rows[t].y - a * rows[t - 1].c;
      s += e * e;
    }
    return s;
  }
};

// The global minimum of the profile: a scan of b3 over [-3, 4] in steps of
// 0.001, the local minima of the scan, each refined by golden section.
inline Real restrictedMinimum(const std::vector<Row>& rows, Answers& a) {
  const Profile p{rows};
  const Real lo = -3, step = 0.001L;
  const int N = 7000;
  std::vector<Real> f(N + 1);
  for (int i = 0; i <= N; ++i) f[i] = p.rss(lo + i * step);
  Real best = 0, bestRss = 0;
  bool found = false;
  a.localMinima = 0;
  for (int i = 1; i < N; ++i) {
    if (!(f[i] <= f[i - 1] && f[i] < f[i + 1])) continue;
    Real l = lo + (i - 1) * step, h = lo + (i + 1) * step;
    const Real g = (std::sqrt(5.0L) - 1) / 2;
    for (int k = 0; k < 200 && h - l > 1e-15L; ++k) {
      const Real m1 = h - g * (h - l), m2 = l + g * (h - l);
      if (p.rss(m1) < p.rss(m2))
        h = m2;
      else
        l = m1;
    }
    const Real m = (l + h) / 2;
    if (a.localMinima < 2) a.minima[a.localMinima] = m;
    ++a.localMinima;
    if (!found || p.rss(m) < bestRss) found = true, best = m, bestRss = p.rss(m);
  }
  if (!found) throw std::runtime_error("the restricted profile has no minimum in [-3, 4]");
  return best;
}

// The answers from the printed table: rows[0] is the period before the
// sample, whose consumption is the first lag. With `dofsw` every variance
// divides by n - 3, otherwise by n.
inline Answers answersFor(const std::vector<Row>& rows, bool dofsw) {
  Answers a;
  a.n = static_cast<int>(rows.size()) - 1;
  a.ndof = dofsw ? a.n - 3 : a.n;
  RealMatrix x;
  std::vector<Real> y;
  for (size_t t = 1; t < rows.size(); ++t) {
    x.push_back({rows[t].one, rows[t].y, rows[t - 1].c});
    y.push_back(rows[t].c);
  }
  const kvtest::LsFit u = kvtest::leastSquares(x, y);
  for (int k = 0; k < 3; ++k) a.b[k] = u.b[k];
  a.var = u.rss / a.ndof;
  for (int k = 0; k < 3; ++k) {
    std::vector<Real> unit(3, 0);
    unit[k] = 1;
    a.t[k] = a.b[k] / std::sqrt(a.var * u.quadInv(unit));
  }
  // Var (X'X)^-1 for (b2, b3), from the quadratic forms of the fit.
  auto q = [&](Real g1, Real g2) { return u.quadInv({0, g1, g2}); };
  Real VH[2][2];
  VH[0][0] = a.var * q(1, 0);
  VH[1][1] = a.var * q(0, 1);
  VH[0][1] = VH[1][0] = a.var * (q(1, 1) - q(1, 0) - q(0, 1)) / 2;
  const Real b2 = a.b[1], b3 = a.b[2];
  a.lrp = b2 / (1 - b3);
  const Real g[2] = {1 / (1 - b3), b2 / ((1 - b3) * (1 - b3))};
  a.selrp = std::sqrt(quad2(g, VH));
  a.hess = waldWith(b2, b3, VH);

  std::vector<Real> S;
  RealMatrix M;
  scores(rows, a.b, a.var, S, M);
  const RealMatrix Mi = kvtest::inverse(M);
  const Real VOP[2][2] = {{Mi[1][1], Mi[1][2]}, {Mi[2][1], Mi[2][2]}};
  a.op = waldWith(b2, b3, VOP);

  a.start = (a.lrp + b3) / 2;
  const Real r3 = restrictedMinimum(rows, a);
  const Profile p{rows};
  a.br[0] = p.b1(r3);
  a.br[1] = r3 - r3 * r3;
  a.br[2] = r3;
  a.varr = p.rss(r3) / a.ndof;
  a.lr = a.ndof * std::log(a.varr / a.var);

  scores(rows, a.br, a.varr, S, M);
  const RealMatrix Mr = kvtest::inverse(M);
  a.lm = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) a.lm += S[i] * Mr[i][j] * S[j];
  return a;
}

}  // namespace regre3test
