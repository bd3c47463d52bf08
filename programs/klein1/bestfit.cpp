#include "programs/klein1/bestfit.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "programs/klein1/klein1.hpp"

namespace klein {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The rho of the AR(1) starts: the program's own first, then a spread over
// the stationary region.
constexpr double kRhoStarts[] = {0.5, -0.9, -0.5, 0.0, 0.9};
// The grid of the profile over rho: from 0 outwards in both directions, in
// steps of 0.02 up to 0.98 in size.
constexpr double kProfileStep = 0.02;
constexpr int kProfilePoints = 49;
// The elasticities of the exponential fit's further starts, each regressor's
// (but the intercept's) the same: none, a total of a half and of one shared
// among them, one each.
enum class Elasticity { None, HalfInAll, OneInAll, OneEach };
constexpr Elasticity kElasticities[] = {Elasticity::None, Elasticity::HalfInAll,
                                        Elasticity::OneInAll, Elasticity::OneEach};

// Regressor of consumption slot k (1..8) in period t, as the student takes it
// from the printed table: the intercept series itself, the logarithm of
// every other variable.
double regressor(const kv::ExamArgs& a, int k, int t) {
  switch (k) {
    case 1: return a.XOBS(1, t);
    case 2: return std::log(a.YSTOC(5, t));      // P
    case 3: return std::log(a.YSTOC(5, t - 1));  // P-1
    case 4: return std::log(a.YSTOC(7, t));      // W
    case 5: return std::log(a.XOBS(3, t));       // T
    case 6: return std::log(a.YSTOC(7, t - 1));  // W-1
    case 7: return std::log(a.YSTOC(1, t - 1));  // C-1
    default: return std::log(a.XOBS(7, t));      // Sc
  }
}

// The consumption equation's coefficients of a result set, packed.
void consumptionCoefficients(const Exam& ex, const kv::Vec<double>& A, double* b) {
  int m = 0;
  for (int k = 1; k <= NSLOT; ++k)
    if (ex.a.COEF(k) != 0) b[m++] = A(k);
}

}  // namespace

BestFit::BestFit(int maxK, int maxObs)
    : C_(static_cast<size_t>(maxObs) + 1),
      X_((static_cast<size_t>(maxObs) + 1) * static_cast<size_t>(maxK + 1)),
      mean_(static_cast<size_t>(maxK)),
      scale_(static_cast<size_t>(maxK)),
      starts_(static_cast<size_t>(maxK + 1) * (2 * std::size(kRhoStarts) + 1)),
      key_(static_cast<size_t>(maxK + 1)),
      b_(2 * static_cast<size_t>(maxK + 1)),
      work_(static_cast<size_t>(maxK + 1)),
      maxK_(maxK) {
  exp_.reserve(static_cast<size_t>(maxK));
  ar_.reserve(static_cast<size_t>(maxK));
  for (int n = 1; n <= maxK; ++n) {
    exp_.emplace_back(n);
    ar_.emplace_back(n + 1);
  }
}

void BestFit::load(Exam& ex, int first, int last, bool ar) {
  const kv::ExamArgs& a = ex.a;
  first_ = first;
  last_ = last;
  K_ = 0;
  int slots[NSLOT];
  for (int k = 1; k <= NSLOT; ++k)
    if (a.COEF(k) != 0) slots[K_++] = k;
  const int from = ar ? first - 1 : first, n = last - from + 1;
  auto x = [&](int t, int m) -> double& { return X_[static_cast<size_t>(t) * maxK_ + m]; };
  intercept_ = -1;
  for (int m = 0; m < K_; ++m) {
    bool constant = true;
    for (int t = from; t <= last; ++t) {
      x(t, m) = regressor(a, slots[m], t);
      constant = constant && x(t, m) == x(from, m);
    }
    if (constant && slots[m] == 1 && intercept_ < 0) intercept_ = m;
  }
  for (int m = 0; m < K_; ++m) {
    double mean = 0, spread = 0;
    if (m != intercept_) {
      if (intercept_ >= 0) {
        for (int t = from; t <= last; ++t) mean = mean + x(t, m);
        mean = mean / n;
      }
      for (int t = from; t <= last; ++t) spread = spread + (x(t, m) - mean) * (x(t, m) - mean);
      spread = std::sqrt(spread / n);
      if (!(spread > 0)) spread = 1;
      for (int t = from; t <= last; ++t) x(t, m) = (x(t, m) - mean) / spread;
    } else {
      spread = 1 / x(from, m);  // the intercept's column becomes 1
      for (int t = from; t <= last; ++t) x(t, m) = 1;
    }
    mean_[static_cast<size_t>(m)] = mean;
    scale_[static_cast<size_t>(m)] = spread;
  }
  for (int t = from; t <= last; ++t) C_[static_cast<size_t>(t)] = a.YSTOC(1, t);
}

// z = sum b(k) x(k) = c(i) + sum over k != i of c(k) (x(k) - mean(k)) / scale(k)
// with c(k) = b(k) scale(k) and c(i) = b(i) x(i) + sum b(k) mean(k).
void BestFit::toScaled(const double* b, double* c) const {
  double level = 0;
  for (int m = 0; m < K_; ++m) {
    c[m] = m == intercept_ ? b[m] / scale_[static_cast<size_t>(m)]
                           : b[m] * scale_[static_cast<size_t>(m)];
    if (m != intercept_) level = level + b[m] * mean_[static_cast<size_t>(m)];
  }
  if (intercept_ >= 0) c[intercept_] = c[intercept_] + level;
}

double BestFit::ssr(std::span<const double> c, bool ar) const {
  auto fitted = [&](int t) {
    double z = 0;
    for (int m = 0; m < K_; ++m) z = z + c[static_cast<size_t>(m)] * X_[static_cast<size_t>(t) * maxK_ + m];
    return std::exp(z);
  };
  const double rho = ar ? c[static_cast<size_t>(K_)] : 0;
  double sum = 0, previous = ar ? fitted(first_ - 1) : 0;
  for (int t = first_; t <= last_; ++t) {
    const double e = fitted(t);
    const double r = ar ? (C_[static_cast<size_t>(t)] - rho * C_[static_cast<size_t>(t) - 1]) -
                              (e - rho * previous)
                        : C_[static_cast<size_t>(t)] - e;
    sum = sum + r * r;
    previous = e;
  }
  return std::isfinite(sum) ? sum : kInf;
}

BestFit::Outcome BestFit::exponential(Exam& ex) {
  load(ex, ex.a.NINIT, ex.a.NFINSM, false);
  const int K = K_;
  auto f = [&](std::span<const double> c) { return ssr(c, false); };
  Outcome out;
  consumptionCoefficients(ex, ex.res.EX.A, b_.data());
  toScaled(b_.data(), key_.data());
  out.key = f(std::span<const double>(key_.data(), static_cast<size_t>(K)));
  // The program's own start, the log-linear estimates.
  consumptionCoefficients(ex, ex.res.LN.A, b_.data());
  toScaled(b_.data(), starts_.data());
  int count = 1;
  // Equal elasticities, with the intercept at the scale that fits them best.
  if (intercept_ >= 0 && K > 1) {
    for (const Elasticity e : kElasticities) {
      const double each = e == Elasticity::None        ? 0.0
                          : e == Elasticity::HalfInAll ? 0.5 / (K - 1)
                          : e == Elasticity::OneInAll  ? 1.0 / (K - 1)
                                                       : 1.0;
      for (int m = 0; m < K; ++m) b_[static_cast<size_t>(m)] = m == intercept_ ? 0 : each;
      double* c = starts_.data() + static_cast<size_t>(count) * K;
      toScaled(b_.data(), c);
      c[intercept_] = 0;
      double cm = 0, mm = 0;
      for (int t = first_; t <= last_; ++t) {
        double z = 0;
        for (int m = 0; m < K; ++m) z = z + c[m] * X_[static_cast<size_t>(t) * maxK_ + m];
        const double v = std::exp(z);
        cm = cm + C_[static_cast<size_t>(t)] * v;
        mm = mm + v * v;
      }
      if (!(cm > 0) || !(mm > 0) || !std::isfinite(cm) || !std::isfinite(mm)) continue;
      c[intercept_] = std::log(cm / mm);
      ++count;
    }
  }
  const kv::MultiStartResult& best = exp_[static_cast<size_t>(K - 1)].run(
      f, std::span<const double>(starts_.data(), static_cast<size_t>(count) * K));
  out.best = best.f;
  out.beaten = kv::keyBeaten(out.best, out.key);
  return out;
}

BestFit::Outcome BestFit::ar1(Exam& ex) {
  load(ex, ex.a.NINIT + 1, ex.a.NFINSM, true);
  const int K = K_, P = K + 1;
  auto f = [&](std::span<const double> c) { return ssr(c, true); };
  auto stationary = [&](std::span<const double> c) { return std::abs(c[static_cast<size_t>(K)]) < 1; };
  Outcome out;
  consumptionCoefficients(ex, ex.res.AR.A, b_.data());
  toScaled(b_.data(), key_.data());
  key_[static_cast<size_t>(K)] = ex.res.RHO;
  out.key = f(std::span<const double>(key_.data(), static_cast<size_t>(P)));
  int count = 0;
  for (const kv::Vec<double>* from : {&ex.res.LN.A, &ex.res.EX.A}) {
    consumptionCoefficients(ex, *from, b_.data());
    for (const double rho : kRhoStarts) {
      double* c = starts_.data() + static_cast<size_t>(count++) * P;
      toScaled(b_.data(), c);
      c[K] = rho;
    }
  }
  // The profile of the sum of squares over rho: at each rho of the grid the
  // coefficients fitted with rho held, from those of the previous point (the
  // log-linear estimates at rho 0). Its best point is one more start.
  double held = 0, profile = kInf;
  auto atHeldRho = [&](std::span<const double> c) {
    for (int m = 0; m < K; ++m) work_[static_cast<size_t>(m)] = c[static_cast<size_t>(m)];
    work_[static_cast<size_t>(K)] = held;
    return ssr(std::span<const double>(work_.data(), static_cast<size_t>(P)), true);
  };
  double* best = starts_.data() + static_cast<size_t>(count) * P;
  kv::MultiStart& inner = exp_[static_cast<size_t>(K - 1)];
  for (const double side : {-1.0, 1.0}) {
    consumptionCoefficients(ex, ex.res.LN.A, b_.data());
    toScaled(b_.data(), b_.data() + P);
    const std::span<double> c(b_.data() + P, static_cast<size_t>(K));
    for (int step = side < 0 ? 1 : 0; step <= kProfilePoints; ++step) {
      held = side * step * kProfileStep;
      const double s = inner.minimise(atHeldRho, c);
      if (!(s < profile)) continue;
      profile = s;
      for (int m = 0; m < K; ++m) best[m] = c[static_cast<size_t>(m)];
      best[K] = held;
    }
  }
  if (profile < kInf) ++count;
  const kv::MultiStartResult& result = ar_[static_cast<size_t>(K - 1)].run(
      f, stationary, std::span<const double>(starts_.data(), static_cast<size_t>(count) * P));
  out.best = result.f;
  out.beaten = kv::keyBeaten(out.best, out.key);
  return out;
}

bool nonlinearKeysAreBest(Exam& ex) {
  if (ex.opt.NONLSKIP != 0) return true;
  struct Fit {
    const char* name;
    BestFit::Outcome (BestFit::*test)(Exam&);
  };
  for (const Fit& fit : {Fit{"EXPONENTIAL", &BestFit::exponential}, Fit{"AR(1)", &BestFit::ar1}}) {
    const BestFit::Outcome o = (ex.bestFit.*fit.test)(ex);
    if (!o.beaten) continue;
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "SUM OF SQUARES %.6f, ANOTHER START REACHES %.6f",
                  o.key, o.best);
    if (ex.historical)
      ex.io.writeList(kv::CONSOLE, {"*ERR* " + ex.a.dataFile + ": THE DATA AS READ: THE " +
                                        fit.name + " EXERCISE: ITS ESTIMATES ARE NOT THE LEAST " +
                                        numbers});
    else
      ex.io.writeList(kv::CONSOLE, {std::string(fit.name) + " KEY NOT THE LEAST " + numbers +
                                        ". TRASH AND REPEAT"});
    return false;
  }
  return true;
}

}  // namespace klein
