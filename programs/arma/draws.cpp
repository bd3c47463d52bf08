/*
 * Tests a batch of shocks for serial correlation, draws the model and parameters of one series
 * from a stream of uniforms, and fills a NewtonSearch from such a draw. The seeded drawSeries
 * hands UNIRND to the callback form, so both take the same uniforms in the same order. Series 1
 * gets a negative constant, an integer forecast target and the last shock as an extra unknown.
 * Series 2 gets a positive constant and parameters scaled by SCALE2.
 */
#include "programs/arma/draws.hpp"

#include <cmath>
#include <cstdint>

#include "frame/random.hpp"

namespace kv::arma {

bool DRAWCHK(const double* U, int NINIT, int NFINSM) {
  const ByPeriod<const double> u{U};
  for (int k = 1; k <= 36; ++k) {
    // The count of products at lag k; for example, NINIT = 1, NFINSM = 200, k = 1 gives n = 199.
    const int n = NFINSM + 1 - NINIT - k;
    double Suu = 0, Sul = 0;
    for (int t = NINIT + k; t <= NFINSM; ++t) {
      Suu = Suu + u(t) * u(t);
      Sul = Sul + u(t) * u(t - k);
    }
    const double r = std::fabs(Sul / Suu);
    const double root = std::sqrt(static_cast<double>(n));
    // Written negated so that a ratio that is not a number, as when every shock is zero and Suu is
    // 0, fails the test.
    if (!(r <= 1.69 / root)) return false;
    // With n = 199, root is about 14.1, so lags up to 12 must stay within about 0.064 rather than
    // 0.120.
    if (k <= 12 && !(r <= 0.9 / root)) return false;
  }
  return true;
}

SeriesDraw drawSeries(int& ISEED, int ISER) {
  // A lambda without captures converts to the plain function pointer; ctx is the seed, and UNIRND
  // advances it.
  auto next = [](void* ctx) {
    double u = 0;
    UNIRND(*static_cast<int*>(ctx), u);
    return u;
  };
  return drawSeries(next, &ISEED, ISER);
}

SeriesDraw drawSeries(double (*next)(void* ctx), void* ctx, int ISER) {
  // 0.333 and 0.666 in single precision: the thresholds of the ARMA(1,1) MA draw.
  constexpr double THIRD_F = 0.3330000042915344;
  constexpr double TWOTHIRDS_F = 0.6660000085830688;
  SeriesDraw d;
  double u = next(ctx);
  double c0 = u <= 0.2 ? -100 : u <= 0.4 ? -200 : u <= 0.6 ? -300 : u <= 0.8 ? -400 : -500;
  if (ISER == 2) c0 = -c0;

  u = next(ctx);
  d.model = u <= 0.05   ? Model::MA1
            : u <= 0.56 ? Model::MA2
            : u <= 0.66 ? Model::AR1
            : u <= 0.85 ? Model::AR2
                        : Model::ARMA11;
  const int K = info(d.model).K;
  d.PAR[0] = c0;

  switch (d.model) {
    case Model::MA1:
      u = next(ctx);
      d.PAR[1] = u <= 0.3333 ? 0.7 : u <= 0.6666 ? 0.8 : 0.9;
      break;
    case Model::MA2:
      u = next(ctx);
      if (u <= 0.5) {
        d.PAR[1] = 0.6, d.PAR[2] = 0.3;
      } else if (u <= 0.7) {
        d.PAR[1] = 0.5, d.PAR[2] = 0.3;
      } else if (u <= 0.96) {
        d.PAR[1] = 0.4, d.PAR[2] = 0.4;
      } else if (u <= 0.98) {
        d.PAR[1] = 0.4, d.PAR[2] = 0.5;
      } else {
        d.PAR[1] = 0.3, d.PAR[2] = 0.6;
      }
      break;
    case Model::AR1:
      u = next(ctx);
      d.PAR[1] = u <= 0.3333 ? 0.5 : u <= 0.6666 ? 0.6 : 0.7;
      break;
    case Model::AR2:
      u = next(ctx);
      d.PAR[1] = u > 0.5 ? 0.4 : 0.3;
      u = next(ctx);
      // The second uniform is drawn even when the first coefficient is 0.4, so AR(2) always takes
      // five uniforms; the pairs are (0.3, 0.3), (0.3, 0.4) and (0.4, 0.3).
      d.PAR[2] = (u > 0.5 && d.PAR[1] == 0.3) ? 0.4 : 0.3;
      break;
    case Model::ARMA11: {
      u = next(ctx);
      const double phi = u <= 0.333 ? 0.4 : u <= 0.666 ? 0.5 : 0.6;
      u = next(ctx);
      const double theta = u <= THIRD_F ? 0.7 : u <= TWOTHIRDS_F ? 0.8 : 0.9;
      d.PAR[1] = theta;  // the MA coefficient comes first
      d.PAR[2] = phi;
      break;
    }
  }

  u = next(ctx);
  // Index K follows the K-1 coefficients after the constant, so it holds s2.
  d.PAR[K] = u <= 0.3 ? 100 : u <= 0.6 ? 400 : 900;

  // The implied mean of the drawn parameters.
  switch (d.model) {
    case Model::MA1:
    case Model::MA2: d.Y0 = c0; break;
    case Model::AR1: d.Y0 = c0 / (1 - d.PAR[1]); break;
    case Model::AR2: d.Y0 = c0 / (1 - d.PAR[1] - d.PAR[2]); break;
    // PAR[2] holds phi here; c0 = -200 with phi = 0.5 gives Y0 = -400.
    case Model::ARMA11: d.Y0 = c0 / (1 - d.PAR[2]); break;
  }

  if (ISER == 1) {
    // The integer just above Y0 - sqrt(s2) - 0.1 (c0 is negative here).
    d.T = static_cast<double>(static_cast<std::int32_t>(d.Y0 - std::sqrt(d.PAR[K]) - 0.1));
  } else {
    const double drawn[4] = {d.PAR[0], d.PAR[1], d.PAR[2], d.PAR[3]};
    // The constant and s2 are scaled too, but each Y0 below divides the unscaled c0.
    for (int i = 0; i <= K; ++i) d.PAR[i] = d.PAR[i] * SCALE2;
    // The mean the first generation starts from: the scaled coefficients with
    // the drawn constant.
    switch (d.model) {
      case Model::MA1:
      case Model::MA2: d.Y0 = d.PAR[0]; break;
      case Model::AR1: d.Y0 = c0 / (1 - SCALE2 * drawn[1]); break;
      case Model::AR2: d.Y0 = c0 / (1 - SCALE2 * (drawn[1] + drawn[2])); break;
      case Model::ARMA11: d.Y0 = c0 / (1 - SCALE2 * drawn[2]); break;
    }
  }
  return d;
}

void setUpSearch(NewtonSearch& s, const SeriesDraw& d, int ISER, int ISTUD, int NINIT0) {
  const ModelInfo& m = info(d.model);
  s.model = d.model;
  s.K = m.K;
  s.NMA = m.NMA;
  s.NAR = m.NAR;
  // Series 1 adds the last shock as an unknown, matched by the forecast target.
  s.NUNK = ISER == 1 ? m.K + 2 : m.K + 1;
  s.tolerance = ISER == 1 ? 1e-9 : 1e-4;
  s.factor = ISER == 1 ? 0.9 : 0.8999999761581421;  // 0.9, in single precision for series 2
  s.Y0 = d.Y0;
  for (int i = 0; i <= m.K; ++i) s.CTARGT[i] = s.CEST[i] = s.CGEN[i] = d.PAR[i];
  if (ISER == 1) s.CTARGT[m.K + 1] = s.CEST[m.K + 1] = d.T;
  // Entry K+2 of CGEN is the shock, not the forecast.
  s.CGEN[m.K + 1] = 0;  // the last shock, set to 0 with the attempt
  for (int i = 0; i <= m.K + 1; ++i) s.CUR[i] = s.CGEN[i];
  s.IER = 0;
  s.NINIT0 = NINIT0;
  // For example, ISTUD = 47 gives ISHIFT = 7.
  s.ISHIFT = ISTUD % 20;
}

}  // namespace kv::arma
