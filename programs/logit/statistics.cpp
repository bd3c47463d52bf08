/*
 * Computes the key's answers from the estimates b and the 4 x 4 covariance V, indexed from 1, with
 * each function filling its own fields of Answers. waldDeterminant has to run before wald, which
 * divides by the DET that it stored.
 */
#include "programs/logit/statistics.hpp"

#include <cmath>

namespace kv::logit {

// Evaluated once, on the first call.
double lnOdds70() {
  static const double L = std::log(2.333333333333333);
  return L;
}

double logLikelihood(const double* y, int ldy, const double* p, int ldp, int NINIT, int NFINSM) {
  double logL = 0;
  for (int t = NINIT; t <= NFINSM; ++t) {
    const double yt = y[static_cast<long>(t - 1) * ldy];
    const double pt = p[static_cast<long>(t - 1) * ldp];
    logL = logL + (yt != 0 ? std::log(pt) : std::log(1 - pt));
  }
  return logL;
}

void oddsAtReference(std::span<const double> b, const Matrix& V, Answers& a) {
  // z0 is x0'b for the reference person: b = (-4, 0.4, 0.3, 0.7) gives z0 = -4 + 1.2 + 0.6 = -2.2,
  // Odds about 0.111 and Prob about 10.0.
  const double z0 = ((3 * b[1] + 1 * b[0]) + 2 * b[2]) + 0 * b[3];
  a.Odds = std::exp(z0);
  const double odds2 = a.Odds * a.Odds;
  double s = 0;
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) s = s + ((odds2 * X0[i - 1]) * X0[j - 1]) * V(i, j);
  a.SeOdds = s > 0 ? std::sqrt(s) : 0;
  a.Prob = a.Odds / (a.Odds + 1) * 100;
}

void seventyPercent(std::span<const double> b, Answers& a) {
  const double L = lnOdds70();
  // Each one solves b1 + 3 b2 + 2 b3 + b4 RELIAB = L, or b1 + 3 b2 + b3 WAIT = L with RELIAB at 0.
  a.Reliab70 = (((L - 1 * b[0]) - 3 * b[1]) - 2 * b[2]) / b[3];
  a.Wait70 = (((L - 1 * b[0]) - 3 * b[1]) - 0 * b[3]) / b[2];
}

void tRatios(std::span<const double> b, const Matrix& V, Answers& a) {
  for (int i = 1; i <= K; ++i) {
    a.b[i - 1] = b[i - 1];
    a.se[i - 1] = std::sqrt(V(i, i));
    a.t[i - 1] = a.se[i - 1] == 0 ? 0 : b[i - 1] / a.se[i - 1];
  }
}

bool waldDeterminant(const Matrix& V, Answers& a) {
  a.DET = V(2, 2) * V(3, 3) - 1 * (V(2, 3) * V(2, 3));
  return std::fabs(a.DET) >= WALD_DET_MIN;
}

void wald(std::span<const double> b, const Matrix& V, Answers& a) {
  const double b2 = b[1], b3 = b[2];
  // The quadratic form of (b2, b3) in the inverse of V's 2 x 2 block, with that inverse written
  // out through DET.
  a.Wald = (((b2 * b2) * V(3, 3) - ((V(2, 3) * 2) * b2) * b3) + (b3 * b3) * V(2, 2)) / a.DET;
}

}  // namespace kv::logit
