// The random-effects estimators of the panel exam: iterated feasible GLS, the
// between regression that gives starting variance components, the Gaussian
// log-likelihood and its numerical Hessian, inverted into the covariance of
// (b1..b4, su, se).
//
// Every unit holds four consecutive columns; a sample is a run of whole units.
// The routines report failure through their results (an inversion code, a
// convergence flag); the caller decides what to print and whether the attempt
// goes on.
#pragma once

#include <vector>

#include "frame/matrix.hpp"

namespace kv::panel {

inline constexpr int KREG = 4;          // regressors: intercept, RESEARCH, FUNDS, DUMMYVAR
inline constexpr int TPER = 4;          // periods per unit
inline constexpr int NPAR = KREG + 2;   // b1..b4, su, se

// The sample the estimators work on: columns NINIT..NFINSM, whole units of
// four columns, with y(t) and the regressors X(k, t) of every column.
struct Sample {
  const double* yv = nullptr;  // y(t) is yv[t - 1]
  const double* Xv = nullptr;  // X(k, t) is Xv[(k - 1) + (t - 1) * KREG]
  int NINIT = 0, NFINSM = 0;

  double y(int t) const { return yv[t - 1]; }
  double X(int k, int t) const { return Xv[(k - 1) + static_cast<long>(t - 1) * KREG]; }
  int units() const { return (NFINSM - NINIT + 1) / TPER; }
  // The column before the first one of the unit in position p (p = 1..units()).
  int base(int p) const { return NINIT - 1 + TPER * (p - 1); }
};

// Scratch space of the estimators, sized once for the longest sample.
struct Work {
  std::vector<double> E;     // E[t - 1]: the residual of column t
  std::vector<double> ebar;  // ebar[p - 1]: the mean residual of the unit in position p
  double W[32] = {};         // inversion work
  void size(int NOBS, int maxUnits) {
    E.assign(static_cast<size_t>(NOBS), 0.0);
    ebar.assign(static_cast<size_t>(maxUnits), 0.0);
  }
};

// What the residual sweep gives besides the residuals.
struct Components {
  double RSS = 0;  // sum of e^2 over the number of columns
  double S2B = 0;  // 4 * sum of ebar^2 / NU: the between component
  double SSE = 0;  // sum of (e - ebar)^2 / (3 NU): the within component
};

struct GlsResult {
  Components c;
  int iterations = 0;      // iterations run
  bool converged = false;  // false after 200 iterations without convergence
  int IERR = 0;            // non-zero: an inversion failed (code of MATINV); b is unusable
};

// Iterated feasible GLS from the starting values b, su, se: on return b, su
// and se hold the estimates (se = SSE, su = (S2B - SSE) / 4, which may be
// negative) and work.E the residuals. Converged when no coefficient's move,
// times the largest magnitude of its regressor, exceeds 100 * TOL times the
// largest magnitude of y; after 200 iterations the results of the 200th stand.
GlsResult GLSITER(const Sample& s, double b[KREG], double& su, double& se, double TOL, Work& w);

// The between regression on the unit sums: b, and su, se from its residuals
// as in GLSITER. Returns the inversion code (0 on success).
int VCBETW(const Sample& s, double b[KREG], double& su, double& se, Components& c, Work& w);

// What the Gaussian log-likelihood needs of the data, taken at the reference
// point theta0 = (b0, su0, se0): with the residuals e0 = y - X b0,
//   L(theta) = -1/2 [ (S(b) - w T(b)) / se + NU (3 ln se + ln(se + 4 su)) ],
//   w = su / (se + 4 su), S(b) = sum of e^2, T(b) = sum over firms of (sum of e)^2,
// and S, T move with b through the cross-products below.
struct LikelihoodStats {
  double theta0[NPAR] = {};
  int NU = 0;
  double S0 = 0, T0 = 0;          // S and T at b0
  double g[KREG] = {};            // a - w0 c: X'e0 less w0 times the firms' totals' cross-product
  double c[KREG] = {};            // sum over firms of (sum of x_k)(sum of e0)
  double A[KREG][KREG] = {};      // X'X
  double C[KREG][KREG] = {};      // sum over firms of (sum of x_k)(sum of x_l)
};
LikelihoodStats likelihoodStats(const Sample& s, const double theta0[NPAR]);

// The change of the log-likelihood (without its constant) from theta0 to
// theta, computed from small differences so that no digit of the change is
// lost to the size of the likelihood itself.
double LOGLRE(const LikelihoodStats& st, const double theta[NPAR]);

// The numerical Hessian of the log-likelihood at (b, su, se) by central
// differences with steps of 0.0005 times each parameter (at least 1e-10 in
// size), negated and inverted in place into V (6 x 6): the maximum-likelihood
// covariance of (b1..b4, su, se). Makes its 73 evaluations in a fixed order.
// Returns the code of the inversion (0 on success; otherwise V is unusable).
int HESSML(const Sample& s, const double b[KREG], double su, double se, MatView V, double* work);

}  // namespace kv::panel
