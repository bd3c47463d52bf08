// The exam skeleton every exam routine composes: the shared state of a run, the
// data bookkeeping and extension, the disturbance draws and their check, the
// disturbance probe, the calibration loop, the student loop with its two kinds
// of redo, row rounding and the greedy search on single printed values.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "frame/driver.hpp"
#include "frame/matrix.hpp"
#include "frame/records.hpp"
#include "frame/solvers.hpp"

namespace kv {

// The skeleton's own state for a run, kept from student to student.
struct Skeleton {
  int ISTUD = 0;              // current student; 0 before the first
  int NINIT0 = 0, NFINSM0 = 0;  // the sample bounds as the driver passed them
  int ISHIFT = 0;             // per-student offset of the sample start
  int NPROVC = 0;             // disturbance batches drawn in this attempt
  int NPROVE = 0;             // calibration passes in this attempt
  Matrix XSAVE;               // (NEXO, NOBS) the exogenous series as observed
  Vec<int> IEQ;               // (NSTOC) first equation that holds each disturbance
  int MAXBLK = 0;             // longest stochastic equation
};

// Set-up step 4: reads the class list when students are asked for and sets
// NSTUD to the number of names. `unit` is the unit NAMES.TXT is read on.
void readClassList(ExamArgs& a, int unit = 1);

// Set-up step 7: copies each exogenous series' observed columns into XSAVE and
// each endogenous series' observed columns into YSTOC and YSUM.
void bookkeeping(ExamArgs& a, Skeleton& sk);

// Refuses, naming the data file and the series, a series that EXTDATA cannot
// extend soundly: an exogenous series must be observed from the first column
// over at least two columns, an endogenous one over at least one. The refusal
// writes its message and the closing lines and ends the run with an error.
void checkExtendable(const ExamArgs& a);

// Refills every series over all columns 1..NOBS from its observed part: the
// exogenous ones by a reflecting walk, the endogenous ones cyclically.
void EXTDATA(ExamArgs& a, const Skeleton& sk);

// One NORRND batch of NSTOC deviates per sample column NINIT..NFINSM, drawn in
// increasing column order into ZDRAW(1.., t). ZDRAW needs room for NSTOC made
// even.
void drawBatch(int& ISEED, Matrix& ZDRAW, int NINIT, int NFINSM, int NSTOC);

// The serial-correlation check of the first disturbance at lags 1 and 2:
// passes when |S_L| <= c * sqrt(n) for both lags (lag 2 untested when lag 1
// fails).
bool DRAWCHK(const Matrix& ZDRAW, int NINIT, int NFINSM, double c, int n);

// The disturbance probe and the size check: finds IEQ and MAXBLK with the
// program's evaluator; takes the disturbance exit or the size exit on failure.
// A data file without residual series 1 inside the data period is refused.
void disturbanceProbe(ExamArgs& a, Skeleton& sk, Evaluator eval, int maxblkLimit);

// The calibration loop: runs `pass` (which returns true once converged) with
// NPROVE counting the passes. Returns false when MAXPRV passes did not converge.
// A program without a limit of its own (MAXPRV = 0) still gives up after
// `safetyLimit` passes, so a data set that never converges is redone instead of
// hanging the run.
bool calibrate(Skeleton& sk, int MAXPRV, const std::function<bool()>& pass,
               int safetyLimit = 1000);

// How a failed attempt continues.
enum class RedoEntry {
  Resume,   // same student, sample bounds as the failed attempt left them
  Restart,  // the student is counted back and the loop head restores the bounds
};

struct StudentLoopSettings {
  RedoEntry redo = RedoEntry::Resume;
  bool extendEveryStudent = false;  // EXTDATA on every attempt, not only for student 1
  // After this many failed attempts of one student (resumed or restarted) the
  // run ends with a message: a data file that keeps failing would otherwise
  // redo one student for ever.
  int maxAttempts = 1000;
};

// The student loop: for ISTUD = 1..NSTUD, restores the sample bounds, extends
// the data (first student, or every one), and runs `attempt`, which returns
// true when the student was accepted and written out, false for a redo. After
// the last student: closing lines and a normal stop.
[[noreturn]] void studentLoop(ExamArgs& a, Skeleton& sk, const StudentLoopSettings& settings,
                              const std::function<bool()>& attempt);

// Rounds one sample row through the printed layout: writes the label, the
// dependent value and the regressors into the 400-character record and reads
// them back into `into` (dependent first, then the regressors), so every value
// is exactly what the printed table shows.
void ROUNDROW(const Layout& layout, int label, double dependent,
              std::span<const double> regressors, std::span<double> into);

// What the greedy search works on: the program's rounded sample and its fit.
class SearchProblem {
 public:
  virtual ~SearchProblem() = default;
  // The searchable values of a row, in the program's column order.
  virtual int columns() const = 0;
  virtual double& value(int t, int column) = 0;
  // After value(t, column) changed: recompute what follows it (the dependent
  // value, where a regressor moved) and round row t through the printed layout.
  virtual void settle(int t, int column) = 0;
  // Estimation on the whole rounded sample and the distance to the round values.
  virtual double trial() = 0;
  // What else a kept move changes.
  virtual void kept(int t, int column) = 0;
  // The console line after each pass.
  virtual void passMessage(int IGIRI, double DB) = 0;
};

// Moves single values by first step, then doubling steps, down and then up,
// keeping each move that strictly lowers DB, over `passes` passes of rows
// NINIT..NFINSM.
void GRDSRCH(SearchProblem& problem, int passes, int NINIT, int NFINSM, double firstStep,
             double& DB);

}  // namespace kv
