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
  MLJob job;                           // the estimation the search waits for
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

inline constexpr int MAXPRV = 40;  // Newton iterations of an attempt

// The console records of a search (and of the tests after it): the records of
// an estimator (" MA(1) OR MA(2) NO ML CONVERGENCE", ...) and list-directed
// records of MODNAM and a text.
class SearchRecords {
 public:
  virtual ~SearchRecords() = default;
  virtual void estimatorRecord(const char* text) = 0;
  virtual void modelRecord(const char* MODNAM, const char* text) = 0;
};

// The Newton search of one attempt, up to MAXPRV iterations, as a routine that
// stops at every conditional ML estimation it needs (MA(1), MA(2), ARMA(1,1)):
// the estimation waits in `job` of the search, and whoever made it (alone, or
// side by side with the estimations of other searches) sets IER of the search
// to 1 when it failed and resumes the routine. Least squares (AR(1), AR(2)) is
// made at once. Ends converged (the rows hold the base point's series,
// residuals and estimates, BASE = CEST) or failed, its records written.
class SearchRun {
 public:
  struct promise_type;
  SearchRun() = default;
  SearchRun(SearchRun&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  SearchRun& operator=(SearchRun&& o) noexcept;
  ~SearchRun();
  // Runs the search on; true while it waits for the estimation in its job.
  bool proceed();
  bool converged() const;

 private:
  explicit SearchRun(void* h) : h_(h) {}
  void* h_ = nullptr;  // the routine's handle
};

// NPROVE counts the iterations; NINIT moves to NINIT0 + ISHIFT with every update.
SearchRun runSearch(NewtonSearch& s, SeriesRows rows, int& NINIT, int NFINSM, int& NPROVE,
                    EstWork& w, SearchRecords& rec);

}  // namespace kv::arma
