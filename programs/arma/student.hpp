// The work of one KORVELAN-ARMA student: a batch of shocks that passes its
// test, then series 1 and series 2, each from a model drawn at random and
// calibrated by the Newton search until its estimates meet the targets, and
// kept only when its correlations identify the model, its residuals look
// uncorrelated and no other model has a lower BIC.
//
// The printed series is the one whose estimates met the targets (the base
// point where the search converged), rounded to the 13 printed decimals;
// every statistic of the solution block is computed on that printed series,
// and its estimates must print as the key does.
#pragma once

#include <span>
#include <vector>

#include "frame/records.hpp"
#include "programs/arma/calibration.hpp"
#include "programs/arma/draws.hpp"
#include "programs/arma/estimators.hpp"
#include "programs/arma/models.hpp"
#include "programs/arma/optimum.hpp"
#include "programs/arma/statistics.hpp"

namespace kv::arma {

inline constexpr int MAXPRC = 100;   // batches of a batch cycle
inline constexpr int MAXATT = 100;   // attempts of a series on one batch
// Series attempts of one student, over all its batches and redos. A series
// that uses up its attempts on a batch draws a new batch and builds series 1
// again; a sample on which series are hardly ever accepted would otherwise
// keep one student going for hours. Typical students need tens of attempts.
inline constexpr long MAXSTUDATT = 20000;

// What an accepted series prints: its block and its progress line.
struct AcceptedSeries {
  Model model = Model::MA1;
  double BASE[MAXCOF] = {};  // b1, b2, (b3), sigma2: the estimates where the search converged
  Implied implied;           // of the printed series
  SampleMoments sample;      // of the printed series
  int NINIT = 0;             // the sample start it was estimated on
  int NPROVC = 0, NPROVE = 0;
};

// The random stream and the console records of a student's work; the exam
// routine supplies them.
class StudentEvents : public SearchRecords {
 public:
  // NORRND: Z(1..n) standard normal deviates (an even count is written).
  virtual void normals(int& ISEED, std::span<double> Z, int n) = 0;
  // "NO GOOD RANDOM NUMBERS"
  virtual void noGoodRandomNumbers() = 0;
};

// The console records of an attempt, kept until the attempts before it have
// ended: then they are written, or dropped with the attempt.
class HeldRecords final : public SearchRecords {
 public:
  void estimatorRecord(const char* text) override { add(nullptr, text); }
  void modelRecord(const char* MODNAM, const char* text) override { add(MODNAM, text); }
  void writeTo(SearchRecords& out) const;
  void clear() { count_ = 0; }

 private:
  void add(const char* MODNAM, const char* text);
  // An attempt writes at most three records (an estimator's, the inversion
  // error, the end of the search).
  struct Held {
    const char* MODNAM;  // nullptr: an estimator's record
    const char* text;
  } held_[4] = {};
  int count_ = 0;
};

// The attempts of a series run several at once on one batch: each attempt's
// model and parameters are drawn in turn from the random stream, its search
// runs on rows of its own, and the estimations of all searches are made side
// by side. The attempts end in their own order but are taken in the order they
// were drawn: at the first accepted one the later ones are dropped and the
// random stream goes back to where that attempt's draws ended, so the run is
// the one the attempts make one after another.
inline constexpr int ATTEMPT_LANES = ML_LANES;

// What the taking of an attempt needs of it.
struct AttemptEnd {
  int NATT = 0;             // the attempt's number in the series
  long studentAttempts = 0;  // the student's count of attempts with this one
  int ISEEDafter = 0;       // the random stream after the attempt's draws
  int NINIT = 0, NPROVE = 0, ISHIFT = 0;
  HeldRecords records;
};

struct AttemptLane {
  enum State { Free, Ready, Estimating, Accepted };
  State state = Free;
  AttemptEnd end;  // NINIT and NPROVE are the search's own
  // Rows by period column: the batch (its last shock is the search's), the
  // series and residuals of the search, the residuals of the auxiliary fits.
  std::vector<double> U, y, e, aux;
  NewtonSearch search;
  EstWork est;
  TestWork tests;
  SearchRun run;
  AcceptedSeries result;
  double B[MAXCOF + 1] = {};  // an accepted attempt's estimates on the printed series
};

// The rows and work storage of the student's work, allocated at set-up.
struct StudentWork {
  // Rows by period column.
  double* U = nullptr;      // the batch of shocks, Uroom doubles
  int Uroom = 0;
  double* YSER[2] = {};     // the accepted (printed) series 1 and 2

  int NINIT0 = 0, NFINSM = 0;
  int NINIT = 0;  // the current sample start: moves to NINIT0 + ISHIFT at the first update
  int ISTUD = 0;
  int NPROVC = 0, NATT = 0, NPROVE = 0;
  long studentAttempts = 0;  // series attempts of the current student, towards MAXSTUDATT

  NewtonSearch search;  // ISHIFT of the latest attempt
  RecordBuffer buffer;  // the printed series is rounded through it
  AcceptedSeries accepted[2];
  AttemptLane lanes[ATTEMPT_LANES];
  int lanesInUse = ATTEMPT_LANES;  // 1: the attempts one after another
  MLLanes mlLanes;  // lane l makes the estimations of lanes[l]
  OptimumWork optimum;  // the last test of a series, one series at a time
  // Attempts that were not accepted and wait for the attempts before them to
  // end, by their number (attempts run ahead by up to MAXATT).
  std::vector<AttemptEnd> ended;

  // The rows of every attempt lane (U with room for Uroom values, the others
  // for NOBS) and the store of ended attempts.
  void allocateLanes(int NOBS);
};

enum class StudentEnd {
  Accepted,  // accepted[0..1] and YSER hold what is printed
  Redo,      // "NO GOOD RANDOM NUMBERS": the student is redone from the loop head
  GaveUp,    // MAXSTUDATT series attempts without two accepted series
};

// Builds both series of student ISTUD from the current NINIT (the loop head
// has restored it). The caller zeroes studentAttempts when a student starts.
StudentEnd buildStudent(StudentWork& w, int& ISEED, StudentEvents& ev);

// x as the exam file prints it (F21.13), read back.
double printed(RecordBuffer& buffer, double x);

// The key's console record when the printed series does not give the key.
inline constexpr const char* KEY_MISSED =
    "Estimates of the printed series do not give the key. Reject also this";
// ... or when an answer would not fit its field of the solution block.
inline constexpr const char* ANSWER_TOO_WIDE =
    "An answer does not fit its field of the key. Reject also this";

}  // namespace kv::arma
