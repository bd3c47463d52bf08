// The answers of the logit exam, computed from the accepted fit: the
// log-likelihood, the odds and probability of the reference person with the
// delta-method standard error of the odds, the REV and WAIT values at which the
// probability becomes 70 percent, t-ratios, the Wald statistic of b2 = b3 = 0
// and the likelihood-ratio statistic of b4 = 0.
#pragma once

#include <span>

#include "frame/matrix.hpp"

namespace kv::logit {

inline constexpr int K = 4;  // coefficients: intercept, REV, WAIT, RELIAB

// The reference person of the odds: intercept, REV = 3, WAIT = 2, RELIAB = 0.
inline constexpr double X0[K] = {1, 3, 2, 0};

// The log-odds of probability 0.7: the logarithm of the double nearest to
// 2.333333333333333 (one unit in the last place below 7/3).
double lnOdds70();

// Below this |det| the 2 x 2 block of V for b2, b3 counts as singular and the
// student's data are drawn again.
inline constexpr double WALD_DET_MIN = 1e-7;

// Sum over t = NINIT..NFINSM, in increasing t, of ln p(t) where y(t) != 0 and
// ln(1 - p(t)) where y(t) = 0. y and p are rows of (ld, NOBS) matrices.
double logLikelihood(const double* y, int ldy, const double* p, int ldp, int NINIT, int NFINSM);

// Everything the solution block reports except the restricted fit, from the
// estimates b(1..4) and their covariance V (4 x 4, the inverse information).
struct Answers {
  double b[K] = {};      // the estimates
  double se[K] = {};     // sqrt(V(i, i))
  double t[K] = {};      // b(i) / se(i), 0 where se(i) is exactly 0
  double Odds = 0;       // e^z0 at the reference person
  double SeOdds = 0;     // delta method: sqrt(Odds^2 x0' V x0), 0 when that is not positive
  double Prob = 0;       // Odds / (Odds + 1) * 100, a percentage
  double Reliab70 = 0;   // RELIAB giving probability 0.7 at REV = 3, WAIT = 2
  double Wait70 = 0;     // WAIT giving probability 0.7 at REV = 3, RELIAB = 0
  double DET = 0;        // V(2,2) V(3,3) - V(2,3)^2
  double Wald = 0;       // Wald statistic of b2 = b3 = 0 (only when DET passed)
  double logL = 0;       // log-likelihood of the unrestricted fit
  double R[K - 1] = {};  // coefficients of the fit without RELIAB
  double logLR = 0;      // its log-likelihood
  double LR = 0;         // (logL - logLR) * 2
};

// Odds, Se.odds and Prob of the reference person.
void oddsAtReference(std::span<const double> b, const Matrix& V, Answers& a);

// Reliab70 and Wait70 from the estimates.
void seventyPercent(std::span<const double> b, Answers& a);

// Standard errors and t-ratios.
void tRatios(std::span<const double> b, const Matrix& V, Answers& a);

// DET of the 2 x 2 block of V for b2, b3; true when it may be inverted
// (|DET| >= WALD_DET_MIN, which a value that is not a number fails).
bool waldDeterminant(const Matrix& V, Answers& a);

// The Wald statistic of b2 = b3 = 0 with the DET found before.
void wald(std::span<const double> b, const Matrix& V, Answers& a);

}  // namespace kv::logit
