#include "programs/arma/generators.hpp"

#include <cmath>

namespace kv::arma {

namespace {

// A coefficient passes only when 1 is greater than its absolute value.
bool inside(double b) { return 1 > std::fabs(b); }

// A generated value passes when it is a number not beyond GENBIG.
bool bounded(double y) { return std::fabs(y) <= GENBIG; }

// The loop every generator shares: the shock e(t) = s u(t) with s = sqrt(s2),
// then y(t) := next(e(t)), the model's recursion (which keeps its own lags),
// for t = NINIT .. NFINSM. A value beyond GENBIG, or not a number, is stored
// and ends the series with IER = 1.
template <class Next>
void simulate(double* Y, int NINIT, int NFINSM, const double* U, double s2, int& IER, Next next) {
  const double s = std::sqrt(s2);
  for (int t = NINIT; t <= NFINSM; ++t) {
    const double y = next(s * U[t - 1]);
    Y[t - 1] = y;
    if (!bounded(y)) {
      IER = 1;
      return;
    }
  }
}

}  // namespace

void GENMA1(double* Y, const double* PAR, int, int NINIT, int NFINSM, const double* U, int& IER,
            double, int, int) {
  IER = 0;
  const double b1 = PAR[0], b2 = PAR[1], s2 = PAR[2];
  if (!inside(b2) || !(s2 >= 0)) {
    IER = 1;
    return;
  }
  double e1 = 0;  // e(t-1)
  simulate(Y, NINIT, NFINSM, U, s2, IER, [&](double e) {
    const double y = (b1 + e) + b2 * e1;
    e1 = e;
    return y;
  });
}

void GENMA2(double* Y, const double* PAR, int, int NINIT, int NFINSM, const double* U, int& IER,
            double, int, int) {
  IER = 0;
  const double b1 = PAR[0], b2 = PAR[1], b3 = PAR[2], s2 = PAR[3];
  if (!inside(b2 + b3) || !(s2 >= 0)) {
    IER = 1;
    return;
  }
  double e1 = 0, e2 = 0;  // e(t-1), e(t-2)
  simulate(Y, NINIT, NFINSM, U, s2, IER, [&](double e) {
    const double y = ((b1 + e) + b2 * e1) + b3 * e2;
    e2 = e1;
    e1 = e;
    return y;
  });
}

void GENAR1(double* Y, const double* PAR, int, int NINIT, int NFINSM, const double* U, int& IER,
            double Y0, int, int) {
  IER = 0;
  const double b1 = PAR[0], b2 = PAR[1], s2 = PAR[2];
  if (!inside(b2) || !(s2 >= 0)) {
    IER = 1;
    return;
  }
  double y1 = Y0;  // y(t-1)
  simulate(Y, NINIT, NFINSM, U, s2, IER, [&](double e) {
    y1 = (b2 * y1 + b1) + e;
    return y1;
  });
}

void GENAR2(double* Y, const double* PAR, int, int NINIT, int NFINSM, const double* U, int& IER,
            double Y0, int, int) {
  IER = 0;
  const double b1 = PAR[0], b2 = PAR[1], b3 = PAR[2], s2 = PAR[3];
  if (!inside(b2 + b3) || !(s2 >= 0)) {
    IER = 1;
    return;
  }
  double y1 = Y0, y2 = Y0;  // y(t-1), y(t-2)
  simulate(Y, NINIT, NFINSM, U, s2, IER, [&](double e) {
    const double y = ((b2 * y1 + b1) + b3 * y2) + e;
    y2 = y1;
    y1 = y;
    return y;
  });
}

void GENARMA(double* Y, const double* PAR, int, int NINIT, int NFINSM, const double* U, int& IER,
             double Y0, int, int) {
  IER = 0;
  const double b1 = PAR[0], b2 = PAR[1], b3 = PAR[2], s2 = PAR[3];
  if (!inside(b2) || !inside(b3) || !(s2 >= 0)) {
    IER = 1;
    return;
  }
  double y1 = Y0, e1 = 0;  // y(t-1), e(t-1)
  simulate(Y, NINIT, NFINSM, U, s2, IER, [&](double e) {
    const double y = ((b3 * y1 + b1) + b2 * e1) + e;
    y1 = y;
    e1 = e;
    return y;
  });
}

Generator generatorOf(Model m) {
  switch (m) {
    case Model::MA1: return GENMA1;
    case Model::MA2: return GENMA2;
    case Model::AR1: return GENAR1;
    case Model::AR2: return GENAR2;
    case Model::ARMA11: return GENARMA;
  }
  return GENMA1;
}

void ARMAMOD(const double*, const double*, int, int, int, const double*, int,
             const double* USTOC, const double* COEF, double* YOUT, int& IERR, int, int) {
  YOUT[0] = COEF[0] + USTOC[0];
  IERR = 0;
}

}  // namespace kv::arma
