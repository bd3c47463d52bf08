// The random parts of a KORVELAN-ARMA exam: the test of a batch of shocks, and
// the draw of a series' model, parameters and targets.
#pragma once

#include "programs/arma/calibration.hpp"
#include "programs/arma/models.hpp"

namespace kv::arma {

// The test of a batch of shocks U over NINIT..NFINSM: for k = 1..36, the
// lag-k autocorrelation without a mean, sum U(t)U(t-k) / sum U(t)^2 over
// t = NINIT + k .. NFINSM, must not exceed 1.69 / sqrt(n(k)) in absolute value,
// nor 0.9 / sqrt(n(k)) at lags up to 12, n(k) = NFINSM + 1 - NINIT - k.
bool DRAWCHK(const double* U, int NINIT, int NFINSM);

// The scale of series 2, whose values are therefore not round.
inline constexpr double SCALE2 = 0.987654321;

// One draw of a series: the model, PAR = (c0, coefficients, s2), the implied
// mean Y0 the first generation starts from and, for series 1, the integer
// forecast target T.
struct SeriesDraw {
  Model model = Model::MA1;
  double PAR[4] = {};
  double Y0 = 0;
  double T = 0;
};

// Draws level, model, coefficients and variance, in that order, from the
// uniforms `next()` gives (four, five for AR(2) and ARMA(1,1)), for series ISER
// (1 or 2). A uniform equal to a threshold takes the lower choice.
SeriesDraw drawSeries(double (*next)(void* ctx), void* ctx, int ISER);

// The same from the random stream: the uniforms of UNIRND.
SeriesDraw drawSeries(int& ISEED, int ISER);

// Sets up the search of an attempt from its draw: targets, start values, the
// tolerance and step factor of the series, the sample shift ISHIFT = ISTUD mod
// 20. The last shock starts at 0.
void setUpSearch(NewtonSearch& s, const SeriesDraw& d, int ISER, int ISTUD, int NINIT0);

}  // namespace kv::arma
