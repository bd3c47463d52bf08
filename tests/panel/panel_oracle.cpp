#include "panel_oracle.hpp"

#include <cmath>
#include <stdexcept>

namespace panel_oracle {

namespace {

using Mat = std::vector<std::vector<Real>>;

// The inverse by Gauss-Jordan elimination with partial pivoting.
Mat inverse(Mat a) {
  const size_t n = a.size();
  Mat inv(n, std::vector<Real>(n, 0));
  for (size_t i = 0; i < n; ++i) inv[i][i] = 1;
  for (size_t c = 0; c < n; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    if (a[p][c] == 0) throw std::runtime_error("oracle: singular matrix");
    std::swap(a[c], a[p]);
    std::swap(inv[c], inv[p]);
    const Real piv = a[c][c];
    for (size_t j = 0; j < n; ++j) a[c][j] /= piv, inv[c][j] /= piv;
    for (size_t r = 0; r < n; ++r) {
      if (r == c || a[r][c] == 0) continue;
      const Real f = a[r][c];
      for (size_t j = 0; j < n; ++j) a[r][j] -= f * a[c][j], inv[r][j] -= f * inv[c][j];
    }
  }
  return inv;
}

std::vector<Real> solve(const Mat& a, const std::vector<Real>& v) {
  const Mat inv = inverse(a);
  std::vector<Real> x(v.size(), 0);
  for (size_t i = 0; i < v.size(); ++i)
    for (size_t j = 0; j < v.size(); ++j) x[i] += inv[i][j] * v[j];
  return x;
}

size_t firms(const Panel& p) {
  if (p.empty() || p.size() % 4 != 0) throw std::runtime_error("oracle: not whole firms of four rows");
  return p.size() / 4;
}

// GLS at the variance ratio lambda = se / (se + 4 su), by least squares on
// the quasi-demeaned data; the two variance components its residuals give.
struct ProfileFit {
  Real b[4];
  Real se, s1;  // within and between components: se, and se + 4 su
};

ProfileFit fitAt(const Panel& p, Real lambda) {
  const size_t N = firms(p);
  const Real theta = 1 - std::sqrt(lambda);
  Mat m(4, std::vector<Real>(4, 0));
  std::vector<Real> v(4, 0);
  for (size_t f = 0; f < N; ++f) {
    Real ybar = 0, xbar[4] = {0, 0, 0, 0};
    for (size_t r = 4 * f; r < 4 * f + 4; ++r) {
      ybar += p[r].y / 4;
      for (int k = 0; k < 4; ++k) xbar[k] += p[r].x[k] / 4;
    }
    for (size_t r = 4 * f; r < 4 * f + 4; ++r) {
      const Real ys = p[r].y - theta * ybar;
      Real xs[4];
      for (int k = 0; k < 4; ++k) xs[k] = p[r].x[k] - theta * xbar[k];
      for (int k = 0; k < 4; ++k) {
        v[k] += xs[k] * ys;
        for (int l = 0; l < 4; ++l) m[k][l] += xs[k] * xs[l];
      }
    }
  }
  const std::vector<Real> b = solve(m, v);
  ProfileFit fit;
  for (int k = 0; k < 4; ++k) fit.b[k] = b[k];
  Real within = 0, between = 0;
  for (size_t f = 0; f < N; ++f) {
    Real e[4], ebar = 0;
    for (int m2 = 0; m2 < 4; ++m2) {
      const Obs& o = p[4 * f + m2];
      e[m2] = o.y;
      for (int k = 0; k < 4; ++k) e[m2] -= b[k] * o.x[k];
      ebar += e[m2] / 4;
    }
    for (Real ei : e) within += (ei - ebar) * (ei - ebar);
    between += ebar * ebar;
  }
  fit.se = within / (3 * static_cast<Real>(N));
  fit.s1 = 4 * between / static_cast<Real>(N);
  return fit;
}

}  // namespace

RandomEffects maximumLikelihood(const Panel& p) {
  // The likelihood's first-order conditions: b is GLS at lambda, and lambda is
  // the ratio of the components its residuals give. Bisection on that ratio.
  auto gap = [&](Real lambda) {
    const ProfileFit f = fitAt(p, lambda);
    return f.se / f.s1 - lambda;
  };
  Real lo = 1e-12L, hi = 1;
  if (!(gap(lo) > 0 && gap(hi) < 0))
    throw std::runtime_error("oracle: the firm effect's variance is at its bound 0");
  for (int i = 0; i < 300; ++i) {
    const Real mid = (lo + hi) / 2;
    if (mid == lo || mid == hi) break;
    (gap(mid) > 0 ? lo : hi) = mid;
  }
  const ProfileFit f = fitAt(p, (lo + hi) / 2);
  RandomEffects re;
  for (int k = 0; k < 4; ++k) re.b[k] = f.b[k];
  re.se = f.se;
  re.su = (f.s1 - f.se) / 4;
  return re;
}

Mat6 hessianCovariance(const Panel& p, const RandomEffects& at) {
  const size_t N = firms(p);
  const Real theta0[6] = {at.b[0], at.b[1], at.b[2], at.b[3], at.su, at.se};
  Real h[6];
  for (int j = 0; j < 6; ++j) {
    h[j] = 0.0005L * theta0[j];
    if (std::fabs(h[j]) < 1e-10L) h[j] = h[j] >= 0 ? 1e-10L : -1e-10L;
  }

  // The data enter the likelihood through these sums at b0.
  Real S0 = 0, T0 = 0, a[4] = {}, c[4] = {}, A[4][4] = {}, C[4][4] = {};
  for (size_t f = 0; f < N; ++f) {
    Real E = 0, X[4] = {};
    for (size_t r = 4 * f; r < 4 * f + 4; ++r) {
      Real e = p[r].y;
      for (int k = 0; k < 4; ++k) e -= at.b[k] * p[r].x[k];
      S0 += e * e;
      E += e;
      for (int k = 0; k < 4; ++k) {
        X[k] += p[r].x[k];
        a[k] += p[r].x[k] * e;
        for (int l = 0; l < 4; ++l) A[k][l] += p[r].x[k] * p[r].x[l];
      }
    }
    T0 += E * E;
    for (int k = 0; k < 4; ++k) {
      c[k] += X[k] * E;
      for (int l = 0; l < 4; ++l) C[k][l] += X[k] * X[l];
    }
  }
  auto w = [](Real su, Real se) { return su / (se + 4 * su); };
  const Real n = static_cast<Real>(N);
  // The likelihood at b0 as a function of the two variances.
  auto ell = [&](Real su, Real se) {
    return -0.5L * ((S0 - w(su, se) * T0) / se + n * (3 * std::log(se) + std::log(se + 4 * su)));
  };
  // Its gradient in b at b0: X' OMEGA^-1 e0.
  auto grad = [&](int k, Real su, Real se) { return (a[k] - w(su, se) * c[k]) / se; };

  Mat H(6, std::vector<Real>(6, 0));
  const Real su0 = theta0[4], se0 = theta0[5];
  // b with b: the likelihood is quadratic in b, so every difference gives
  // minus X' OMEGA^-1 X exactly.
  for (int k = 0; k < 4; ++k)
    for (int l = 0; l < 4; ++l) H[k][l] = -(A[k][l] - w(su0, se0) * C[k][l]) / se0;
  // b with a variance: the differences in b are exact, leaving the central
  // difference of the gradient in the variance.
  for (int j = 4; j < 6; ++j) {
    Real plus[2] = {su0, se0}, minus[2] = {su0, se0};
    plus[j - 4] += h[j];
    minus[j - 4] -= h[j];
    for (int k = 0; k < 4; ++k)
      H[j][k] = H[k][j] =
          (grad(k, plus[0], plus[1]) - grad(k, minus[0], minus[1])) / (2 * h[j]);
  }
  // The variances with each other: the exam's difference formulas.
  const Real l0 = ell(su0, se0);
  H[4][4] = (ell(su0 + h[4], se0) + ell(su0 - h[4], se0) - 2 * l0) / (h[4] * h[4]);
  H[5][5] = (ell(su0, se0 + h[5]) + ell(su0, se0 - h[5]) - 2 * l0) / (h[5] * h[5]);
  H[4][5] = H[5][4] = (ell(su0 + h[4], se0 + h[5]) + ell(su0 - h[4], se0 - h[5]) -
                       ell(su0 + h[4], se0 - h[5]) - ell(su0 - h[4], se0 + h[5])) /
                      (4 * h[4] * h[5]);

  for (auto& row : H)
    for (Real& x : row) x = -x;
  const Mat V = inverse(H);
  Mat6 out;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) out[i][j] = V[i][j];
  return out;
}

FixedEffects within(const Panel& p) {
  const size_t N = firms(p);
  Mat m(3, std::vector<Real>(3, 0));
  std::vector<Real> v(3, 0);
  std::vector<std::array<Real, 4>> dm(p.size());  // demeaned y, then the three slopes' regressors
  for (size_t f = 0; f < N; ++f) {
    Real mean[4] = {};
    for (size_t r = 4 * f; r < 4 * f + 4; ++r) {
      mean[0] += p[r].y / 4;
      for (int k = 1; k < 4; ++k) mean[k] += p[r].x[k] / 4;
    }
    for (size_t r = 4 * f; r < 4 * f + 4; ++r) {
      dm[r][0] = p[r].y - mean[0];
      for (int k = 1; k < 4; ++k) dm[r][k] = p[r].x[k] - mean[k];
      for (int k = 0; k < 3; ++k) {
        v[k] += dm[r][k + 1] * dm[r][0];
        for (int l = 0; l < 3; ++l) m[k][l] += dm[r][k + 1] * dm[r][l + 1];
      }
    }
  }
  const Mat inv = inverse(m);
  FixedEffects fe;
  for (int k = 0; k < 3; ++k) {
    fe.slope[k] = 0;
    for (int l = 0; l < 3; ++l) fe.slope[k] += inv[k][l] * v[l];
  }
  Real rss = 0;
  for (const auto& r : dm) {
    Real e = r[0];
    for (int k = 0; k < 3; ++k) e -= fe.slope[k] * r[k + 1];
    rss += e * e;
  }
  fe.s2 = rss / (static_cast<Real>(p.size()) - 3 - static_cast<Real>(N));
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 3; ++l) fe.cov[k][l] = fe.s2 * inv[k][l];
  return fe;
}

Real hausman(const FixedEffects& fe, const Mat6& V, const Real bRE[4]) {
  Mat d(3, std::vector<Real>(3, 0));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d[i][j] = fe.cov[i][j] - V[i + 1][j + 1];
  const Mat inv = inverse(d);
  Real q[3], H = 0;
  for (int i = 0; i < 3; ++i) q[i] = fe.slope[i] - bRE[i + 1];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) H += q[i] * inv[i][j] * q[j];
  return H;
}

}  // namespace panel_oracle
