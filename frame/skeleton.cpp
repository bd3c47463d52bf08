/*
 * Drives one run of a student-by-student simulation over the data held in `run.args`, with
 * `Skeleton` holding what the steps hand on to each other. bookkeeping saves the observed series
 * (XSAVE, YSUM) that EXTDATA later rebuilds the data period from. disturbanceProbe finds the
 * equation of each disturbance and MAXBLK, which sizeCheck then tests. The check functions end the
 * run with a message naming the data file, series and period on any failure. runStudents saves
 * NINIT and NFINSM, which studentLoop restores before each student's attempts, capped by an
 * attempt limit.
 */
#include "frame/skeleton.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "frame/examfiles.hpp"
#include "frame/records_internal.hpp"
#include "frame/names.hpp"
#include "frame/random.hpp"

namespace kv {

namespace {

// Blank or all-space names read "(no name)", so a message never shows an empty series name.
std::string trimmedName(const std::string& s) {
  const std::string t = trimmed(s);
  return t.empty() ? std::string("(no name)") : t;
}

}  // namespace

// With NSTUD zero no class list is read and run.names keeps what it held.
void readClassList(Run& run, int unit) {
  if (run.args.NSTUD != 0) RDNAMES(run.io, run.names, unit, run.args.NSTUD);
}

// Copies only each series' observed periods: exogenous values into XSAVE, endogenous ones into
// both YSTOC and YSUM. YSUM is what EXTDATA later reads, because EXTDATA overwrites YOBS.
void bookkeeping(Run& run, Skeleton& sk) {
  ExamArgs& a = run.args;
  sk.XSAVE.resize(a.NEXO, a.NOBS);
  for (int j = 1; j <= a.NEXO; ++j) {
    // Period numbers become columns from 1: with NFIRST 1950 and IX1 1952, the copy starts at
    // column 3.
    const int first = a.IX1(j) - a.NFIRST + 1, last = a.IX2(j) - a.NFIRST + 1;
    for (int t = first; t <= last; ++t) sk.XSAVE(j, t) = a.XOBS(j, t);
  }
  for (int i = 1; i <= a.NEND; ++i) {
    const int first = a.IY1(i) - a.NFIRST + 1, last = a.IY2(i) - a.NFIRST + 1;
    for (int t = first; t <= last; ++t) {
      a.YSTOC(i, t) = a.YOBS(i, t);
      a.YSUM(i, t) = a.YOBS(i, t);
    }
  }
}

// Evaluates the model once at period t0 as it stands into VENDA. Then, one disturbance at a time,
// it sets USTOC(j) to 2*URES(j,t0)+1, evaluates into YPREV and sets USTOC(j) back to 0. IEQ(j)
// becomes the first equation whose value changed. MAXBLK ends as the largest IBLK. sizeCheck
// relies on it, so this must run first.
void disturbanceProbe(Run& run, Skeleton& sk, Evaluator eval) {
  ExamArgs& a = run.args;
  // The probe evaluates the model at the first period of residual series 1,
  // which must therefore have been read and lie in the data period.
  const int t0 = a.NSTOC >= 1 ? a.IU1(1) - a.NFIRST + 1 : 0;
  // t0 is set to 0 when there is no series 1, so IU1(1) is never read then. The test rejects an
  // empty range and a t0 outside 1..NOBS.
  if (a.NSTOC < 1 || a.IU2(1) < a.IU1(1) || t0 < 1 || t0 > a.NOBS)
    dimensionExit(run.io, "*ERR* " + a.dataFile +
                              ": the model has no residual series 1 within the data period " +
                              periods(a.NFIRST, a.NLAST) +
                              " to find the equation of each disturbance");
  int ierr = 0;
  eval(a.YOBS.col(t0), a.XOBS.data(), a.NEXO, a.NOBS, t0, a.YOBS.data(), a.NEND,
       a.USTOC.data(), a.COEF2.data(), a.VENDA.data(), ierr, a.NSTOC, a.NCOEF);
  sk.MAXBLK = 0;
  sk.IEQ.resize(a.NSTOC);
  for (int j = 1; j <= a.NSTOC; ++j) {
    if (a.IBLK(j) > sk.MAXBLK) sk.MAXBLK = a.IBLK(j);
    // The test is exact (!=), so any change at all in an equation's value, however small, counts
    // as the disturbance entering it.
    a.USTOC(j) = 2 * a.URES(j, t0) + 1;
    eval(a.YOBS.col(t0), a.XOBS.data(), a.NEXO, a.NOBS, t0, a.YOBS.data(), a.NEND,
         a.USTOC.data(), a.COEF2.data(), a.YPREV.data(), ierr, a.NSTOC, a.NCOEF);
    a.USTOC(j) = 0;
    sk.IEQ(j) = 0;
    for (int i = 1; i <= a.NEND && sk.IEQ(j) == 0; ++i)
      if (a.YPREV(i) != a.VENDA(i)) sk.IEQ(j) = i;
    // A disturbance that moves no equation ends the run through disturbanceExit, which is given
    // the disturbance's number j.
    if (sk.IEQ(j) == 0)
      disturbanceExit(run.io, j,
                      "*ERR* " + a.dataFile + ": residual series " + std::to_string(j) + " of " +
                          std::to_string(a.NSTOC) +
                          " enters no equation of this exam's model (perturbed at period " +
                          std::to_string(a.IU1(1)) + ")");
  }
}

void sizeCheck(Run& run, const Skeleton& sk, int maxblkLimit) {
  const ExamArgs& a = run.args;
  if (sk.MAXBLK > maxblkLimit)
    sizeExit(run.io, "*ERR* " + a.dataFile + ": largest coefficient block = " +
                         std::to_string(sk.MAXBLK) + ", at most " + std::to_string(maxblkLimit));
  // The endogenous and exogenous series together may number at most 20, whatever the block limit.
  if (a.NEND + a.NEXO > 20)
    sizeExit(run.io, "*ERR* " + a.dataFile + ": NEND + NEXO = " + std::to_string(a.NEND + a.NEXO) +
                         ", at most 20");
}

// In period numbers, each series must start at or before `first` and end at or after `last`. The
// first series that falls short ends the run.
void checkSampleCovered(Run& run, int first, int last) {
  const ExamArgs& a = run.args;
  auto covers = [&](int p1, int p2, const std::string& name) {
    if (p1 > first || p2 < last)
      dimensionExit(run.io, "*ERR* " + a.dataFile + ": series " + trimmedName(name) +
                                " covers periods " + periods(p1, p2) + ", not the sample " +
                                periods(first, last));
  };
  for (int i = 1; i <= a.NEND; ++i) covers(a.IY1(i), a.IY2(i), a.ENDNAM(i));
  for (int j = 1; j <= a.NEXO; ++j) covers(a.IX1(j), a.IX2(j), a.EXONAM(j));
}

// With students the data are extended by EXTDATA, so the series need the form it requires rather
// than full cover of the sample.
void checkExtendableOrCovered(Run& run, int first, int last) {
  if (run.args.NSTUD >= 1)
    checkExtendable(run);
  else
    checkSampleCovered(run, first, last);
}

namespace {

// Nine significant digits: 0.1 shows as "0.1", and 1234567891 shows as "1.23456789e+09".
std::string valueText(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

}  // namespace

// Checks every observed period of series j in turn. Under Fits the value must not overflow
// `field`. Under PrintsExactly, printsExactly must accept the value under `field`. The first
// failing period ends the run.
void checkSeriesField(Run& run, SeriesKind kind, int j, const Layout& field, FieldRule rule) {
  const ExamArgs& a = run.args;
  const bool endo = kind == SeriesKind::Endogenous;
  const Matrix& m = endo ? a.YOBS : a.XOBS;
  const int p1 = endo ? a.IY1(j) : a.IX1(j), p2 = endo ? a.IY2(j) : a.IX2(j);
  const std::string& name = endo ? a.ENDNAM(j) : a.EXONAM(j);
  for (int p = p1; p <= p2; ++p) {
    const double x = m(j, p - a.NFIRST + 1);
    const std::string where = "*ERR* " + a.dataFile + ": series " + trimmedName(name) +
                              ", period " + std::to_string(p) + ": the value " + valueText(x);
    if (rule == FieldRule::Fits && firstOverflow(field, {x}) != 0)
      dimensionExit(run.io, where + " does not fit the printed table " + std::string(field.text()));
    if (rule == FieldRule::PrintsExactly && !printsExactly(x, field))
      dimensionExit(run.io, where + " is printed under " + std::string(field.text()) +
                                " as it stands and must already have its digits");
  }
}

// top is 10^width. A minus sign takes a column, so for width 4 the labels must lie in -999..9999.
// The last period is summed in long long so that NFIRST + NFINSM - 1 cannot overflow int.
void checkPeriodLabels(Run& run, int width) {
  const ExamArgs& a = run.args;
  long long top = 1;
  for (int k = 0; k < width; ++k) top *= 10;
  const long long highest = top - 1, lowest = -(top / 10 - 1);
  const long long first = a.NINIPER, last = static_cast<long long>(a.NFIRST) + a.NFINSM - 1;
  if (first < lowest || last > highest)
    dimensionExit(run.io, "*ERR* " + a.dataFile + ": the sample " +
                              periods(a.NINIPER, static_cast<int>(last)) +
                              " has period numbers the exam prints in " + std::to_string(width) +
                              " columns (I" + std::to_string(width) + "); they must lie in " +
                              std::to_string(lowest) + ".." + std::to_string(highest));
}

// The comparison is exact: a constant read as 0.9999999 fails.
void checkConstantSeries(Run& run, int j) {
  const ExamArgs& a = run.args;
  for (int p = a.IX1(j); p <= a.IX2(j); ++p) {
    const double x = a.XOBS(j, p - a.NFIRST + 1);
    if (x != 1)
      dimensionExit(run.io, "*ERR* " + a.dataFile + ": series " + trimmedName(a.EXONAM(j)) +
                                ", period " + std::to_string(p) + ": the constant is " +
                                valueText(x) + "; it must be 1 in every period");
  }
}

// Looks for a cause to report. The first regressor from column 2 up to min(K, NEXO) that holds one
// value over columns t1..t2 is named; column 1 is not tested. Without such a regressor, all
// regressors up to min(K, NEXO) are reported as combinations of each other. Columns map to periods
// as NFIRST + t - 1.
void regressionInversionStop(Run& run, int ISTUD, int ierr, std::string_view fit, int K, int t1,
                             int t2, FunctionRef<double(int, int)> x) {
  const ExamArgs& a = run.args;
  const std::string sample = "the sample " + periods(a.NFIRST + t1 - 1, a.NFIRST + t2 - 1);
  std::string cause;
  for (int j = 2; j <= K && j <= a.NEXO && cause.empty(); ++j) {
    bool varies = false;
    for (int t = t1 + 1; t <= t2 && !varies; ++t) varies = x(j, t) != x(j, t1);
    if (!varies)
      cause = "series " + trimmedName(a.EXONAM(j)) + " holds " + valueText(x(j, t1)) +
              " in every period of " + sample + "; a regressor must vary over the sample";
  }
  if (cause.empty()) {
    std::string names;
    for (int j = 1; j <= K && j <= a.NEXO; ++j)
      names += (j > 1 ? ", " : "") + trimmedName(a.EXONAM(j));
    cause = "the regressors " + names + " are combinations of each other over " + sample;
  }
  // Without students, the message names the data as read rather than a student number.
  const std::string who = a.NSTUD >= 1 ? "student " + NUM3(ISTUD) : "the data as read";
  inversionStop(run.io, ierr,
                {"*ERR* " + a.dataFile + ": " + who + ": " + std::string(fit) +
                 " cannot be made, its cross products cannot be inverted: " + cause});
}

// EXTDATA's exogenous walk starts at column 1 and turns at both ends, so it needs a series
// starting at NFIRST with at least two periods. The endogenous refill divides by the range length,
// so that length must be at least 1.
void checkExtendable(Run& run) {
  const ExamArgs& a = run.args;
  for (int j = 1; j <= a.NEXO; ++j)
    if (a.IX1(j) != a.NFIRST || a.IX2(j) <= a.IX1(j))
      dimensionExit(run.io, "*ERR* " + a.dataFile + ": exogenous series " + std::to_string(j) +
                                " " + trimmedName(a.EXONAM(j)) + " covers periods " +
                                periods(a.IX1(j), a.IX2(j)) +
                                "; to extend it over the data period it must start at the first "
                                "period " +
                                std::to_string(a.NFIRST) + " and cover at least two periods");
  for (int i = 1; i <= a.NEND; ++i)
    if (a.IY2(i) < a.IY1(i))
      dimensionExit(run.io, "*ERR* " + a.dataFile + ": endogenous series " + std::to_string(i) +
                                " " + trimmedName(a.ENDNAM(i)) + " covers no period (" +
                                periods(a.IY1(i), a.IY2(i)) +
                                "), so it cannot be extended over the data period");
}

// Refills every column 1..NOBS from the saved observed values. Exogenous series bounce back and
// forth over their range. Endogenous series repeat their range cyclically, phased so that observed
// columns keep their own values.
void EXTDATA(Run& run, const Skeleton& sk) {
  checkExtendable(run);  // the walk turns inside each observed range, the refill divides by its length
  ExamArgs& a = run.args;
  for (int j = 1; j <= a.NEXO; ++j) {
    const int first = a.IX1(j) - a.NFIRST + 1, last = a.IX2(j) - a.NFIRST + 1;
    int t = 1, k = 1, d = +1;
    // k walks back and forth, turning at first and last. With first 1, last 3 and NOBS 7, the
    // columns take XSAVE columns 1,2,3,2,1,2,3.
    for (;;) {
      a.XOBS(j, t) = sk.XSAVE(j, k);
      t = t + 1;
      if (t > a.NOBS) break;
      k = k + d;
      if (k <= first || k >= last) d = -d;
    }
  }
  for (int i = 1; i <= a.NEND; ++i) {
    const int first = a.IY1(i) - a.NFIRST + 1, last = a.IY2(i) - a.NFIRST + 1;
    const int n = last - first + 1;
    // Starting k at s-1 makes column t read first + ((t - first) mod n). With first 3 and last 5
    // (n 3, r 2, s 4), columns 1..6 read 4,5,3,4,5,3.
    const int r = (first - 1) % n;
    const int s = r == 0 ? first : last + 1 - r;
    int k = s - 1;
    for (int t = 1; t <= a.NOBS; ++t) {
      k = k + 1;
      if (k > last) k = first;
      a.YOBS(i, t) = a.YSUM(i, k);
    }
  }
}

namespace {

// The limit of failed attempts of one student. The fuzz build (clang's
// fuzzer, with the sanitizers) gives up after a few: its instrumentation runs
// the numerical loops over a hundred times slower than the release build, so
// a data file that uses up the whole limit (1000 attempts, a second in the
// release build) would pass the fuzzer's time limit although it is no fault.
// Faults show in the first attempts as well; the fuzzer wants many inputs.
int attemptLimit(int maxAttempts) {
#ifdef KORVELAN_FUZZ_BUILD
  constexpr int FUZZ_MAXATTEMPTS = 5;
  return maxAttempts < FUZZ_MAXATTEMPTS ? maxAttempts : FUZZ_MAXATTEMPTS;
#else
  return maxAttempts;
#endif
}

}  // namespace

// A batch that does not fit the matrix is a fault of the calling program, not of the data, so it
// throws rather than exiting with a data message.
void drawBatch(Run& run, Matrix& ZDRAW, int NINIT, int NFINSM, int NSTOC) {
  if (NINIT < 1 || NFINSM > ZDRAW.cols() || ZDRAW.rows() < norrndCount(NSTOC))
    throw std::logic_error("drawBatch: a batch of " + std::to_string(norrndCount(NSTOC)) +
                           " deviates over columns " + periods(NINIT, NFINSM) +
                           " does not fit the draw matrix (" + std::to_string(ZDRAW.rows()) +
                           " x " + std::to_string(ZDRAW.cols()) + ")");
  // NORRND is called once per column in increasing t, with the run's shuffle table and ISEED.
  for (int t = NINIT; t <= NFINSM; ++t) NORRND(run.norrnd, run.args.ISEED, ZDRAW.column(t), NSTOC);
}

// Sums the products of row 1 at lags 1 and 2 over NINIT..NFINSM. Both sums must lie within
// c*sqrt(n): with c 2 and n 100 that is ±20. The negated test also rejects a NaN sum.
bool DRAWCHK(const Matrix& ZDRAW, int NINIT, int NFINSM, double c, double n) {
  for (int L = 1; L <= 2; ++L) {
    double S = 0;
    for (int t = NINIT + L; t <= NFINSM; ++t) S = S + ZDRAW(1, t) * ZDRAW(1, t - L);
    if (!(std::abs(S) <= c * std::sqrt(n))) return false;
  }
  return true;
}

// NPROVE counts the passes begun. pass runs at most MAXPRV times; on the next count LimitReached
// is returned with NPROVE at MAXPRV+1. With MAXPRV 0, pass is never called.
Calibration calibrate(Skeleton& sk, int MAXPRV, FunctionRef<Pass()> pass) {
  sk.NPROVE = 0;
  for (;;) {
    sk.NPROVE = sk.NPROVE + 1;
    if (sk.NPROVE > MAXPRV) return Calibration::LimitReached;
    switch (pass()) {
      case Pass::Converged: return Calibration::Converged;
      case Pass::Failed: return Calibration::Failed;
      case Pass::NotYet: break;
    }
  }
}

// A relative test: estimate 1.02, target 1, unit 1, size 10 and rel 0.01 give 0.02 <= 0.1, which
// is true.
bool meetsTarget(double estimate, double target, double unit, double size, double rel) {
  return std::abs(estimate - target) * unit <= rel * size;
}

// Returns 0 for an empty range (from > to). A NaN entry never replaces the running maximum,
// because std::max keeps its first argument when the comparison is false.
double seriesSize(const Matrix& m, int row, int from, int to) {
  double size = 0;
  for (int t = from; t <= to; ++t) size = std::max(size, std::abs(m(row, t)));
  return size;
}

void studentLoop(Run& run, Skeleton& sk, const StudentLoopSettings& settings,
                 FunctionRef<Attempt()> attempt) {
  auto extend = [&] { EXTDATA(run, sk); };
  studentLoop(run, sk, settings, attempt, extend);
}

// ISTUD counts students from 0. The outer loop has no exit of its own besides finishRun and stop.
// failures counts across both kinds of redo and resets only on acceptance.
void studentLoop(Run& run, Skeleton& sk, const StudentLoopSettings& settings,
                 FunctionRef<Attempt()> attempt, FunctionRef<void()> extend) {
  ExamArgs& a = run.args;
  if (settings.maxAttempts < 1) throw std::logic_error("studentLoop: no attempt limit set");
  const int maxAttempts = attemptLimit(settings.maxAttempts);
  int failures = 0;  // failed attempts of the current student, over both kinds of redo
  bool skipExtension = false;
  for (;;) {
    // With NSTUD 0 this is reached at once, so runStudents has then only run plainPass.
    if (sk.ISTUD >= a.NSTUD) finishRun(run.io);
    a.NINIT = sk.NINIT0;
    a.NFINSM = sk.NFINSM0;
    sk.ISTUD = sk.ISTUD + 1;
    for (;;) {
      if (failures >= maxAttempts) {
        run.io.writeList(CONSOLE, {"*ERR* " + a.dataFile + ": STUDENT " + NUM3(sk.ISTUD) +
                                       ": NO ACCEPTABLE DATA SET AFTER " +
                                       std::to_string(maxAttempts) +
                                       " ATTEMPTS (THE ATTEMPT LIMIT OF " + run.program + ")"});
        if (!settings.advice.empty())
          run.io.writeList(CONSOLE, {"*ERR* " + std::string(settings.advice)});
        writeClosingLines(run.io);
        run.io.stop(1);
      }
      // Under any setting other than EveryAttempt, only the first student's attempts extend the
      // data; later students reuse it.
      const bool extendNow =
          settings.extendWhen == ExtendWhen::EveryAttempt || sk.ISTUD <= 1;
      if (extendNow && !skipExtension) extend();
      skipExtension = false;
      const Attempt outcome = attempt();
      if (outcome == Attempt::Accepted) {
        failures = 0;
        break;
      }
      failures = failures + 1;
      skipExtension = outcome == Attempt::RedoWithoutExtension;
      // Restart steps ISTUD back, so the outer loop takes the same student again, restoring NINIT
      // and NFINSM first; failures carries over.
      if (settings.redo == RedoEntry::Restart) {
        sk.ISTUD = sk.ISTUD - 1;
        break;
      }
    }
  }
}

void runStudents(Run& run, Skeleton& sk, const StudentLoopSettings& settings,
                 FunctionRef<void()> plainPass, FunctionRef<Attempt()> attempt) {
  auto extend = [&] { EXTDATA(run, sk); };
  runStudents(run, sk, settings, plainPass, attempt, extend);
}

// NINIT0 and NFINSM0 must be saved before any attempt, because studentLoop restores them for every
// student.
void runStudents(Run& run, Skeleton& sk, const StudentLoopSettings& settings,
                 FunctionRef<void()> plainPass, FunctionRef<Attempt()> attempt,
                 FunctionRef<void()> extend) {
  sk.NINIT0 = run.args.NINIT;
  sk.NFINSM0 = run.args.NFINSM;
  if (run.args.NSTUD < 1) plainPass();
  sk.ISTUD = 0;
  studentLoop(run, sk, settings, attempt, extend);
}

namespace {

// ROUNDROW without the record, for the row layouts of the data tables: an
// integer label, then only Fw.d fields (blanks between them allowed), enough
// for every value. Each value is what its field writes and reads back, so the
// result is that of the record. False when the layout or a value is not of
// that kind (or the label does not fit): the record does it then.
bool roundRowDirect(const Layout& layout, int label, double dependent,
                    std::span<const double> regressors, std::span<double> into, int& overflow) {
  using Kind = Layout::Node::Kind;
  // The fixed arrays hold 64 fields, so longer rows go through the record.
  const size_t n = 1 + regressors.size();
  if (into.size() < n || n > 64) return false;
  int fw[64], fd[64];
  size_t fields = 0;
  int columns = 0, labelWidth = 0;
  bool labelSeen = false;
  // Only blanks, one leading unrepeated integer label and Fixed items after it are accepted.
  // Gathering stops once n fields are found, so the rest of the layout is not examined.
  for (const Layout::Node& item : layout.root().items) {
    if (item.kind == Kind::Skip) {
      columns += item.repeat * item.w;
    } else if (item.kind == Kind::Int && !labelSeen && item.repeat == 1) {
      labelSeen = true;
      labelWidth = item.w;
      columns += item.w;
    } else if (item.kind == Kind::Fixed && labelSeen) {
      for (int r = 0; r < item.repeat && fields < n; ++r, ++fields) {
        fw[fields] = item.w;
        fd[fields] = item.d;
        columns += item.w;
      }
    } else {
      return false;
    }
    if (fields == n) break;
  }
  if (fields < n || columns > RecordBuffer::SIZE) return false;
  long long bound = 1;  // labels below 10^w fit the field
  // bound is 10^labelWidth, capped at 10^10: width 3 allows labels 0..999. Negative labels go
  // through the record.
  for (int k = 0; k < labelWidth && bound <= 1000000000; ++k) bound *= 10;
  if (label < 0 || label >= bound) return false;
  double out[64];
  overflow = 0;
  for (size_t k = 0; k < n; ++k) {
    const double x = k == 0 ? dependent : regressors[k - 1];
    // A non-finite value marks its position as the overflow without a round trip, and the scan
    // goes on to find any value this path cannot take.
    if (!std::isfinite(x)) {
      if (overflow == 0) overflow = static_cast<int>(k) + 1;
      continue;
    }
    bool fits = false;
    if (!records::fixedRoundTrip(x, fw[k], fd[k], out[k], fits)) return false;
    if (!fits && overflow == 0) overflow = static_cast<int>(k) + 1;
  }
  // `into` is written only when every value fits, as on the record path, where nothing is read
  // after an overflow.
  if (overflow == 0)
    for (size_t k = 0; k < n; ++k) into[k] = out[k];
  return true;
}

}  // namespace

// Returns 0 with `into` holding the values as the row prints and reads them. Otherwise it returns
// the position of the first value written as asterisks, counting the dependent value as 1.
int ROUNDROW(RecordBuffer& buffer, const Layout& layout, int label, double dependent,
             std::span<const double> regressors, std::span<double> into) {
  int direct = 0;
  if (roundRowDirect(layout, label, dependent, regressors, into, direct)) return direct;
  const int overflow = buffer.write(layout, {label, dependent, regressors});
  // The label is the first value written; the caller's values start after it.
  if (overflow != 0) return overflow - 1;
  int scratch = 0;
  // The label read back goes to scratch; only the caller's values reach `into`.
  buffer.read(layout, {scratch, into});
  return 0;
}

// A coordinate search. For each period t and column c, it tries moving the value up, then down,
// from its start. While p.trial() strictly lowers DB, the value keeps moving in that direction
// with the step doubled each time; after that the best value is restored. With firstStep 0.1, the
// trials are start+0.1, start+0.3, start+0.7 and so on.
void GRDSRCH(SearchProblem& p, int passes, int NINIT, int NFINSM, double firstStep,
             double& DB) {
  for (int IGIRI = 1; IGIRI <= passes; ++IGIRI) {
    for (int t = NINIT; t <= NFINSM; ++t) {
      for (int c = 1; c <= p.columns(); ++c) {
        const double start = p.value(t, c);
        double best = start;
        p.remember(t, c);
        for (int d = -1; d <= 1; d += 2) {
          double step = d * firstStep;
          p.value(t, c) = start + step;
          p.settle(t, c);
          for (;;) {
            const double D = p.trial();
            if (D < DB) {
              DB = D;
              best = p.value(t, c);
              p.kept(t, c);
              p.remember(t, c);
              p.value(t, c) = best + step;
              step = 2 * step;
              p.settle(t, c);
            } else {
              p.restore(t, c, best);
              break;
            }
          }
        }
      }
    }
    p.passMessage(IGIRI, DB);
  }
}

// Each pair must give the same Fw.d text. Under F6.2, a round of 1.23 matches an estimate of
// 1.2349 ("  1.23") but not one of 1.236 ("  1.24"). A NaN estimate fails at once.
bool keyMatchesTable(std::initializer_list<KeyValue> values) {
  for (const KeyValue& v : values) {
    if (std::isnan(v.estimate)) return false;
    const std::string key = formatFixed(v.round, v.w, v.d);
    // A key that cannot show its value at all is no answer either.
    if (key.find('*') != std::string::npos) return false;
    if (key != formatFixed(v.estimate, v.w, v.d)) return false;
  }
  return true;
}

// The count test comes before the loop, so the loop is bounded. With x 0.3, floor 1 and step 0.25,
// the ratio 2.8 passes for maxRaises 3, and x ends at 1.05 after three raises. An infinite gap
// fails the count test.
bool raiseToFloor(double& x, double floor, double step, int maxRaises) {
  if (std::isnan(x) || std::isnan(floor) || !(step > 0)) return false;
  if (!(x < floor)) return true;
  if ((floor - x) / step > maxRaises) return false;
  while (x < floor) x = x + step;
  return true;
}

}  // namespace kv
