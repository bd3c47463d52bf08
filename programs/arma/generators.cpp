#include "programs/arma/generators.hpp"

#include <cmath>

namespace kv::arma {

namespace {

// A coefficient passes only when 1 is greater than its absolute value.
bool inside(double b) { return 1 > std::fabs(b); }

// A generated value passes when it is a number not beyond GENBIG.
bool bounded(double y) { return std::fabs(y) <= GENBIG; }

}  // namespace

void GENMA1(double* Y, const double* PAR, int, int NINIT, int NFINSM, const double* U, int& IER,
            double, int, int) {
  IER = 0;
  const double b1 = PAR[0], b2 = PAR[1], s2 = PAR[2];
  if (!inside(b2) || !(s2 >= 0)) {
    IER = 1;
    return;
  }
  const double s = std::sqrt(s2);
  double e1 = 0;  // e(t-1)
  for (int t = NINIT; t <= NFINSM; ++t) {
    const double e = s * U[t - 1];
    const double y = (b1 + e) + b2 * e1;
    Y[t - 1] = y;
    if (!bounded(y)) {
      IER = 1;
      return;
    }
    e1 = e;
  }
}

void GENMA2(double* Y, const double* PAR, int, int NINIT, int NFINSM, const double* U, int& IER,
            double, int, int) {
  IER = 0;
  const double b1 = PAR[0], b2 = PAR[1], b3 = PAR[2], s2 = PAR[3];
  if (!inside(b2 + b3) || !(s2 >= 0)) {
    IER = 1;
    return;
  }
  const double s = std::sqrt(s2);
  double e1 = 0, e2 = 0;  // e(t-1), e(t-2)
  for (int t = NINIT; t <= NFINSM; ++t) {
    const double e = s * U[t - 1];
    const double y = ((b1 + e) + b2 * e1) + b3 * e2;
    Y[t - 1] = y;
    if (!bounded(y)) {
      IER = 1;
      return;
    }
    e2 = e1;
    e1 = e;
  }
}

void GENAR1(double* Y, const double* PAR, int, int NINIT, int NFINSM, const double* U, int& IER,
            double Y0, int, int) {
  IER = 0;
  const double b1 = PAR[0], b2 = PAR[1], s2 = PAR[2];
  if (!inside(b2) || !(s2 >= 0)) {
    IER = 1;
    return;
  }
  const double s = std::sqrt(s2);
  double y1 = Y0;  // y(t-1)
  for (int t = NINIT; t <= NFINSM; ++t) {
    const double e = s * U[t - 1];
    const double y = (b2 * y1 + b1) + e;
    Y[t - 1] = y;
    if (!bounded(y)) {
      IER = 1;
      return;
    }
    y1 = y;
  }
}

void GENAR2(double* Y, const double* PAR, int, int NINIT, int NFINSM, const double* U, int& IER,
            double Y0, int, int) {
  IER = 0;
  const double b1 = PAR[0], b2 = PAR[1], b3 = PAR[2], s2 = PAR[3];
  if (!inside(b2 + b3) || !(s2 >= 0)) {
    IER = 1;
    return;
  }
  const double s = std::sqrt(s2);
  double y1 = Y0, y2 = Y0;  // y(t-1), y(t-2)
  for (int t = NINIT; t <= NFINSM; ++t) {
    const double e = s * U[t - 1];
    const double y = ((b2 * y1 + b1) + b3 * y2) + e;
    Y[t - 1] = y;
    if (!bounded(y)) {
      IER = 1;
      return;
    }
    y2 = y1;
    y1 = y;
  }
}

void GENARMA(double* Y, const double* PAR, int, int NINIT, int NFINSM, const double* U, int& IER,
             double Y0, int, int) {
  IER = 0;
  const double b1 = PAR[0], b2 = PAR[1], b3 = PAR[2], s2 = PAR[3];
  if (!inside(b2) || !inside(b3) || !(s2 >= 0)) {
    IER = 1;
    return;
  }
  const double s = std::sqrt(s2);
  double y1 = Y0, e1 = 0;  // y(t-1), e(t-1)
  for (int t = NINIT; t <= NFINSM; ++t) {
    const double e = s * U[t - 1];
    const double y = ((b3 * y1 + b1) + b2 * e1) + e;
    Y[t - 1] = y;
    if (!bounded(y)) {
      IER = 1;
      return;
    }
    y1 = y;
    e1 = e;
  }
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
