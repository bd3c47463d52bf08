// The exam skeleton every exam routine composes: the skeleton's state for a
// run, the data bookkeeping and extension, the disturbance draws and their
// check, the disturbance probe and the size check, the calibration loop, the
// student loop with its two kinds of redo, row rounding, the greedy search on
// single printed values, and the acceptance checks every exam shares.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "frame/function_ref.hpp"
#include "frame/matrix.hpp"
#include "frame/records.hpp"
#include "frame/run.hpp"
#include "frame/solvers.hpp"

namespace kv {

// The skeleton's own state for a run, kept from student to student.
struct Skeleton {
  int ISTUD = 0;                // current student; 0 before the first
  int NINIT0 = 0, NFINSM0 = 0;  // the sample bounds as the driver passed them
  int ISHIFT = 0;               // per-student offset of the sample start
  int NPROVC = 0;               // disturbance batches drawn in this attempt
  int NPROVE = 0;               // calibration passes in this attempt
  Matrix XSAVE;                 // (NEXO, NOBS) the exogenous series as observed
  Vec<int> IEQ;                 // (NSTOC) first equation that holds each disturbance
  int MAXBLK = 0;               // longest stochastic equation
  RecordBuffer ROWBUF;          // the 400-character record rows are rounded through
};

// What the state of every exam routine begins with: the run, its argument list
// and units, and the skeleton's state.
struct ExamState {
  explicit ExamState(Run& r) : run(r), a(r.args), io(r.io) {}
  Run& run;
  ExamArgs& a;
  Units& io;
  Skeleton sk;
};

// ---------------------------------------------------------------------------
// Set-up.

// Reads the class list when students are asked for and sets NSTUD to the
// number of names. `unit` is the unit NAMES.TXT is read on.
void readClassList(Run& run, int unit = 1);

// Copies each exogenous series' observed columns into XSAVE and each endogenous
// series' observed columns into YSTOC and YSUM.
void bookkeeping(Run& run, Skeleton& sk);

// The disturbance probe: finds IEQ and MAXBLK with the program's evaluator, by
// evaluating the model at the first period of residual series 1 with and
// without a perturbed disturbance. A disturbance that enters no equation takes
// the disturbance exit; a data file without residual series 1 inside the data
// period is refused.
void disturbanceProbe(Run& run, Skeleton& sk, Evaluator eval);

// The size check after the probe: the size exit when the longest stochastic
// equation exceeds `maxblkLimit` or NEND + NEXO > 20.
void sizeCheck(Run& run, const Skeleton& sk, int maxblkLimit);

// For the pass on the data as read, which uses the series as they stand:
// refuses (naming the file, the series and the periods) a series that does not
// cover the periods first..last.
void checkSampleCovered(Run& run, int first, int last);

// The data check that depends on the class: with students the series are
// extended, so each must be extendable (checkExtendable); without, the data as
// read are used as they stand, so each must cover the periods first..last.
void checkExtendableOrCovered(Run& run, int first, int last);

// The values of a series as the exam prints them: every observed value must
// fit its printed field (`Fits`), or be exactly what the field prints
// (`PrintsExactly`, for series the exam prints but never rounds). A value that
// is not is refused at set-up, naming the file, the series, the period, the
// value and the field. `field` holds one numeric field, e.g. "(F9.2)".
enum class SeriesKind { Endogenous, Exogenous };
enum class FieldRule { Fits, PrintsExactly };
void checkSeriesField(Run& run, SeriesKind kind, int j, const Layout& field, FieldRule rule);

// The period numbers the exam prints in an integer field of `width` columns:
// every period of the sample NINIPER..NFINPER must fit it (a wider number
// would print as asterisks in every row). One that does not is refused at
// set-up, naming the file, the sample and the field.
void checkPeriodLabels(Run& run, int width);

// The model's constant: exogenous series j must hold 1 in every observed period.
void checkConstantSeries(Run& run, int j);

// Ends the run on a least-squares fit whose cross products cannot be inverted
// (MATINV's code `ierr`): " INVERSION ERROR=" and the code, then one "*ERR*"
// line naming the data file, the student (or the data as read), the fit and
// the likely cause in the data. Regressor j is exogenous series j, x(j, t) its
// value in column t, regressor 1 the constant; the cause named is the first of
// regressors 2..K that holds one value in every sample column t1..t2, or else
// regressors that are combinations of each other. The closing lines are not
// written: the run breaks off in the middle of a student.
[[noreturn]] void regressionInversionStop(Run& run, int ISTUD, int ierr, std::string_view fit,
                                          int K, int t1, int t2, FunctionRef<double(int, int)> x);

// ---------------------------------------------------------------------------
// Data extension.

// Refuses, naming the data file and the series, a series that EXTDATA cannot
// extend soundly: an exogenous series must be observed from the first column
// over at least two columns, an endogenous one over at least one. The refusal
// writes its message and the closing lines and ends the run with an error.
// EXTDATA runs it itself; a program may run it at set-up to refuse early.
void checkExtendable(Run& run);

// Refills every series over all columns 1..NOBS from its observed part: the
// exogenous ones by a reflecting walk, the endogenous ones cyclically.
void EXTDATA(Run& run, const Skeleton& sk);

// ---------------------------------------------------------------------------
// Draws.

// One NORRND batch of NSTOC deviates per sample column NINIT..NFINSM, drawn in
// increasing column order into ZDRAW(1.., t). ZDRAW must have a column for
// every sample period and rows for NSTOC made even (NORRND's count): a smaller
// ZDRAW is a fault of the program and throws std::logic_error.
void drawBatch(Run& run, Matrix& ZDRAW, int NINIT, int NFINSM, int NSTOC);

// The serial-correlation check of the first disturbance at lags 1 and 2:
// passes when |S_L| <= c * sqrt(n) for both lags (lag 2 untested when lag 1
// fails). A NaN sum fails.
bool DRAWCHK(const Matrix& ZDRAW, int NINIT, int NFINSM, double c, double n);

// ---------------------------------------------------------------------------
// Calibration.

// What one calibration pass found.
enum class Pass {
  Converged,  // the estimates meet the targets
  NotYet,     // another pass
  Failed,     // the attempt cannot go on (the program has written why); redo
};

enum class Calibration { Converged, LimitReached, Failed };

// The calibration loop: NPROVE := 0, then passes until one converges or fails,
// NPROVE counting them. NPROVE exceeding MAXPRV (tested before each pass) gives
// LimitReached: every program sets MAXPRV, its own or a safety figure, so a
// data set that never converges is redone instead of hanging the run.
Calibration calibrate(Skeleton& sk, int MAXPRV, FunctionRef<Pass()> pass);

// The calibration's test in the units of the data. An estimate meets its
// target when its miss, carried into the units of the generated series, is
// within `rel` times the size of that series: a coefficient's miss times
// `unit`, the size of the regressor it multiplies; the miss of a standard
// deviation (unit 1) as it is. Sizes are largest magnitudes over the sample.
// The same data in other units then converge in the same passes, and no
// test asks for less than the rounding noise of sums over data of that size,
// as a fixed tolerance (1e-12 on a variance of thousands) does. A NaN never
// meets its target.
bool meetsTarget(double estimate, double target, double unit, double size, double rel);

// The relative tolerances of the calibrations: a coefficient's miss in the
// units of the data, and a standard deviation's. Each lies some twenty times
// above the rounding noise such estimates show on data of any scale (about
// 5e-13 and 3e-15 of the data's size), and far below what rounding a table to
// its printed decimals moves.
inline constexpr double COEFREL = 1e-11;
inline constexpr double SDREL = 1e-13;

// The size of row `row` of a series matrix over the columns from..to: the
// largest magnitude, 0 over no column.
double seriesSize(const Matrix& m, int row, int from, int to);

// ---------------------------------------------------------------------------
// The student loop.

// How an attempt ended.
enum class Attempt {
  Accepted,              // the student's exam is written out
  Redo,                  // redo the student; the extension runs again where it runs
  RedoWithoutExtension,  // redo the student without running the extension first
};

// How a failed attempt continues.
enum class RedoEntry {
  Resume,   // same student, sample bounds as the failed attempt left them
  Restart,  // the student is counted back and the loop head restores the bounds
};

enum class ExtendWhen {
  FirstStudent,  // when ISTUD <= 1: the first student and every redo of it
  EveryAttempt,  // at every attempt of every student
};

struct StudentLoopSettings {
  RedoEntry redo = RedoEntry::Resume;
  ExtendWhen extendWhen = ExtendWhen::FirstStudent;
  // After this many failed attempts of one student the run ends with a message
  // naming the limit and `advice` (what to change in the data): a data file
  // that keeps failing would otherwise redo one student for ever.
  int maxAttempts = 0;
  std::string_view advice;
};

// The student loop: for ISTUD = 1..NSTUD, restores the sample bounds, runs the
// extension (`extend`, or EXTDATA) when the settings say so, and runs
// `attempt`. After the last student: closing lines and a normal stop.
[[noreturn]] void studentLoop(Run& run, Skeleton& sk, const StudentLoopSettings& settings,
                              FunctionRef<Attempt()> attempt);
[[noreturn]] void studentLoop(Run& run, Skeleton& sk, const StudentLoopSettings& settings,
                              FunctionRef<Attempt()> attempt, FunctionRef<void()> extend);

// The end of set-up: keeps the sample bounds as the driver passed them
// (NINIT0, NFINSM0), runs `plainPass`, which ends the run, when there are no
// students, and otherwise the student loop from the first student.
[[noreturn]] void runStudents(Run& run, Skeleton& sk, const StudentLoopSettings& settings,
                              FunctionRef<void()> plainPass, FunctionRef<Attempt()> attempt);
[[noreturn]] void runStudents(Run& run, Skeleton& sk, const StudentLoopSettings& settings,
                              FunctionRef<void()> plainPass, FunctionRef<Attempt()> attempt,
                              FunctionRef<void()> extend);

// ---------------------------------------------------------------------------
// Rounding and search.

// Rounds one sample row through the printed layout: writes the label, the
// dependent value and the regressors into the record buffer and reads them
// back into `into` (dependent first, then the regressors), so every value is
// exactly what the printed table shows. Returns 0, or the position of the first
// value that does not fit its printed field (1 the dependent value, 2.. the
// regressors), in which case `into` is not changed.
int ROUNDROW(RecordBuffer& buffer, const Layout& layout, int label, double dependent,
             std::span<const double> regressors, std::span<double> into);

// What the greedy search works on: the program's rounded sample and its fit.
class SearchProblem {
 public:
  virtual ~SearchProblem() = default;
  // The searchable values of a row, in the program's column order.
  virtual int columns() const = 0;
  virtual double& value(int t, int column) = 0;
  // After value(t, column) moved: recompute what follows it (the dependent
  // value, where a regressor moved) and round row t through the printed layout.
  virtual void settle(int t, int column) = 0;
  // Estimation on the whole rounded sample and the distance to the round values.
  virtual double trial() = 0;
  // What else a kept move changes.
  virtual void kept(int t, int column) = 0;
  // Called when the search of value(t, column) begins and after each kept
  // move: the row as it stands is the best so far.
  virtual void remember(int /*t*/, int /*column*/) {}
  // A trial did not improve: put row t back to the best state, whose searched
  // value is `best`. By default the value is set and the row settled again.
  virtual void restore(int t, int column, double best) {
    value(t, column) = best;
    settle(t, column);
  }
  // The console line after each pass.
  virtual void passMessage(int IGIRI, double DB) = 0;
};

// Moves single values by first step, then doubling steps, down and then up,
// keeping each move that strictly lowers DB, over `passes` passes of rows
// NINIT..NFINSM.
void GRDSRCH(SearchProblem& problem, int passes, int NINIT, int NFINSM, double firstStep,
             double& DB);

// ---------------------------------------------------------------------------
// Acceptance.

// One value the solution block prints as a round number, the estimate the
// printed data give for it, and the Fw.d field the block prints it in.
struct KeyValue {
  double round;
  double estimate;
  int w, d;
};

// True when every round value the key prints reads, at the key's printed
// precision, exactly as the estimate the printed data give: the student's
// package then finds the figure the key shows. A NaN estimate never matches.
bool keyMatchesTable(std::initializer_list<KeyValue> values);

// A floor of the generated data: while x < floor, x := x + step (the values as
// raised step by step). A value more than `maxRaises` steps below the floor
// comes from data out of scale: it is left as it is and false is returned, so
// no data file can make the loop run for hours. A NaN also returns false.
bool raiseToFloor(double& x, double floor, double step, int maxRaises);

}  // namespace kv
