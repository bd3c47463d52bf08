// The statistics and acceptance tests of a KORVELAN-ARMA series.
//
// After every estimation the moments and forecasts that the estimated model
// implies are computed (the Newton search needs the implied mean and the
// one-step forecast). Once a series has been calibrated, three tests decide
// whether it is kept: its autocorrelations identify the drawn model, the
// residuals look uncorrelated, and no other low-order model has a lower BIC.
// A kept series then gets its sample moments.
//
// Every test is written so that a value that is not a number fails it.
#pragma once

#include "programs/arma/estimators.hpp"
#include "programs/arma/models.hpp"

namespace kv::arma {

// The moments and forecasts the estimated model implies.
struct Implied {
  double uncmean = 0, uncvar = 0, uncrho1 = 0, uncrho2 = 0;
  double forec1 = 0, forec2 = 0;  // one and two periods after NFINSM
};

// From the estimates B (constant, coefficients; B(K+1) = s2), the series y and
// the residuals e of the drawn model, at the end of the sample NFINSM.
Implied impliedStatistics(Model m, const double* B, const double* y, const double* e,
                          int NFINSM);

// The console texts of the tests.
inline constexpr const char* LOW_ACF = "Low autocorrelations of data. Bad identification";
inline constexpr const char* HIGH_ACF = "High autocorrelations of data. Bad identification";
inline constexpr const char* LOW_PACF = "Low partial autocorrelations of data. Bad identification";
inline constexpr const char* HIGH_PACF =
    "High partial autocorrelations of data. Bad identification";
inline constexpr const char* STILL_CORRELATED = "Residuals are still correlated";
inline constexpr const char* COMPETITOR_FAILED =
    "Estimation of another model does non converge. Reject also this";
inline constexpr const char* BETTER_BIC = "Another model has better BIC";

// Work rows and vectors the tests use besides the series.
struct TestWork {
  double* aux;  // a series row for the residuals of the auxiliary fits
  double BALT[MAXCOF + 1];
  EstWork est;
  // The estimates of every competitor of the latest comparison, by model
  // (element MODTYP - 1): coefficients and s2.
  double fitted[5][4];
};

// The lag-k autocorrelation of x with its own mean and divisor:
// over t = from + k .. NFINSM, n = NFINSM + 1 - from - k, m = sum x(t) / n,
// (sum x(t) x(t-k) / n - m^2) / (sum x(t)^2 / n - m^2).
double lagCorrelation(const double* x, int from, int NFINSM, int k);

// The lag-k partial autocorrelation: the coefficient of lag k in the fit of
// x(t) on a constant and x(t-1) .. x(t-k) over t = from + k .. NFINSM. Not a
// number when the fit fails.
double partialCorrelation(const double* x, int from, int NFINSM, int k, TestWork& w);

// Identification: the correlations and partial correlations of y at lags 1..6
// must show the pattern of the drawn model. nullptr when they do, else the
// message of the first rule that fails.
const char* identification(Model m, const double* y, int NINIT, int NFINSM, TestWork& w);

// Residual whiteness at lags 1..12, on the residuals the drawn model's
// estimator wrote (from NINIT + p on): true when no correlation or partial
// correlation exceeds 1.69 / sqrt(n(k)).
bool residualsWhite(Model m, const double* e, int NINIT, int NFINSM, TestWork& w);

// The comparison by BIC with the four other models.
struct Comparison {
  enum Outcome { Kept, CompetitorFailed, BetterBic } outcome = Kept;
  Model competitor = Model::MA1;  // the model that failed or won
};
Comparison compareModels(Model m, const double* y, int NINIT, int NFINSM, double s2,
                         double uncmean, TestWork& w);

// The sample moments of a kept series over NINIT..NFINSM: mean, variance
// (divisor n), and the lag-1 and lag-2 autocorrelations about the whole
// sample's mean.
struct SampleMoments {
  double smplmea = 0, smplvar = 0, smplrh1 = 0, smplrh2 = 0;
};
SampleMoments sampleMoments(const double* y, int NINIT, int NFINSM);

}  // namespace kv::arma
