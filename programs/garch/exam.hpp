// The state of KORVELAN-GARCH's exam routine, shared by its generation and
// calibration (generation.cpp) and its output (output.cpp).
#pragma once

#include "frame/matrix.hpp"
#include "frame/numols.hpp"
#include "frame/run.hpp"
#include "frame/skeleton.hpp"
#include "programs/garch/garch.hpp"

namespace kv::garch {

// What the forecast step computes at the estimates.
struct Forecast {
  double uncvar = 0;          // the unconditional variance alfa0 / (1 - alfa1 - beta1)
  double forec1 = 0;          // OUTPUT forecast for T+1 (HOURS 0.1, DUMMY 1)
  double forec2 = 0;          // ... and for T+2
  double h1 = 0, volat1 = 0;  // h(T+1) and its square root
  double h2 = 0, volat2 = 0;  // h(T+2) and its square root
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

  double& z(int t) { return ZDRAW(1, t); }
};

// The student's exam file, the solution block and the progress line. With
// `requireFit`, writes nothing and returns false when a value of the table or
// an answer would not fit its printed field.
bool writeExam(Exam& ex, bool requireFit);

}  // namespace kv::garch
