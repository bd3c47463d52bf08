// An independent re-estimation of a printed panel, in long double, sharing no
// code with the program: maximum-likelihood random effects by the profile of
// the variance ratio, the covariance from the numerical Hessian of the full
// likelihood as the exam defines it (central differences with steps of 0.0005
// times each parameter), fixed effects by the within transformation, and the
// Hausman statistic.
#pragma once

#include <array>
#include <vector>

namespace panel_oracle {

using Real = long double;

// One printed row: PRODUCT and the four regressors (the intercept first).
struct Obs {
  Real y;
  Real x[4];
};
// Four consecutive rows per firm.
using Panel = std::vector<Obs>;

struct RandomEffects {
  Real b[4];
  Real su, se;  // variances of the firm effect and of the idiosyncratic disturbance
};

// The maximum-likelihood estimates (variance components of a balanced panel,
// the firm effect's variance not at its bound 0).
RandomEffects maximumLikelihood(const Panel& p);

using Mat6 = std::array<std::array<Real, 6>, 6>;

// The inverse of minus the numerical Hessian of the log-likelihood at theta0 =
// (b1..b4, su, se), with the exam's steps and difference formulas.
Mat6 hessianCovariance(const Panel& p, const RandomEffects& at);

struct FixedEffects {
  Real slope[3];      // RESEARCH, FUNDS, DUMMYVAR
  Real cov[3][3];     // s2 times the inverse of the within cross-products
  Real s2;            // RSS / (n - 3 - firms)
};
FixedEffects within(const Panel& p);

// q' (VFE - V_slopes)^-1 q with q the fixed-effects slopes less bRE(2..4).
Real hausman(const FixedEffects& fe, const Mat6& V, const Real bRE[4]);

}  // namespace panel_oracle
