// The last test of an accepted KORVELAN-ARMA series: its nonlinear fits are the
// best a student's package finds. The conditional sum of squares of MA(1),
// MA(2) and ARMA(1,1) has more than one minimum in the invertible region on
// many series (ARMA(1,1) on about half of them), and the estimators run from
// one start each. So once a series has passed every other test, each of these
// three models is fitted again on the printed series from the starts a package
// uses (zero MA coefficients, an AR coefficient from the first autocorrelation,
// the comparison's own starts) and from a spread over the region:
//   - the drawn model: no start may reach a sum of squares below the key's by
//     more than rounding noise ("Another start gives a better fit");
//   - every other one: its best fit may not have a lower BIC than the drawn
//     model ("Another model has better BIC").
// AR models are least squares on lags and have one minimum.
#pragma once

#include "frame/multistart.hpp"
#include "programs/arma/models.hpp"

namespace kv::arma {

inline constexpr const char* BETTER_FIT = "Another start gives a better fit. Reject also this";

// One restart from the point reached is enough polish on these smooth sums.
inline constexpr MultiStartOptions kOptions{.maxIter = 500, .maxPolish = 1};

// The minimisers, one per number of coefficients, made at set-up.
struct OptimumWork {
  MultiStart ms2{2, kOptions}, ms3{3, kOptions};
  double starts[3 * 12] = {};
};

enum class OptimumOutcome { Kept, BetterFit, BetterBic };
struct OptimumCheck {
  OptimumOutcome outcome = OptimumOutcome::Kept;
  Model model = Model::MA1;  // the model that did better
};

// The conditional sum of squares of model m (MA(1), MA(2) or ARMA(1,1)) at
// coefficients b (constant, MA, AR) over t = NINIT + p .. NFINSM, the
// residuals before at zero; with g, also its gradient. +inf where a residual
// is not finite.
double conditionalSsr(Model m, const double* y, int NINIT, int NFINSM, const double* b,
                      double* g = nullptr);

// Whether b lies inside the region a fit may end in: an invertible MA part
// and, for ARMA(1,1), a stationary AR part.
bool admissible(Model m, const double* b);

// The test of series y (drawn model m, its estimates B on the printed series,
// B[K] the innovation variance that entered the comparison of models).
// fitted[MODTYP - 1] holds the comparison's estimates of each other model:
// runs that come back to them, or to B, end there.
OptimumCheck checkOptima(Model m, const double* y, int NINIT, int NFINSM, const double* B,
                         const double (*fitted)[4], OptimumWork& w);

}  // namespace kv::arma
