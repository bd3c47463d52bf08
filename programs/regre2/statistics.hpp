// The statistics of the time-series exam, computed on the rounded sample the
// student sees: the least-squares fit, t-ratios, the F test of the slopes, the
// forecast for the last sample year, the Durbin-Watson value and the
// Lagrange-multiplier test for second-order autocorrelation of the residuals.
#pragma once

#include <span>

#include "frame/matrix.hpp"

namespace kv::regre2 {

inline constexpr int K = 3;   // regressors: CONSTANT, REALGNP, REALINT
inline constexpr int KA = 5;  // the regressors and two lagged residuals

// The rounded sample: REALINV y(t) in row 1 of RS and the regressors X(j, t)
// in rows 2..4, for the columns t = NINIT..NFINSM.
struct Sample {
  const Matrix& RS;
  int NINIT = 0, NFINSM = 0;
  double y(int t) const { return RS(1, t); }
  double X(int j, int t) const { return RS(1 + j, t); }
  int n() const { return NFINSM - NINIT + 1; }
};

// A least-squares fit of y on the K regressors.
struct Fit {
  double b[K] = {};
  double RSS = 0;
  double s2 = 0;
};

// The fit on the sample: X'X and X'y summed in increasing t, X'X inverted in
// place in V (order K) by MATINV with the work vector W, b = (X'X)^-1 X'y,
// e(t) = y(t) - (b1 X1 + b2 X2 + b3 X3), RSS and s2 = RSS / (n - K). Returns
// the inversion's error code (0: the fit is valid). The residual of column t
// goes to e[t - 1] when e is not empty.
int leastSquares(const Sample& s, MatView V, double* W, Fit& f, std::span<double> e = {});

// The answers of the solution block beside the estimates.
struct Answers {
  int n = 0, df = 0, df2 = 0;
  double t[K] = {};
  double Urss = 0, Rrss = 0, F = 0;  // the F test of both slopes
  double Forec = 0, Forec5 = 0, seFor = 0, tUnil = 0, dforec = 0;
  double DW = 0;
  double LM = 0, FLM = 0;
};

// The value the one-sided forecast test compares with.
inline constexpr double FOREC_TEST = 165;

// t-ratios, the residuals e[t - 1] of the accepted fit f (inverse in V), the F
// test of the slopes, the forecast at the regressors of the last sample year
// and the Durbin-Watson value.
void basicStatistics(const Sample& s, const Fit& f, MatView V, std::span<double> e,
                     Answers& r);

// The Durbin-Watson value of the residuals e[t - 1], t = NINIT..NFINSM.
double durbinWatson(std::span<const double> e, int NINIT, int NFINSM);

// The Lagrange-multiplier test for autocorrelation of order 2: e(t) regressed on
// the regressors and e(t-1), e(t-2) (set to 0 before the sample: e needs the
// columns NINIT-2 and NINIT-1, which this writes), its n R^2 form LM, and the F
// form FLM from the regressions of y with and without the lagged residuals
// (the latter inverted in V). Returns the first non-zero inversion error code.
int lmTest(const Sample& s, std::span<double> e, MatView V, double* W, Answers& r);

}  // namespace kv::regre2
