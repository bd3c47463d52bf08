// The estimators of KORVELAN-ARMA. Each fits one low-order model to a series
// over the sample NINIT..NFINSM and returns the coefficients, the innovation
// variance and the residuals:
//   AROLS   y(t) on a constant and its own lags 1..p by least squares (AR(1),
//           AR(2), the partial autocorrelations and the AR competitors);
//   MAML    MA(q) by conditional maximum likelihood;
//   ARMAML  ARMA(p,q) by conditional maximum likelihood.
// Conditional: the innovations before the sample are taken as zero (and the
// first p periods serve only as lagged values), so maximum likelihood is the
// least sum of squared residuals, found by damped Gauss-Newton steps.
//
// The three take one argument list:
//   Y       the series, by period column
//   B       in/out: on entry B(1..K) the starting values (MAML, ARMAML); on
//           success B(1..K) the estimates and B(K+1) the innovation variance.
//           Order: the constant, the MA coefficients, the AR coefficients.
//   K       the number of coefficients: 1 + q + p
//   RES     out: the residual of every period used
//   IER     in/out: non-zero on entry means do nothing; set to 1 on failure
//   Y0      not read;  NMA, NAR  q and p
// The variance divides the sum of squared residuals by n = NFINSM - NINIT + 1
// in MAML, and by n - p in AROLS and ARMAML: no correction for the K
// coefficients, as a conditional sum of squares gives it.
#pragma once

#include <vector>

#include "programs/arma/models.hpp"

namespace kv::arma {

// Work storage of the estimators, sized for MAXCOF coefficients. Nothing in it
// is relied on between calls.
struct EstWork {
  double g[MAXCOF];           // right-hand side
  double A[MAXCOF * MAXCOF];  // cross products, by columns, leading dimension MAXCOF
  double W[MAXCOF];           // inversion work (the Newton search uses it too)
};

// Why an estimation failed, for the caller's console record.
inline constexpr const char* MA_NO_CONVERGENCE = " MA(1) OR MA(2) NO ML CONVERGENCE";
inline constexpr const char* ARMA_NO_CONVERGENCE = " ARMA(1,1) NO ML CONVERGENCE";

using Estimator = void (*)(const double* Y, double* B, int K, int NINIT, int NFINSM, double* RES,
                           int& IER, double Y0, int NMA, int NAR, EstWork& w);

// Least squares on a constant and lags 1..p (p = NAR = K - 1) over
// t = NINIT + p .. NFINSM. Fails (IER = 1, nothing else written) only when the
// cross-product matrix cannot be inverted.
void AROLS(const double* Y, double* B, int K, int NINIT, int NFINSM, double* RES, int& IER,
           double Y0, int NMA, int NAR, EstWork& w);

// Conditional ML of MA(1) and MA(2) (other orders: IER = 1): damping 0.4, converged when every step component is
// below 1e-12 (at most 1400 iterations), failed when the constant reaches 1e20,
// an estimate is not a number or the matrix cannot be inverted. On failure
// B(1..K) keeps the last iterate and B(K+1) is not written.
void MAML(const double* Y, double* B, int K, int NINIT, int NFINSM, double* RES, int& IER,
          double Y0, int NMA, int NAR, EstWork& w);

// Conditional ML of ARMA(1,1) over t = NINIT + 1 .. NFINSM: as MAML, with at
// most 400 iterations, and failed as soon as the AR coefficient B(3) is not
// inside (-1, 1). Other orders are not estimated (IER = 1).
void ARMAML(const double* Y, double* B, int K, int NINIT, int NFINSM, double* RES, int& IER,
            double Y0, int NMA, int NAR, EstWork& w);

// One conditional ML estimation (MA(1), MA(2) or ARMA(1,1)) taken a pass at a
// time, so that a caller can make the passes of several estimations at once.
// A pass over the sample gives the sums g and A of an iteration; the step that
// follows (inversion, update, divergence and convergence tests) is each
// estimation's own. MAML and ARMAML are this loop made by one estimation.
struct MLJob {
  const double* Y = nullptr;  // the series
  double* B = nullptr;        // in: start values; out: estimates, B(K+1) = s2 on convergence
  double* RES = nullptr;      // out: residuals of NINIT + P .. NFINSM
  int NINIT = 1, NFINSM = 1;
  int K = 2, Q = 1, P = 0;
  int iter = 0;  // iterations made
};
// The sums of a pass: g(i) = sum e d(i) and A(i,j) = sum d(i) d(j), i, j < K,
// and the sum of squared residuals, each in increasing t (passes side by side
// leave the last to the step, which needs it only when the job converges).
struct MLSums {
  double g[3];
  double A[3][3];
  double ssr;
};
enum class MLStatus { Running, Converged, Failed };

// The job of estimating model m (MA(1), MA(2) or ARMA(1,1)) on Y from B.
MLJob mlJob(Model m, const double* Y, double* B, int NINIT, int NFINSM, double* RES);
// One pass: the residuals of the current B into RES and the sums.
void mlPass(const MLJob& job, MLSums& sums);
// The passes of up to ML_LANES jobs at once, one job in each lane, all ending
// at the same NFINSM: the same residuals and sums, to the last bit, as mlPass
// of each. A job's series is copied into its lane when it starts there, and
// its residuals are copied out of the lane into RES when it ends, so that a
// pass reads and writes every lane at once.
inline constexpr int ML_LANES = 8;
// The sums of the lanes' latest pass, entry by entry across the lanes, so that
// the step reads them as the pass leaves them: g(1..3), then A(1,1), A(1,2),
// A(1,3), A(2,2), A(2,3), A(3,3).
struct LaneSums {
  alignas(64) double g[3][ML_LANES];
  alignas(64) double A[6][ML_LANES];
};
class MLLanes {
 public:
  // Lanes in the widest vectors the processor has (8, 4 or 2 doubles).
  MLLanes();
  // Vectors of W doubles instead, when the processor has them.
  bool useWidth(int W);
  int width() const { return width_; }
  // Room for series of NOBS periods.
  void allocate(int NOBS);
  // Job `job` starts in lane l.
  void start(int l, const MLJob& job);
  // One pass of the jobs of the lanes (nullptr: an empty lane).
  void pass(const MLJob* const* jobs);
  // The sums of lane l's latest pass (the sum of squared residuals is not
  // made), and sums put in its place.
  MLSums sums(int l) const;
  void setSums(int l, const MLSums& s);
  // The steps after the pass (as mlStep) of the jobs of the lanes into st[l];
  // S = A^-1 g of each into steps[l] when asked (where A could be inverted).
  void step(MLJob* const* jobs, MLStatus* st, EstWork& w, double (*steps)[3] = nullptr) const;
  // The residuals of lane l's latest pass into its job's RES.
  void residualsOut(int l, const MLJob& job) const;

 private:
  int width_ = 2;
  LaneSums sums_ = {};
  std::vector<double> y_, res_;  // by period, then lane
};

// The step after a pass: B := B - 0.4 A^-1 g, then the tests. On convergence
// B(K+1) is set from the sum of squared residuals of the pass.
MLStatus mlStep(MLJob& job, const MLSums& sums, EstWork& w);

// The estimator of each model, and the console record of its failure (none
// for AROLS).
Estimator estimatorOf(Model m);
const char* failureRecordOf(Model m);

}  // namespace kv::arma
