// The state of KORVELAN-GARCH's exam routine, shared by its generation and
// calibration (generation.cpp) and its output (output.cpp).
#pragma once

#include "frame/matrix.hpp"
#include "frame/multistart.hpp"
#include "frame/numols.hpp"
#include "frame/run.hpp"
#include "frame/skeleton.hpp"
#include "programs/garch/garch.hpp"

namespace kv::garch {

// What the forecast step computes at the estimates.
struct Forecast {
  double uncvar = 0;          // the unconditional variance alfa0 / (1 - alfa1 - beta1)
  bool uncvarExists = true;   // false when alfa1 + beta1 >= 1: there is none
  double forec1 = 0;          // OUTPUT forecast for T+1 (HOURS 0.1, DUMMY 1)
  double forec2 = 0;          // ... and for T+2
  double h1 = 0, volat1 = 0;  // h(T+1) and its square root
  double h2 = 0, volat2 = 0;  // h(T+2) and its square root
};

// The likelihood on the table as printed, and the search for its best maximum
// from the starts a student's package uses. Its own arrays: evaluating it
// leaves the exam's series and estimates as they are.
struct PrintedFit {
  PrintedFit(Units& io) : L(io, XP, YP, ESQ, URES, FIT, HT, COEF2, USTOC) {}
  void allocate(int NEXO, int NOBS);
  Matrix XP, YP;                 // the printed table read back: regressors, OUTPUT
  Matrix ESQ, URES, FIT;         // (1, NOBS) the likelihood's series
  Vec<double> HT;                // (NOBS)
  double COEF2[K] = {};
  double USTOC[1] = {};
  Likelihood L;
  MultiStart ms{N, MultiStartOptions{.maxEvaluations = 1500}};
  double XTX[K * K] = {}, W[K] = {};  // least squares on the table
  double key[N] = {};            // the key, polished on the table
};

// The routine's state for the run, made at set-up.
struct Exam : ExamState {
  explicit Exam(Run& r)
      : ExamState(r),
        L(r.io, a.XOBS, a.YSTOC, a.YSSQ, a.URES, a.YDET, HT, a.COEF2.span(), a.USTOC.span()) {}
  double CTARGT[NPAR] = {};  // the round values: b1..b3, alfa0, alfa1, beta1, VOLTRG
  double CGEN[NPAR] = {};    // the generating parameters (the first six are used)
  double CEST[NPAR] = {};    // the current estimates, then volat1 at them
  int VOLTRG = 0;            // the target of volat1, a multiple of 10
  Matrix ZDRAW;              // (2, NOBS): z(t) = ZDRAW(1, t); row 2 takes NORRND's pair
  Vec<double> HT;            // (NOBS) h(t)
  Matrix DYDB;               // (LD, NOBS) the derivatives OLSNUMD keeps
  NumOlsWork ols;            // work of OLSNUMD
  NewtonWork newton;         // work and state of the Newton step
  Likelihood L;              // the likelihood's view of the series, and BCOEF, ALFA0, ALFA, BETA
  Forecast fc;               // the forecast step's values at the estimates
  PrintedFit pf{io};         // the likelihood on the printed table

  double& z(int t) { return ZDRAW(1, t); }
};

// What the key prints for uncvar when alfa1 + beta1 >= 1, in its 9 places.
inline constexpr const char* NOUNCVAR = " infinite";

// Whether alfa0, alfa1, beta1 of THETA lie in the region the estimates are
// sought in: alfa0 > 0, alfa1, beta1 >= 0, alfa1 + beta1 <= 1.
bool admissibleVariance(const double* THETA);

// The table of the sample NINIT..NFINSM as the exam prints it, read back into
// pf.XP and pf.YP. False when a value does not fit its printed field.
bool readPrintedTable(Exam& ex);

// The best maximum of the likelihood on the printed table over the starts a
// package uses (least squares with a spread of alfa1, beta1, and a grid of
// them over the region), within alfa0 > 0,
// alfa1, beta1 >= 0, alfa1 + beta1 <= 1; its -lnL in result().f. None when the
// table's least squares fail.
const MultiStartResult& bestOnTable(Exam& ex);

// True when no start reaches a lower -lnL on the printed table than the key
// CEST does (polished there), by more than rounding noise.
bool keyIsBestOnTable(Exam& ex);

// The student's exam file, the solution block and the progress line. With
// `requireFit`, writes nothing and returns false when a value of the table or
// an answer would not fit its printed field.
bool writeExam(Exam& ex, bool requireFit);

}  // namespace kv::garch
