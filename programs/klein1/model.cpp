/*
 * Evaluates the Klein-I equations for one period IT in four forms that share the investment, wage
 * and identity code. Each functor first checks IT and the array sizes. It then takes period IT of
 * the exogenous array and period IT-1 of the lagged endogenous array as 1-based columns, computes
 * consumption its own way, and calls restOfModel. The nonlinear forms reset blocks.SFLAG on entry
 * and take logarithms through SAFELOG, which sets the flag. A set flag or a non-finite exponential
 * becomes IER = 1.
 */
#include "programs/klein1/model.hpp"

#include <cmath>
#include <span>

namespace klein {

namespace {

// Column IT of a (rows x NOBS) array, indices from 1.
struct Col {
  const double* p;
  double operator()(int i) const { return p[i - 1]; }
};
Col col(const double* base, int rows, int IT) {
  // Each period holds rows values in sequence, so period IT starts (IT - 1) * rows in. The offset
  // is computed in long.
  return {base + static_cast<long>(IT - 1) * rows};
}

// Investment, private wages and the identities, common to all four forms.
void restOfModel(const double* YT, Col x, Col lag, const double* U, const double* a,
                 double* YOUT) {
  auto y = [YT](int i) { return YT[i - 1]; };
  YOUT[1] = a[8] * x(1) + a[9] * y(5) + a[10] * lag(5) + a[11] * lag(6) + a[12] * x(4) +
            a[13] * lag(2) + a[14] * x(6) + a[15] * x(3) + U[1];
  YOUT[2] = a[16] * x(1) + a[17] * y(4) + a[18] * lag(4) + a[19] * x(4) + a[20] * x(2) +
            a[21] * lag(7) + a[22] * lag(2) + a[23] * x(5) + U[2];
  YOUT[3] = (y(1) + y(2)) + x(5);
  YOUT[4] = (y(4) - x(3)) - y(3);
  YOUT[5] = lag(6) + y(2);
  YOUT[6] = y(3) + x(2);
}

// The seven logarithms of the consumption equation, taken in this order:
// P, P-1, W, T, W-1, C-1, Sc, with the current values from `cur`, the lags
// from `lag` and the exogenous values from `x`.
struct Logs {
  double P, P1, W, T, W1, C1, Sc;
};
// Cur is any callable taking a 1-based position. It is a lambda over YT for the current period, or
// a Col of lags for KleinAr's previous period. The call order fixes the order of any warnings.
template <class Cur>
Logs consumptionLogs(Cur cur, Col lag, Col x, Blocks& b, kv::Units& io) {
  Logs l;
  l.P = SAFELOG(cur(5), b, io);
  l.P1 = SAFELOG(lag(5), b, io);
  l.W = SAFELOG(cur(7), b, io);
  l.T = SAFELOG(x(3), b, io);
  l.W1 = SAFELOG(lag(7), b, io);
  l.C1 = SAFELOG(lag(1), b, io);
  l.Sc = SAFELOG(x(7), b, io);
  return l;
}

// one is the intercept series' value for the period, multiplying the first slot.
double systematic(const double* a, double one, const Logs& l) {
  return a[0] * one + a[1] * l.P + a[2] * l.P1 + a[3] * l.W + a[4] * l.T + a[5] * l.W1 +
         a[6] * l.C1 + a[7] * l.Sc;
}

// The first of P, P-1, W, W-1 and C-1 that is 0 or less, or 0 when none is.
int firstNonPositive(const double* YT, Col lag) {
  // YT[4] and YT[6] are P and W in 0-based indexing. The result counts 1 to 5 in the order listed.
  const double v[5] = {YT[4], lag(5), YT[6], lag(7), lag(1)};
  for (int k = 0; k < 5; ++k)
    if (v[k] <= 0) return k + 1;
  return 0;
}

}  // namespace

double SAFELOG(double x, Blocks& blocks, kv::Units& io) {
  // A NaN fails x > 0 and gets -20 and the flag like a non-positive value. The caller learns of it
  // only through SFLAG.
  if (x > 0) return std::log(x);
  static const kv::Layout warning("(' ******WARNING: LOG OF .LE.0')");
  io.write(kv::CONSOLE, warning);
  blocks.SFLAG = 1;
  return -20;
}

void KleinLin::operator()(const double* YT, const double* XOBS, int NEXO, int /*NOBS*/, int IT,
                          const double* YLAG, int NEND, const double* U, const double* AM,
                          double* YOUT, int& IER, int /*NSTOC*/, int /*NA*/) const {
  // The linear form needs seven endogenous values. The nonlinear forms need eight because they
  // write YOUT[7].
  if (IT < 2 || NEND < NKLEIN || NEXO < NXKLEIN) {  // no lag column, or not this model's data
    IER = 1;
    return;
  }
  const Col x = col(XOBS, NEXO, IT), lag = col(YLAG, NEND, IT - 1);
  auto y = [YT](int i) { return YT[i - 1]; };
  const double* a = AM;
  YOUT[0] = a[0] * x(1) + a[1] * y(5) + a[2] * lag(5) + a[3] * y(7) + a[4] * x(3) +
            a[5] * lag(7) + a[6] * lag(1) + a[7] * x(7) + U[0];
  restOfModel(YT, x, lag, U, AM, YOUT);
}

void KleinLn::operator()(const double* YT, const double* XOBS, int NEXO, int /*NOBS*/, int IT,
                         const double* YLAG, int NEND, const double* U, const double* AM,
                         double* YOUT, int& IER, int /*NSTOC*/, int /*NA*/) const {
  if (IT < 2 || NEND < 8 || NEXO < NXKLEIN) {
    IER = 1;
    return;
  }
  blocks.SFLAG = 0;
  const Col x = col(XOBS, NEXO, IT), lag = col(YLAG, NEND, IT - 1);
  // The report only prints values; evaluation goes on. SAFELOG then flags the same five arguments.
  if (firstNonPositive(YT, lag) != 0) {
    static const kv::Layout values("(8F9.3)");
    io.writeList(kv::CONSOLE, {"I=", IT});
    io.write(kv::CONSOLE, values, {std::span<const double>(lag.p, static_cast<size_t>(NEND))});
    io.write(kv::CONSOLE, values, {std::span<const double>(YT, static_cast<size_t>(NEND))});
  }
  const Logs l = consumptionLogs([YT](int i) { return YT[i - 1]; }, lag, x, blocks, io);
  const double Z = systematic(AM, x(1), l);
  YOUT[7] = Z + U[0];
  // exp reads YT[7], which is the value written just above only when YOUT is YT. The overflow test
  // comes before restOfModel writes more of YOUT.
  YOUT[0] = std::exp(YT[7]);
  const bool overflow = !std::isfinite(YOUT[0]);
  restOfModel(YT, x, lag, U, AM, YOUT);
  if (blocks.SFLAG == 1 || overflow) IER = 1;
}

void KleinEx::operator()(const double* YT, const double* XOBS, int NEXO, int /*NOBS*/, int IT,
                         const double* YLAG, int NEND, const double* U, const double* AM,
                         double* YOUT, int& IER, int /*NSTOC*/, int /*NA*/) const {
  if (IT < 2 || NEND < 8 || NEXO < NXKLEIN) {
    IER = 1;
    return;
  }
  blocks.SFLAG = 0;
  const Col x = col(XOBS, NEXO, IT), lag = col(YLAG, NEND, IT - 1);
  const Logs l = consumptionLogs([YT](int i) { return YT[i - 1]; }, lag, x, blocks, io);
  const double Z = systematic(AM, x(1), l);
  YOUT[7] = Z;
  const double e = std::exp(Z);
  // Unlike KleinLn, the disturbance is added after the exponential, so YOUT[7] holds Z alone.
  YOUT[0] = e + U[0];
  restOfModel(YT, x, lag, U, AM, YOUT);
  if (blocks.SFLAG == 1 || !std::isfinite(e)) IER = 1;
}

void KleinAr::operator()(const double* YT, const double* XOBS, int NEXO, int /*NOBS*/, int IT,
                         const double* YLAG, int NEND, const double* U, const double* AM,
                         double* YOUT, int& IER, int /*NSTOC*/, int /*NA*/) const {
  if (IT < 3 || NEND < 8 || NEXO < NXKLEIN) {  // two periods back
    IER = 1;
    return;
  }
  blocks.SFLAG = 0;
  const Col x = col(XOBS, NEXO, IT), lag = col(YLAG, NEND, IT - 1);
  const Col x1 = col(XOBS, NEXO, IT - 1), lag2 = col(YLAG, NEND, IT - 2);
  if (firstNonPositive(YT, lag) != 0) {
    static const kv::Layout values("(5G15.6)");
    io.writeList(kv::CONSOLE, {"I=", IT});
    io.write(kv::CONSOLE, values, {std::span<const double>(YT, static_cast<size_t>(NEND))});
    io.write(kv::CONSOLE, values, {std::span<const double>(lag.p, static_cast<size_t>(NEND))});
  }
  const Logs lt = consumptionLogs([YT](int i) { return YT[i - 1]; }, lag, x, blocks, io);
  const double Zt = systematic(AM, x(1), lt);
  YOUT[7] = Zt;
  // For period IT - 1, the lag column serves as the current values, lag2 as the lags and x1 as the
  // exogenous series.
  const Logs ll = consumptionLogs(lag, lag2, x1, blocks, io);
  const double Zl = systematic(AM, x1(1), ll);
  const double et = std::exp(Zt), el = std::exp(Zl);
  const double RHO = blocks.RHO;
  // Example: RHO = 0.5, C-1 = 50, exp(Zt) = 52 and exp(Zl) = 49 give (25 + 52) - 24.5 = 52.5
  // before u1.
  YOUT[0] = ((RHO * lag(1) + et) - RHO * el) + U[0];
  restOfModel(YT, x, lag, U, AM, YOUT);
  if (blocks.SFLAG == 1 || !std::isfinite(et) || !std::isfinite(el)) IER = 1;
}

}  // namespace klein
