// KORVELAN-GARCH: exams on a linear regression with GARCH(1,1) disturbances,
//   OUTPUT(t) = b1 + b2*HOURS(t) + b3*DUMMY(t) + e(t),
//   e(t) = sqrt(h(t)) z(t),  h(t) = alfa0 + alfa1 e(t-1)^2 + beta1 h(t-1).
// The routines the exam routine and the Newton step share: the simulation of
// one period (GARSIM), the Gaussian log-likelihood (VALUNC), the projection on
// the admissible variance parameters (GARCON), least squares that keeps its
// derivatives (OLSNUMD) and one Newton step with line search (GARCNEWT).
#pragma once

#include <span>

#include "frame/matrix.hpp"
#include "frame/numols.hpp"
#include "frame/records.hpp"
#include "frame/run.hpp"

namespace kv {

// Writes one GARCH exam per student and the solutions document; ends the run.
void EXAMGAR(Run& run);
// The shape of data file the exam needs, checked once the series are read and
// before the coefficients: the data file of another program is refused by it.
void shapeGarch(Run& run);

namespace garch {

inline constexpr int K = 3;         // regression coefficients b1, b2, b3 (NCOEF)
inline constexpr int NPAR = K + 4;  // b1..b3, alfa0, alfa1, beta1, volat1
inline constexpr int N = NPAR - 1;  // parameters the likelihood estimates
inline constexpr int LD = 9;        // leading dimension of DYDB, DHT and HESS
inline constexpr int MAXOBS = 25561;  // periods the routine holds

// The parameter vector THETA, indices from 0: THETA[0..K-1] the coefficients,
// then alfa0, alfa1, beta1 and (not estimated) volat1.
inline constexpr int IALFA0 = K, IALFA1 = K + 1, IBETA1 = K + 2, IVOLAT = K + 3;

// What the likelihood reads and the arrays it leaves for its caller. Row 1 of
// each matrix is used: the model has one equation. Nothing here is owned
// except the parameters the last evaluation unpacked.
struct Likelihood {
  Likelihood(Units& io, const Matrix& XOBS, const Matrix& YDATA, Matrix& ESQ, Matrix& URES,
             Matrix& FIT, Vec<double>& HT, std::span<double> COEF2,
             std::span<const double> USTOC)
      : io(io), XOBS(XOBS), YDATA(YDATA), ESQ(ESQ), URES(URES), FIT(FIT), HT(HT),
        COEF2(COEF2), USTOC(USTOC) {}
  Units& io;                      // the console, for the messages on h(t)
  const Matrix& XOBS;             // (NEXO, NOBS) CONSTANT, HOURS, DUMMY
  const Matrix& YDATA;            // (1, NOBS) OUTPUT
  Matrix& ESQ;                    // (1, NOBS) e(t)^2
  Matrix& URES;                   // (1, NOBS) e(t)
  Matrix& FIT;                    // (1, NOBS) fitted values
  Vec<double>& HT;                // (NOBS) h(t)
  std::span<double> COEF2;        // the coefficients the evaluator reads
  std::span<const double> USTOC;  // the evaluator's disturbance, kept zero
  // The parameters as the last evaluation (or the caller) unpacked them.
  double BCOEF[K] = {};
  double ALFA0 = 0, ALFA = 0, BETA = 0;
  long evaluations = 0;  // VALUNC calls, for the measurements of a run
};

// One simulated period t: h(t) from alfa0, alfa1, beta1 and the period
// before, e(t) = sqrt(h(t)) Z into USTOC and e(t)^2 into ESQ(1, t). Returns
// IFLAG: 0 when h(t) was usable, 1 when it was negative (written on the
// console, replaced by 1e-7), above 1e6 (replaced by 100) or not a number.
int GARSIM(Units& io, double Z, double& USTOC, int t, double ALFA0, double ALFA, double BETA,
           Vec<double>& HT, Matrix& ESQ);

// The Gaussian log-likelihood over periods T1..T2 at THETA, the period before
// T1 holding the mean squared residual as its e^2 and h (its residual 0). It
// unpacks THETA into L's parameters and COEF2 and leaves the fitted values,
// residuals, their squares and h(t) in L's arrays. A non-positive h(t) is
// written on the console and replaced by 1e-7.
double VALUNC(Likelihood& L, int T1, int T2, const double* THETA);

// Projects alfa0, alfa1, beta1 of THETA on the admissible region: alfa0 > 0,
// alfa1, beta1 >= 0 and alfa1 + beta1 <= 1. The coefficients stay.
void GARCON(double* THETA);

// OLSNUM on the exam's evaluator that also keeps every derivative it forms:
// DYDB(k, t), k = 1..NCOEF, t = NINIT..NFINSM (leading dimension LD).
OlsnumStatus OLSNUMD(Units& io, const NumModel& m, int NINIT, int NFINSM, const Matrix& YDATA,
                     std::span<double> BCOEF, std::span<double> COEF2, Matrix& XTXINV,
                     Matrix& FBASE, NumOlsWork& w, Matrix& DYDB);

// Work and state of the Newton step, kept between calls.
struct NewtonWork {
  void allocate(int NOBS) { DHT.resize(LD, NOBS); }
  Matrix DHT;                 // (LD, NOBS) first derivatives of h(t)
  double HESS[LD * LD] = {};  // the Hessian; on return minus its inverse
  double GRAD[LD] = {};       // the gradient at the start point
  double WKINV[LD] = {};      // the inversion's work vector
  double THETA0[LD] = {};     // the start point
  double DIR[LD] = {};        // the direction
  double H2[LD * LD] = {};    // second derivatives of h in the current period
  double H2LAG[LD * LD] = {}; // ... and in the period before (the lag slot)
  double FSTART = 0;          // minus the log-likelihood of the last chosen point
  int NCALL = 0;              // calls in the current series; the caller resets it
  long lineSearches = 0;      // for the measurements of a run
};

// One Newton step of the maximum-likelihood estimation over NINIT..NFINSM from
// THETA (in: the start point, whose residuals, squares and h(t) VALUNC has
// just left in L's arrays; out: the new point). x_k(t) = DYDB(k, t). With
// IFULL = 0 the step is a line search along the normalised direction when the
// relative step exceeds REL, the full Newton step otherwise; with IFULL != 0
// always the full step. Every new point is projected by GARCON. Returns IER:
// 0 on success (HESS then holds minus the inverse Hessian), 1 when the
// Hessian cannot be inverted (" IER5=" and the code on the console), 2 when
// the direction or the chosen point is not a number; THETA is then unchanged.
int GARCNEWT(Likelihood& L, const Matrix& DYDB, int NINIT, int NFINSM, double REL, int IFULL,
             NewtonWork& w, double* THETA);

// The round values of a student from the six uniforms of its draws, in the
// order b1, b2, b3, alfa0, alfa1, beta1 (beta1 adjusted so that alfa1 + beta1
// lies between 0.5 and 0.9).
void roundTargets(const double u[6], double* CTARGT);

// The volatility target: the largest multiple of 10 not above sqrt(h) + 0.2,
// h the variance after a shock of zT standard deviations from the
// unconditional variance (plus 0.1).
int volatilityTarget(double alfa0, double alfa1, double beta1, double zT);

}  // namespace garch
}  // namespace kv
