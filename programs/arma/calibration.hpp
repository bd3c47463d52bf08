// The Newton search that calibrates the generating parameters of one
// KORVELAN-ARMA series: with the shocks fixed, find the constant, the
// coefficients and the innovation variance (and, for series 1, the last shock)
// whose generated series gives estimates equal to the targets. The Jacobian of
// the map from generating parameters to estimates is built by forward
// differences and used for one damped step, then built again.
#pragma once

#include "programs/arma/estimators.hpp"
#include "programs/arma/generators.hpp"
#include "programs/arma/models.hpp"
#include "programs/arma/statistics.hpp"

namespace kv::arma {

// What the search works on, owned by the exam.
struct SeriesRows {
  double* U;  // the batch of shocks; U(NFINSM) is the last shock, an unknown of series 1
  double* y;  // the generated series
  double* e;  // the residuals of the drawn model's estimator
};

// The search of one attempt. Entries 1..K+1 of CTARGT, CGEN, CUR, CEST and BASE
// follow the parameter vector (constant, coefficients, s2); entry K+2 is the
// one-step forecast in CTARGT, CEST and BASE, and the last shock in CGEN and
// CUR.
struct NewtonSearch {
  Model model = Model::MA1;
  int K = 2, NMA = 1, NAR = 0;
  int NUNK = 4;          // unknowns and targeted estimates: K+2 (series 1), K+1 (series 2)
  double tolerance = 0;  // on the sum of the absolute misses
  double factor = 0;     // the step factor
  double CTARGT[MAXCOF] = {}, CGEN[MAXCOF] = {}, CUR[MAXCOF] = {}, CEST[MAXCOF] = {},
         BASE[MAXCOF] = {};
  double DDDPG[MAXCOF * MAXCOF] = {};  // by columns, leading dimension MAXCOF
  double Y0 = 0;                       // the level before the sample, for the generator
  Implied implied;                     // the statistics of the latest evaluation
  int IER = 0;                         // the flag the generator and the estimator share
  int NINIT0 = 0, ISHIFT = 0;          // the sample start moves to NINIT0 + ISHIFT after an update
};

// How an evaluation or an iteration ended.
enum class SearchStep {
  Converged,          // the base point met the tolerance: its series is the one kept
  NotYet,             // a step was taken
  GeneratorRejected,  // the parameters were rejected or a value went beyond GENBIG
  EstimatorFailed,    // the estimator's own record goes first
  InversionFailed,    // "INVERSION ERROR OF DDDPG" goes first
  IterateTooLarge,    // an unknown went beyond GENBIG
};

// One generation and estimation at CGEN, then the implied statistics;
// Y0 := the implied mean and CEST(K+2) := the one-step forecast.
SearchStep evaluate(NewtonSearch& s, const SeriesRows& rows, int NINIT, int NFINSM, EstWork& w);

// One iteration: the base point at CUR, the convergence test, the Jacobian, and
// the damped Newton step; then NINIT := NINIT0 + ISHIFT. When the base point
// converges, the rows hold its series, residuals and estimates (BASE = CEST)
// and s.implied its statistics.
SearchStep iterate(NewtonSearch& s, const SeriesRows& rows, int& NINIT, int NFINSM, EstWork& w);

}  // namespace kv::arma
