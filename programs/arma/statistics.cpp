/*
 * Computes the figures and acceptance tests of a series. impliedStatistics turns estimates into
 * moments and forecasts. lagCorrelation and partialCorrelation feed identification and
 * residualsWhite. compareModels refits the other four models and leaves their estimates in
 * TestWork::fitted for the later multistart check. sampleMoments describes a kept series.
 * TestWork::BALT is scratch that partialCorrelation and compareModels both overwrite.
 */
#include "programs/arma/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv::arma {

// B holds the constant, then the coefficients, then s2 at B[K]. e(T) is the last residual, so e
// must reach NFINSM.
Implied impliedStatistics(Model m, const double* B, const double* Y, const double* E,
                          int NFINSM) {
  const ByPeriod<const double> y{Y}, e{E};
  const int T = NFINSM;
  const double b1 = B[0], b2 = B[1];
  Implied r;
  switch (m) {
    case Model::MA1: {
      const double s2 = B[2];
      r.uncmean = b1;
      r.uncvar = (1 + b2 * b2) * s2;
      r.uncrho1 = b2 * s2 / r.uncvar;
      r.uncrho2 = 0;
      r.forec1 = b1 + b2 * e(T);
      // Future innovations have expectation zero, so two steps ahead only the constant remains.
      r.forec2 = b1;
      break;
    }
    case Model::MA2: {
      const double b3 = B[2], s2 = B[3];
      r.uncmean = b1;
      r.uncvar = (1 + b2 * b2 + b3 * b3) * s2;
      // For b2 = 0.5, b3 = 0.4, s2 = 1: uncvar = 1.41, uncrho1 = 0.7/1.41 ≈ 0.496, uncrho2 ≈
      // 0.284.
      r.uncrho1 = (b2 + b2 * b3) * s2 / r.uncvar;
      r.uncrho2 = b3 * s2 / r.uncvar;
      r.forec1 = b1 + b2 * e(T) + b3 * e(T - 1);
      r.forec2 = b1 + b3 * e(T);
      break;
    }
    case Model::AR1: {
      const double s2 = B[2];
      // The fallback applies only at an exact unit root; the forecasts are still computed.
      if (std::fabs(b2) == 1) {
        r.uncmean = r.uncvar = r.uncrho1 = r.uncrho2 = FALLBACK;
      } else {
        r.uncmean = b1 / (1 - b2);
        r.uncvar = s2 / (1 - b2 * b2);
        r.uncrho1 = b2;
        r.uncrho2 = b2 * b2;
      }
      r.forec1 = b1 + b2 * y(T);
      r.forec2 = b1 + b2 * r.forec1;
      break;
    }
    case Model::AR2: {
      const double b3 = B[2], s2 = B[3];
      // Each fallback guards an exactly zero denominator of the formula that follows.
      r.uncmean = std::fabs(b2 + b3) == 1 ? FALLBACK : b1 / (1 - b2 - b3);
      r.uncvar = (b3 == -1 || (1 - b3) * (1 - b3) == b2 * b2)
                     ? FALLBACK
                     : s2 * (1 - b3) / ((1 + b3) * ((1 - b3) * (1 - b3) - b2 * b2));
      if (std::fabs(b3) == 1) {
        r.uncrho1 = r.uncrho2 = FALLBACK;
      } else {
        r.uncrho1 = b2 / (1 - b3);
        r.uncrho2 = b3 + b2 * b2 / (1 - b3);
      }
      r.forec1 = b1 + b2 * y(T) + b3 * y(T - 1);
      r.forec2 = b1 + b2 * r.forec1 + b3 * y(T);
      break;
    }
    case Model::ARMA11: {
      // b2 is the MA coefficient, b3 the AR one; the estimator keeps |b3| < 1.
      const double b3 = B[2], s2 = B[3];
      r.uncmean = b1 / (1 - b3);
      // For b2 = b3 = 0.5, s2 = 1: uncvar = 1.75/0.75 ≈ 2.333, uncrho1 = 1.25/1.75 ≈ 0.714,
      // uncrho2 ≈ 0.357.
      r.uncvar = (1 + b2 * b2 + 2 * b2 * b3) * s2 / (1 - b3 * b3);
      r.uncrho1 = (b2 + b3) * (1 + b2 * b3) / (1 + b2 * b2 + 2 * b2 * b3);
      r.uncrho2 = b3 * r.uncrho1;
      r.forec1 = b1 + b3 * y(T) + b2 * e(T);
      // The residual term drops out after one step, as in MA(1).
      r.forec2 = b1 + b3 * r.forec1;
      break;
    }
  }
  return r;
}

// The mean and the divisor use only the n terms of the sum. A constant stretch makes the
// denominator zero, giving a non-finite value that the callers' tests reject.
double lagCorrelation(const double* X, int from, int NFINSM, int k) {
  const ByPeriod<const double> x{X};
  const int n = NFINSM + 1 - from - k;
  double S1 = 0, S2 = 0, S12 = 0;
  for (int t = from + k; t <= NFINSM; ++t) {
    S1 = S1 + x(t);
    S2 = S2 + x(t) * x(t);
    S12 = S12 + x(t) * x(t - k);
  }
  const double m = S1 / n;
  return (S12 / n - m * m) / (S2 / n - m * m);
}

double partialCorrelation(const double* x, int from, int NFINSM, int k, TestWork& w) {
  int ier = 0;
  // The fit has k+1 coefficients, the constant first, so BALT[k] is the lag-k coefficient. Its
  // residuals go to w.aux.
  AROLS(x, w.BALT, k + 1, from, NFINSM, w.aux, ier, 0, 0, k, w.est);
  if (ier != 0) return std::numeric_limits<double>::quiet_NaN();
  return w.BALT[k];
}

const char* identification(Model m, const double* y, int NINIT, int NFINSM, TestWork& w) {
  const int p = info(m).NAR;
  double ACF[7], PACF[7], BND[7];
  for (int k = 1; k <= 6; ++k) {
    // For NINIT = 1, NFINSM = 100, p = 1, k = 1: n = 98, so the bound is 1.96/sqrt(98) ≈ 0.198.
    const int n = NFINSM + 1 - NINIT - p - k;
    ACF[k] = lagCorrelation(y, NINIT + p, NFINSM, k);
    PACF[k] = partialCorrelation(y, NINIT, NFINSM, k, w);
    BND[k] = 1.96 / std::sqrt(static_cast<double>(n));
  }
  // A value that is not a number shows no pattern at all.
  for (int k = 1; k <= 6; ++k) {
    if (!std::isfinite(ACF[k])) return LOW_ACF;
    if (!std::isfinite(PACF[k])) return LOW_PACF;
  }
  auto acf = [&](int k) { return std::fabs(ACF[k]) >= BND[k]; };
  auto pacf = [&](int k) { return std::fabs(PACF[k]) >= BND[k]; };

  // Each case checks its rules in order and returns the first failing message, so the ACF rules
  // are reported before the PACF rules.
  switch (m) {
    case Model::MA1:
      if (!acf(1)) return LOW_ACF;
      for (int k = 2; k <= 4; ++k)
        if (acf(k)) return HIGH_ACF;
      if (acf(5) && acf(6)) return HIGH_ACF;
      for (int k = 1; k <= 4; ++k)
        if (!pacf(k)) return LOW_PACF;
      if (!(pacf(5) || pacf(6))) return LOW_PACF;
      return nullptr;
    case Model::MA2:
      for (int k = 1; k <= 2; ++k)
        if (!acf(k)) return LOW_ACF;
      if (acf(3)) return HIGH_ACF;
      if (acf(4) && acf(5) && acf(6)) return HIGH_ACF;
      for (int k = 1; k <= 3; ++k)
        if (!pacf(k)) return LOW_PACF;
      if (!(pacf(4) || pacf(5) || pacf(6))) return LOW_PACF;
      return nullptr;
    case Model::AR1:
      for (int k = 1; k <= 6; ++k)
        if (!acf(k)) return LOW_ACF;
      if (!pacf(1)) return LOW_PACF;
      for (int k = 2; k <= 6; ++k)
        if (pacf(k)) return HIGH_PACF;
      return nullptr;
    case Model::AR2:
      for (int k = 1; k <= 6; ++k)
        if (!acf(k)) return LOW_ACF;
      for (int k = 1; k <= 2; ++k)
        if (!pacf(k)) return LOW_PACF;
      for (int k = 3; k <= 6; ++k)
        if (pacf(k)) return HIGH_PACF;
      return nullptr;
    case Model::ARMA11:
      for (int k = 1; k <= 6; ++k)
        if (!acf(k)) return LOW_ACF;
      for (int k = 1; k <= 3; ++k)
        if (!pacf(k)) return LOW_PACF;
      if (!(pacf(4) || pacf(5) || pacf(6))) return LOW_PACF;
      return nullptr;
  }
  // Reached only by a value outside the five models.
  return LOW_ACF;
}

bool residualsWhite(Model m, const double* e, int NINIT, int NFINSM, TestWork& w) {
  // The estimator of an AR or ARMA model writes no residual for its first p
  // periods: the fits start where the residuals do.
  const int from = NINIT + info(m).NAR;
  for (int k = 1; k <= 12; ++k) {
    const int n = NFINSM + 1 - from - k;
    const double bound = 1.69 / std::sqrt(static_cast<double>(n));
    // A negated comparison is used so that a NaN correlation fails the test.
    if (!(std::fabs(lagCorrelation(e, from, NFINSM, k)) <= bound)) return false;
    if (!(std::fabs(partialCorrelation(e, from, NFINSM, k, w)) <= bound)) return false;
  }
  return true;
}

Comparison compareModels(Model m, const double* y, int NINIT, int NFINSM, double s2,
                         double uncmean, TestWork& w) {
  struct Start {
    Model model;
    double b2, b3;
  };
  static constexpr Start starts[5] = {{Model::MA1, 0.8, 0},
                                      {Model::MA2, 0.5, 0.4},
                                      {Model::AR1, 0.7, 0},
                                      {Model::AR2, 0.4, 0.4},
                                      {Model::ARMA11, 0.6, 0.6}};
  const int n = NFINSM - NINIT + 1;
  const double logn = std::log(static_cast<double>(n));
  // For n = 100, K = 2: BIC0 = 100 ln s2 + 2 ln 100 ≈ 100 ln s2 + 9.21.
  const double BIC0 = n * std::log(s2) + info(m).K * logn;
  // Each competitor after the first starts from the constant the one before
  // it left.
  w.BALT[0] = uncmean;
  for (const Start& c : starts) {
    if (c.model == m) continue;
    const ModelInfo& cs = info(c.model);
    w.BALT[1] = c.b2;
    // Two-coefficient competitors leave BALT[2] as it was; their estimate writes s2 at BALT[K].
    if (cs.K == 3) w.BALT[2] = c.b3;
    int ier = 0;
    estimatorOf(c.model)(y, w.BALT, cs.K, NINIT, NFINSM, w.aux, ier, 0, cs.NMA, cs.NAR, w.est);
    // The first failure or win ends the loop, so later competitors' rows of fitted are not written
    // by this call.
    if (ier != 0) return {Comparison::CompetitorFailed, c.model};
    std::copy(w.BALT, w.BALT + cs.K + 1, w.fitted[static_cast<int>(c.model) - 1]);
    const double BICc = n * std::log(w.BALT[cs.K]) + cs.K * logn;
    // A NaN BIC also counts as better, which rejects the series.
    if (!(BICc >= BIC0)) return {Comparison::BetterBic, c.model};
  }
  return {Comparison::Kept, m};
}

// The variance divides by n, but the autocorrelations divide by SS. For y = 1, 2, 3: m = 2,
// smplvar ≈ 0.667, smplrh1 = 0, smplrh2 = -0.5.
SampleMoments sampleMoments(const double* Y, int NINIT, int NFINSM) {
  const ByPeriod<const double> y{Y};
  const int n = NFINSM - NINIT + 1;
  SampleMoments r;
  double sum = 0;
  for (int t = NINIT; t <= NFINSM; ++t) sum = sum + y(t);
  const double m = sum / n;
  double SS = 0, C1 = 0, C2 = 0;
  for (int t = NINIT; t <= NFINSM; ++t) SS = SS + (y(t) - m) * (y(t) - m);
  for (int t = NINIT + 1; t <= NFINSM; ++t) C1 = C1 + (y(t) - m) * (y(t - 1) - m);
  for (int t = NINIT + 2; t <= NFINSM; ++t) C2 = C2 + (y(t) - m) * (y(t - 2) - m);
  r.smplmea = m;
  r.smplvar = SS / n;
  if (r.smplvar > 0) {
    r.smplrh1 = C1 / SS;
    r.smplrh2 = C2 / SS;
  } else {
    r.smplrh1 = r.smplrh2 = FALLBACK;
  }
  return r;
}

}  // namespace kv::arma
