/*
 * Generates one period of the model's endogenous values, in one of two ways. Gauslin solves the
 * linear model exactly from a reduced form. That form is built from the coefficients AM and cached
 * in blocks.reduced, so periods with unchanged coefficients skip the matrix inversion. Gausnonl
 * iterates the MODEL routine from the start column until no value moves by more than TOL. On
 * failure both return IER = 1; Gausnonl also puts back the start values, counts the rejection in
 * blocks.NREJ and reports the sweeps needed before.
 */
#include "programs/klein1/solvers.hpp"

#include <cmath>
#include <cstring>

#include "frame/kernels.hpp"

namespace klein {

void Gauslin::operator()(const double* /*YSTART*/, const double* YLAG, int NEND, int /*NOBS*/,
                         const double* XOBS, int NEXO, const double* U, int NSTOC, int IT,
                         double* YSOL, double* /*YPREV*/, int& IER, const double* AM,
                         double /*TOL*/, int /*NA*/, Model /*MODEL*/) const {
  IER = 0;
  // The matrices hold 8 endogenous and 7 exogenous variables; the model
  // needs its seven variables, its seven series and a column before IT.
  if (NEND < 7 || NEND > 8 || NEXO < 7 || NEXO > 7 || NSTOC < 3 || IT < 2) {
    IER = 1;
    return;
  }
  kv::Matrix& B = blocks.BETA;
  Blocks::ReducedForm& rf = blocks.reduced;
  // The reduced form is rebuilt only when the sizes change or AM differs byte for byte from the
  // cached copy.
  if (!rf.valid || rf.NEND != NEND || rf.NEXO != NEXO ||
      std::memcmp(rf.AM, AM, sizeof rf.AM) != 0) {
    // Cleared before the rebuild, so a failed inversion never leaves the old form marked valid.
    rf.valid = false;
    if (!reducedForm(AM, NEND, NEXO, IER)) return;
    std::memcpy(rf.AM, AM, sizeof rf.AM);
    rf.NEND = NEND;
    rf.NEXO = NEXO;
    rf.valid = true;
  }
  // Only the first three disturbances enter, so w sums just columns 1..3 of the inverted BETA.
  double u[8] = {U[0], U[1], U[2], 0, 0, 0, 0, 0};
  // Column IT of XOBS, and column IT - 1 of YLAG for the lags, with columns stored NEXO and NEND
  // values apart.
  const double* x = XOBS + static_cast<long>(IT - 1) * NEXO;
  const double* lag = YLAG + static_cast<long>(IT - 2) * NEND;
  double y[8];
  for (int i = 1; i <= NEND; ++i) {
    double s = 0, w = 0;
    for (int j = 1; j <= NEXO; ++j) s = s + rf.Px[i - 1][j - 1] * x[j - 1];
    for (int j = 1; j <= NEND; ++j) {
      s = s + rf.Pl[i - 1][j - 1] * lag[j - 1];
      w = w + B(i, j) * u[j - 1];
    }
    y[i - 1] = s + w;
    // A value that is not finite fails the period before anything is written to YSOL.
    if (!std::isfinite(y[i - 1])) {
      IER = 1;
      return;
    }
  }
  for (int i = 0; i < NEND; ++i) YSOL[i] = y[i];
}

bool Gauslin::reducedForm(const double* AM, int NEND, int NEXO, int& IER) const {
  kv::Matrix& B = blocks.BETA;
  kv::Matrix& GX = blocks.GAMX;
  kv::Matrix& GL = blocks.GAML;
  for (int i = 1; i <= NEND; ++i) {
    for (int j = 1; j <= NEND; ++j) {
      B(i, j) = 0;
      GL(i, j) = 0;
    }
    for (int j = 1; j <= NEXO; ++j) GX(i, j) = 0;
    // BETA starts as the identity, so each equation has unit weight on its own variable before the
    // structural entries below.
    B(i, i) = 1;
  }
  auto a = [AM](int k) { return AM[k - 1]; };
  B(1, 5) = -a(2), B(1, 7) = -a(4);
  B(2, 5) = -a(10);
  B(3, 4) = -a(18);
  B(4, 1) = -1, B(4, 2) = -1;
  B(5, 3) = +1, B(5, 4) = -1;
  B(6, 2) = -1;
  B(7, 3) = -1;
  GX(1, 1) = -a(1), GX(1, 3) = -a(5), GX(1, 7) = -a(8);
  GX(2, 1) = -a(9), GX(2, 3) = -a(16), GX(2, 4) = -a(13), GX(2, 6) = -a(15);
  GX(3, 1) = -a(17), GX(3, 2) = -a(21), GX(3, 4) = -a(20), GX(3, 5) = -a(24);
  GX(4, 5) = -1;
  GX(5, 3) = +1;
  GX(7, 2) = -1;
  GL(1, 1) = -a(7), GL(1, 5) = -a(3), GL(1, 7) = -a(6);
  GL(2, 2) = -a(14), GL(2, 5) = -a(11), GL(2, 6) = -a(12);
  GL(3, 2) = -a(23), GL(3, 4) = -a(19), GL(3, 7) = -a(22);
  GL(6, 6) = -1;

  // BCOPY keeps BETA as built, because MATINV replaces B with its inverse, which the reduced form
  // below then uses.
  for (int i = 1; i <= NEND; ++i)
    for (int j = 1; j <= NEND; ++j) blocks.BCOPY(i, j) = B(i, j);

  double work[8];
  int code = 0;
  kv::MATINV(B.data(), 8, NEND, work, code);
  if (code != 0) {
    static const kv::Layout message("(' INVERSION OF BETA: IER=',I5)");
    io.write(kv::CONSOLE, message, {code});
    IER = 1;
    return false;
  }

  // Reduced form: Px = -B^-1 GAMX, Pl = -B^-1 GAML, products subtracted in
  // increasing k from 0.
  Blocks::ReducedForm& rf = blocks.reduced;
  for (int i = 1; i <= NEND; ++i) {
    for (int j = 1; j <= NEXO; ++j) {
      double p = 0;
      for (int k = 1; k <= NEND; ++k) p = p - B(i, k) * GX(k, j);
      rf.Px[i - 1][j - 1] = p;
    }
    for (int j = 1; j <= NEND; ++j) {
      double p = 0;
      for (int k = 1; k <= NEND; ++k) p = p - B(i, k) * GL(k, j);
      rf.Pl[i - 1][j - 1] = p;
    }
  }
  return true;
}

void Gausnonl::operator()(const double* YSTART, const double* YLAG, int NEND, int NOBS,
                          const double* XOBS, int NEXO, const double* U, int NSTOC, int IT,
                          double* YSOL, double* YPREV, int& IER, const double* AM, double TOL,
                          int NA, Model MODEL) const {
  constexpr int MAXSWEEPS = 399;
  int ITER = 0;
  IER = 0;
  const double* start = YSTART + static_cast<long>(IT - 1) * NEND;
  for (int i = 0; i < NEND; ++i) {
    YSOL[i] = start[i];
    YPREV[i] = YSOL[i];
  }
  for (;;) {
    ITER = ITER + 1;
    if (ITER > MAXSWEEPS) break;
    // YPREV holds the sweep before, to measure each value's change against TOL.
    for (int i = 0; i < NEND; ++i) YPREV[i] = YSOL[i];
    MODEL(YSOL, XOBS, NEXO, NOBS, IT, YLAG, NEND, U, AM, YSOL, IER, NSTOC, NA);
    if (IER != 0) break;
    bool failed = false, converged = true;
    for (int i = 0; i < NEND; ++i) {
      // An element that is not a number, or beyond 1e50, fails the call: a
      // NaN would pass every comparison and look converged.
      if (!(std::abs(YSOL[i]) <= 1e50)) {
        failed = true;
        break;
      }
      if (!(std::abs(YSOL[i] - YPREV[i]) <= TOL)) {
        converged = false;
        break;
      }
    }
    if (failed) break;
    if (converged) {
      // IPREV is the sweep count of this success, for example 5 when the fifth sweep moves no
      // value by more than TOL.
      blocks.IPREV = ITER;
      IER = 0;
      return;
    }
  }
  // On failure YSOL goes back to the start column, so the caller never sees a half-iterated
  // solution.
  for (int i = 0; i < NEND; ++i) {
    YSOL[i] = start[i];
    YPREV[i] = YSOL[i];
  }
  blocks.NREJ = blocks.NREJ + 1;
  static const kv::Layout message(
      "(' Gausnonl: no-converg. Previous required',I5,' iter.',' Total rejec.=',I5)");
  io.write(kv::CONSOLE, message, {blocks.IPREV, blocks.NREJ});
  IER = 1;
  // After failing, IPREV holds the sweep where the loop stopped: 400 when all 399 sweeps ran
  // without converging.
  blocks.IPREV = ITER;
}

}  // namespace klein
