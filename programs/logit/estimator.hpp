// The logit maximum-likelihood estimator: damped scoring (Newton on the
// expected information) with step 0.8 * H^-1 g, the derivatives of the index
// taken by forward differences through the model evaluator.
#pragma once

#include <span>

#include "frame/matrix.hpp"
#include "frame/solvers.hpp"

namespace kv {
class Units;
}

namespace kv::logit {

// The sample the estimator fits: views into the exam's data, all column-major
// with indices from 1.
struct LogitSample {
  int NINIT = 0, NFINSM = 0;  // first and last column of the sample
  int NEND = 0, NOBS = 0, NEXO = 0, NSTOC = 0, NCOEF = 0;
  const double* XOBS = nullptr;   // (NEXO, NOBS) regressors
  const double* USTOC = nullptr;  // (NSTOC) disturbances of the evaluator (0 here)
  const double* YSTOC = nullptr;  // (NEND, NOBS) row 1: the outcome, 0 or 1
  Evaluator eval;                 // the model's index, one period at a time
};

// How the coefficients fall into blocks, one block per stochastic equation.
// Coefficient L of block j is coefficient o(j) + L, o(j) the sizes of blocks
// 1..j-1 added up. Only the first NSTOC entries of IBLK and IEQ are read.
struct LogitBlocks {
  std::span<const int> IBLK;  // block sizes
  std::span<const int> IEQ;   // row of the index in which each block's disturbance appears
  int MAXBLK = 0;             // coefficients perturbed per block: the largest size
};

// Work space and results of the estimator, allocated once at set-up.
struct LogitWork {
  void resize(int NEND, int NOBS, int NSTOC, int NCOEF, int MAXBLK);

  Matrix V;            // (NCOEF, NCOEF) information matrix, then its block inverse
  Vec<double> G;       // (NCOEF) gradient of the log-likelihood
  Matrix YMAX, YMIN;   // (NEND, NOBS) row 1: fitted index z(t) and probability p(t)
  Vec<double> COEF2;   // (NCOEF) the coefficient copy the evaluator reads
  Vec<double> YPREV;   // (NEND) index at perturbed coefficients
  Vec<double> VENDB;   // (NSTOC) saved value of the coefficient perturbed in each block
  Vec<double> d;       // (NCOEF) derivatives of the index for the current period
  Vec<double> W, WV;   // (MAXBLK^2), (MAXBLK): the block inversion's work
  int iterations = 0;  // iterations of the last call
};

inline constexpr int LOGITML_MAXIT = 100;     // iteration limit
inline constexpr double LOGITML_STOP = 1e-15;  // stop when g'g is no larger
inline constexpr double LOGITML_DAMP = 0.8;    // share of the Newton step taken

// Estimates the coefficients B (starting values in, estimates out) on `s`.
// Returns 0 on convergence, 1 on failure: a singular information block (its
// message goes to the console of `io`, the block is zero, B as the iteration began), 100
// iterations without convergence, or a gradient that is not a number. After
// convergence V, G, YMAX and YMIN belong to the coefficients with which the
// last iteration began, one step before B.
int LOGITML(Units& io, const LogitSample& s, const LogitBlocks& blocks, std::span<double> B,
            LogitWork& w);

// p = e^z / (e^z + 1), the probability of a logit index.
double logitProb(double z);

}  // namespace kv::logit
