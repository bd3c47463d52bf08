// The acceptance test of the nonlinear consumption keys: the exponential fit
// and the fit with an AR(1) error are fitted again on the printed table from
// the starts a student's package would use, and the key must be the least
// sum of squares any of them reaches.
#pragma once

#include <span>
#include <vector>

#include "frame/multistart.hpp"

namespace klein {

struct Exam;

// The work space of the test, made at set-up for consumption equations of up
// to `maxK` coefficients.
class BestFit {
 public:
  explicit BestFit(int maxK, int maxObs);

  // The sums of squares of the key and the best any start reaches.
  struct Outcome {
    double key = 0;
    double best = 0;
    bool beaten = false;
  };
  // The exponential fit C = exp(x'b) + e over NINIT..NFINSM; the starts: the
  // log-linear estimates, and equal elasticities of a few sizes with the
  // scale that fits them best.
  Outcome exponential(Exam& ex);
  // The fit with an AR(1) error over NINIT+1..NFINSM; the starts: the
  // log-linear and the exponential estimates, each with rho 0.5 (the
  // program's own start) and rho -0.9, -0.5, 0, 0.9, and the best point of
  // the profile of the sum of squares over a grid of rho in (-1, 1).
  Outcome ar1(Exam& ex);

 private:
  // The consumption data and its regressors, standardised: every regressor
  // but the intercept centred (when there is one) and scaled to unit spread,
  // so that the minimiser meets no ill-conditioning from the logarithms'
  // common level. The key and the starts are taken over by `toScaled`.
  // Periods first..last, and the one before for the AR(1) error.
  void load(Exam& ex, int first, int last, bool ar);
  void toScaled(const double* b, double* c) const;
  double ssr(std::span<const double> c, bool ar) const;

  int K_ = 0, first_ = 0, last_ = 0, intercept_ = -1;
  std::vector<double> C_;            // consumption by period
  std::vector<double> X_;            // X_[t * maxK + k]: regressor k, scaled
  std::vector<double> mean_, scale_; // of each regressor
  std::vector<double> starts_, key_, b_, work_;
  int maxK_;
  std::vector<kv::MultiStart> exp_, ar_;  // by K (index K - 1)
};

// After the student's estimates are final: the key of each nonlinear fit
// against every start. False when a start beats one (the reason is on the
// console); in the pass on the data as read the run then ends with an error.
bool nonlinearKeysAreBest(Exam& ex);

}  // namespace klein
