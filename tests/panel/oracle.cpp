#include "tests/panel/oracle.hpp"

#include <cmath>
#include <stdexcept>

#include "tests/support/support.hpp"

namespace panel_oracle {

namespace {

using Mat = std::vector<std::vector<Real>>;

using kvtest::inverse;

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
  const Real root = (lo + hi) / 2;
  // The root of the first-order conditions need not be the maximum: the
  // concentrated log-likelihood per firm, -2 ln(3 se + lambda s1) + ln(lambda) / 2
  // (b at its GLS value for lambda), is scanned over the whole range of the
  // ratio, and a point above the root's value is another, higher maximum.
  auto profile = [&](Real lambda) {
    const ProfileFit f = fitAt(p, lambda);
    return -2 * std::log(3 * f.se + lambda * f.s1) + std::log(lambda) / 2;
  };
  const Real atRoot = profile(root);
  for (int i = 0; i <= 400; ++i) {
    const Real lambda = std::pow(10.0L, -8.0L * (1 - i / 400.0L));  // 1e-8 .. 1
    if (profile(lambda) > atRoot + 1e-12L * (1 + std::fabs(atRoot)))
      throw std::runtime_error("oracle: the likelihood has a higher maximum than the root found");
  }
  const ProfileFit f = fitAt(p, root);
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

  // With OMEGA^-1 = Within / se + Between / s1 (s1 = se + 4 su), the
  // likelihood at b0 is -1/2 [W / se + B / s1 + N (3 ln se + ln s1)], W and B
  // the within and between sums of squares of the residuals. The same split of
  // the regressors gives X' OMEGA^-1 X and the gradient X' OMEGA^-1 e0.
  Real W = 0, B = 0, aw[4] = {}, ab[4] = {}, XwXw[4][4] = {}, XbXb[4][4] = {};
  for (size_t f = 0; f < N; ++f) {
    Real e[4], ebar = 0, xbar[4] = {};
    for (int m = 0; m < 4; ++m) {
      const Obs& o = p[4 * f + m];
      e[m] = o.y;
      for (int k = 0; k < 4; ++k) e[m] -= at.b[k] * o.x[k];
      ebar += e[m] / 4;
      for (int k = 0; k < 4; ++k) xbar[k] += o.x[k] / 4;
    }
    B += 4 * ebar * ebar;
    for (int k = 0; k < 4; ++k) {
      ab[k] += 4 * xbar[k] * ebar;
      for (int l = 0; l < 4; ++l) XbXb[k][l] += 4 * xbar[k] * xbar[l];
    }
    for (int m = 0; m < 4; ++m) {
      const Obs& o = p[4 * f + m];
      W += (e[m] - ebar) * (e[m] - ebar);
      for (int k = 0; k < 4; ++k) {
        aw[k] += (o.x[k] - xbar[k]) * (e[m] - ebar);
        for (int l = 0; l < 4; ++l) XwXw[k][l] += (o.x[k] - xbar[k]) * (o.x[l] - xbar[l]);
      }
    }
  }
  const Real n = static_cast<Real>(N);
  const Real su0 = theta0[4], se0 = theta0[5], s10 = se0 + 4 * su0;
  // The change of the likelihood at b0 when su moves by du and se by de.
  auto dell = [&](Real du, Real de) {
    const Real se = se0 + de, ds1 = de + 4 * du, s1 = s10 + ds1;
    return -0.5L * (-W * de / (se * se0) - B * ds1 / (s1 * s10) +
                    n * (3 * std::log1p(de / se0) + std::log1p(ds1 / s10)));
  };

  Mat H(6, std::vector<Real>(6, 0));
  // b with b: the likelihood is quadratic in b, so every difference gives
  // minus X' OMEGA^-1 X exactly.
  for (int k = 0; k < 4; ++k)
    for (int l = 0; l < 4; ++l) H[k][l] = -(XwXw[k][l] / se0 + XbXb[k][l] / s10);
  // b with a variance: the differences in b are exact, leaving the central
  // difference of the gradient, whose parts move with 1/se and 1/s1.
  const Real hu = h[4], he = h[5];
  for (int k = 0; k < 4; ++k) {
    H[4][k] = H[k][4] = -4 * ab[k] / ((s10 + 4 * hu) * (s10 - 4 * hu));
    H[5][k] = H[k][5] = -aw[k] / ((se0 + he) * (se0 - he)) - ab[k] / ((s10 + he) * (s10 - he));
  }
  // The variances with each other: the exam's difference formulas.
  H[4][4] = (dell(hu, 0) + dell(-hu, 0)) / (hu * hu);
  H[5][5] = (dell(0, he) + dell(0, -he)) / (he * he);
  H[4][5] = H[5][4] = ((dell(hu, he) + dell(-hu, -he)) - (dell(hu, -he) + dell(-hu, he))) / (4 * hu * he);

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
