// KORVELAN-LOGIT: the generation of every student's data set and the exam
// routine. For every student round targets are drawn and 0/1 outcomes
// simulated from fixed uniforms, trial after trial, until maximum likelihood
// lies within a growing tolerance of the targets. RELIAB is then recomputed so
// that the targets reproduce the fitted index of the last trial exactly, and
// every row is rounded to its printed digits: maximum likelihood on the
// printed table returns the targets, and the answers are computed from it.
#include "programs/logit/generation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "frame/driver.hpp"
#include "frame/examfiles.hpp"
#include "frame/kernels.hpp"
#include "frame/names.hpp"
#include "frame/random.hpp"
#include "frame/records.hpp"
#include "frame/solvers.hpp"
#include "programs/logit/logit.hpp"

namespace kv::logit {

void drawTargets(int& ISEED, std::span<double> b) {
  double u = 0;
  UNIRND(ISEED, u);
  b[0] = -3;
  if (u > 0.3) b[0] = -4;
  if (u > 0.7) b[0] = -5;
  UNIRND(ISEED, u);
  b[2] = 0.2;
  if (u > 0.2) b[2] = 0.3;
  if (u > 0.5) b[2] = 0.4;
  if (u > 0.8) b[2] = 0.5;
  b[1] = b[2] + 0.1;
  UNIRND(ISEED, u);
  b[3] = 0.5;
  if (u > 0.25) b[3] = 0.7;
  if (u > 0.5) b[3] = 0.8;
  if (u > 0.75) b[3] = 1.0;
}

void REGADJ(std::span<const double> COEF, Matrix& X, const Matrix& YMAX, int NINIT, int NFINSM) {
  const int NCOEF = static_cast<int>(COEF.size());
  for (int t = NINIT; t <= NFINSM; ++t) {
    double z = YMAX(1, t);
    for (int k = 1; k <= NCOEF - 1; ++k) z = z - COEF[k - 1] * X(k, t);
    X(NCOEF, t) = z / COEF[NCOEF - 1];
  }
}

}  // namespace kv::logit

// ---------------------------------------------------------------------------
// The exam routine.

namespace kv {

namespace logit {

namespace {

constexpr int SEED = 19022014;
constexpr int MAXSHIFT = 9;         // the sample start moves by ISTUD mod 10
constexpr int TRIALS_PER_TOL = 20;  // trials before the tolerance doubles
constexpr double TOL0 = 0.1;        // first tolerance of the trial loop
constexpr double GAIN = 0.0001;     // share of the miss that moves CGEN
constexpr double EXACT = 1e-10;     // the re-estimation must return the targets this close
// The trial loop's tolerance doubles every 20 trials. Beyond 10 doublings (a
// tolerance of 102.4) the estimates are nowhere near the targets: the draws
// cannot give this student's exam and the attempt is redone.
constexpr int MAXDOUBL = 10;
// Without students the estimator runs again from its own result, at most
// MAXREFINE times, until no estimate moves by more than STILL.
constexpr int MAXREFINE = 30;
constexpr double STILL = 1e-13;
// Failed attempts of one student before the run gives up on the data file.
constexpr int MAXATTEMPTS = 50;

const char* const REDO = " Intoppo. Coeffic. diversi misteriosam. Si ripete";

bool allFinite(const Vec<double>& v) {
  for (int i = 1; i <= v.size(); ++i)
    if (!std::isfinite(v(i))) return false;
  return true;
}

Attempt redo(Exam& ex, const std::string& why) {
  ex.io.writeList(CONSOLE, {why});
  return Attempt::Redo;
}

// One trial: move CGEN, simulate the outcomes of the sample from the fixed
// uniforms, estimate from the current estimates.
void trial(Exam& ex) {
  ExamArgs& a = ex.a;
  for (int i = 1; i <= a.NCOEF; ++i) ex.CGEN(i) = ex.CGEN(i) + (a.COEF(i) - ex.CEST(i)) * GAIN;
  VCOPY(ex.CGEN.data(), a.NCOEF, a.COEF2.data());
  a.USTOC(1) = 0;
  for (int t = a.NINIT; t <= a.NFINSM; ++t) {
    VSGAUS<VsgausFlag::ZeroBefore>(&LINMOD<4>, a.YOBS.data(), a.YSTOC.data(), a.NEND, a.NOBS,
                                   a.XOBS.data(), a.NEXO, a.USTOC.data(), a.NSTOC, t,
                                   a.YSTOC.col(t), a.YPREV.data(), ex.IER, a.COEF2.data(), 1e-15,
                                   a.NCOEF);
    if (ex.IER != 0) {
      ex.io.writeList(CONSOLE, {"VSGAUS ERROR", t});
      // No closing lines: the run ends here, as on the other numerical faults.
      ex.io.fatal(a.dataFile + ": student " + NUM3(ex.sk.ISTUD) + ", period " +
                  std::to_string(a.NFIRST + t - 1) + ": the index of " + trimmed(a.ENDNAM(1)) +
                  " cannot be evaluated from the regressors of this period");
    }
    const double p = logitProb(a.YSTOC(1, t));
    a.YSTOC(1, t) = p > ex.U(t) ? 1 : 0;
  }
  LOGITML(ex.io, ex.sample(), ex.blocks(), ex.CEST.span(), ex.work);
}

// Every sample row through the printed layout, so that the fit and the
// answers are those of the table the student gets. False, with the row named
// on the console, when RELIAB does not fit its printed field.
bool roundSample(Exam& ex) {
  ExamArgs& a = ex.a;
  for (int t = a.NINIT; t <= a.NFINSM; ++t) {
    const int bad = ROUNDROW(ex.sk.ROWBUF, rowLayout(), t - a.NINIT + 1, a.YSTOC(1, t),
                             std::span<const double>(a.XOBS.col(t), static_cast<size_t>(a.NEXO)),
                             ex.row.span());
    if (bad != 0) {
      const std::string& name = bad == 1 ? a.ENDNAM(1) : a.EXONAM(bad - 1);
      ex.io.writeList(CONSOLE, {name.substr(0, name.find_last_not_of(' ') + 1) + " OF ROW " +
                                std::to_string(t - a.NINIT + 1) +
                                " DOES NOT FIT THE PRINTED TABLE. TRASH AND REPEAT"});
      return false;
    }
    a.YSTOC(1, t) = ex.row(1);
    for (int j = 1; j <= a.NEXO; ++j) a.XOBS(j, t) = ex.row(1 + j);
  }
  return true;
}

// The tail of an attempt: progress line, exact-round adjustment, the
// re-estimation and the answers; the exam is written when all pass.
Attempt tail(Exam& ex) {
  ExamArgs& a = ex.a;
  Skeleton& sk = ex.sk;
  ex.NUNI = 0;
  for (int t = a.NINIT; t <= a.NFINSM; ++t)
    if (a.YSTOC(1, t) != 0) ex.NUNI = ex.NUNI + 1;
  ex.NUMPROV = ex.NTRIAL + TRIALS_PER_TOL * ex.NDOUBL;
  static const Layout progress("(' STUD.',I3,'; NUMPROV=',I5,'; NUNI=',I3,5G11.4)");
  ex.io.write(CONSOLE, progress,
              {sk.ISTUD, ex.NUMPROV, ex.NUNI, std::span<const double>(ex.CEST.span())});

  // RELIAB anew: the targets give every period the fitted index of the last trial.
  REGADJ(a.COEF.span(), a.XOBS, ex.work.YMAX, a.NINIT, a.NFINSM);
  if (!roundSample(ex)) return Attempt::Redo;

  for (int i = 1; i <= a.NCOEF; ++i) ex.CEST(i) = a.COEF(i);
  LOGITML(ex.io, ex.sample(), ex.blocks(), ex.CEST.span(), ex.work);
  for (int i = 1; i <= a.NCOEF; ++i)
    if (!(std::fabs(ex.CEST(i) - a.COEF(i)) <= EXACT)) return redo(ex, REDO);

  Answers& r = ex.ans;
  const Matrix& V = ex.work.V;
  r.logL = logLikelihood(a.YSTOC.data(), a.YSTOC.ld(), ex.work.YMIN.data(), ex.work.YMIN.ld(),
                         a.NINIT, a.NFINSM);
  oddsAtReference(ex.CEST.span(), V, r);
  seventyPercent(ex.CEST.span(), r);
  tRatios(ex.CEST.span(), V, r);
  if (!waldDeterminant(V, r)) return redo(ex, REDO);
  wald(ex.CEST.span(), V, r);

  // The fit without RELIAB, from the unrestricted estimates and 0.
  ex.CEST(a.NCOEF) = 0;
  ex.IBLKR[0] = a.IBLK(1) - 1;
  const LogitBlocks restricted{std::span<const int>(ex.IBLKR, 1),
                               std::span<const int>(sk.IEQ.data(), 1), sk.MAXBLK - 1};
  ex.IER = LOGITML(ex.io, ex.sample(), restricted, ex.CEST.span(), ex.work);
  if (ex.IER != 0 || !allFinite(ex.CEST))
    return redo(ex, "THE FIT WITHOUT RELIAB FAILED. TRASH AND REPEAT");
  for (int i = 1; i <= a.NCOEF - 1; ++i) r.R[i - 1] = ex.CEST(i);
  r.logLR = logLikelihood(a.YSTOC.data(), a.YSTOC.ld(), ex.work.YMIN.data(), ex.work.YMIN.ld(),
                          a.NINIT, a.NFINSM);
  r.LR = (r.logL - r.logLR) * 2;

  // The key prints the coefficients: each must read, at the key's precision,
  // as the round value the student's package finds on the printed table.
  if (!keyMatchesTable({{a.COEF(1), r.b[0], 4, 1},
                        {a.COEF(2), r.b[1], 4, 1},
                        {a.COEF(3), r.b[2], 4, 1},
                        {a.COEF(4), r.b[3], 4, 1}}))
    return redo(ex, "KEY DIFFERS FROM THE PRINTED TABLE. TRASH AND REPEAT");
  std::string label;
  if (keyOverflow(ex, label) != 0)
    return redo(ex, "THE ANSWER " + label + " DOES NOT FIT ITS FIELD. TRASH AND REPEAT");

  writeExam(ex);
  return Attempt::Accepted;
}

// One attempt of the current student.
Attempt attempt(Exam& ex) {
  ExamArgs& a = ex.a;
  Skeleton& sk = ex.sk;
  for (int t = a.NINIT; t <= a.NFINSM; ++t) UNIRND(a.ISEED, ex.U(t));
  drawTargets(a.ISEED, a.COEF.span());
  for (int i = 1; i <= a.NCOEF; ++i) {
    ex.CGEN(i) = a.COEF(i);
    ex.CEST(i) = a.COEF(i);
  }
  sk.ISHIFT = sk.ISTUD % 10;
  for (int t = 1; t <= a.NOBS; ++t)
    for (int i = 1; i <= a.NEND; ++i) a.YSTOC(i, t) = a.YOBS(i, t);
  ex.NDOUBL = 0;
  ex.NTRIAL = 0;
  ex.TOLRND = TOL0;

  for (;;) {
    ex.NTRIAL = ex.NTRIAL + 1;
    if (ex.NTRIAL > TRIALS_PER_TOL) {
      ex.TOLRND = ex.TOLRND * 2;
      ex.NDOUBL = ex.NDOUBL + 1;
      ex.NTRIAL = 0;
      ex.NTRIAL = ex.NTRIAL + 1;
      if (ex.NDOUBL > MAXDOUBL)
        return redo(ex, "ESTIMATES STILL FAR FROM THE TARGETS AFTER " +
                            std::to_string(TRIALS_PER_TOL * (MAXDOUBL + 1)) +
                            " TRIALS. TRASH AND REPEAT");
    }
    trial(ex);
    if (!allFinite(ex.CEST)) return redo(ex, "ESTIMATES NOT FINITE. TRASH AND REPEAT");
    a.NINIT = sk.NINIT0 + sk.ISHIFT;
    bool within = true;
    for (int i = 1; i <= a.NCOEF; ++i)
      if (!(std::fabs(ex.CEST(i) - a.COEF(i)) <= ex.TOLRND)) within = false;
    if (within) break;
  }
  return tail(ex);
}

// With no students: one exam on the data as read, with the coefficients as
// read for targets, so a teacher can look at a data set first.
[[noreturn]] void withoutStudents(Exam& ex) {
  ExamArgs& a = ex.a;
  for (int i = 1; i <= a.NCOEF; ++i) {
    ex.CGEN(i) = a.COEF(i);
    ex.CEST(i) = a.COEF(i);
  }
  VCOPY(a.COEF.data(), a.NCOEF, a.COEF2.data());
  a.NREPBL = 1;
  ex.sk.ISTUD = 1;
  LOGITML(ex.io, ex.sample(), ex.blocks(), ex.CEST.span(), ex.work);
  // One estimation stops a damped step short of the maximum, so the fitted
  // index it leaves would not let the exact-round check pass. A student's
  // trials run the estimator again and again on the same outcomes; here it is
  // run again from its own result until the estimates stand still.
  for (int call = 1; call <= MAXREFINE && allFinite(ex.CEST); ++call) {
    double moved = 0;
    for (int i = 1; i <= a.NCOEF; ++i) ex.CLAST(i) = ex.CEST(i);
    LOGITML(ex.io, ex.sample(), ex.blocks(), ex.CEST.span(), ex.work);
    for (int i = 1; i <= a.NCOEF; ++i)
      moved = std::max(moved, std::fabs(ex.CEST(i) - ex.CLAST(i)));
    if (moved <= STILL) break;
  }
  ex.NTRIAL = 0;
  ex.NDOUBL = 0;
  if (!allFinite(ex.CEST))
    ex.io.writeList(CONSOLE, {"ESTIMATES NOT FINITE. TRASH AND REPEAT"});
  else if (tail(ex) == Attempt::Accepted)
    finishRun(ex.io);
  // The data as read give no exam: say so instead of ending as if one were written.
  ex.io.writeList(CONSOLE, {"*ERR* " + a.dataFile +
                            ": THE DATA AS READ GIVE NO EXAM WITH THE COEFFICIENTS AS READ"});
  writeClosingLines(ex.io);
  ex.io.stop(1);
}


// Set-up checks beyond the dimension limits: the one shape of data this exam
// is built for, values the paper prints as they are read, and a sample that
// stays long enough after the largest shift.
void checkData(Exam& ex) {
  ExamArgs& a = ex.a;
  Units& io = ex.io;
  const std::string& dat = a.dataFile;
  const int firstBlock = a.NCOEF >= 1 ? a.IBLK(1) : 0;
  checkDimensions(io, " KORVELAN-LOGIT: THE DATA FILE DOES NOT HAVE THE SHAPE OF THE EXAM",
                  {{dat, "endogenous series (NEND)", a.NEND, Limit::AtMost, 1},
                   {dat, "endogenous series (NEND)", a.NEND, Limit::AtLeast, 1},
                   {dat, "residual series (NSTOC)", a.NSTOC, Limit::AtMost, 1},
                   {dat, "residual series (NSTOC)", a.NSTOC, Limit::AtLeast, 1},
                   {dat, "exogenous series (NEXO)", a.NEXO, Limit::AtMost, K},
                   {dat, "exogenous series (NEXO)", a.NEXO, Limit::AtLeast, K},
                   {dat, "coefficients (NCOEF)", a.NCOEF, Limit::AtMost, K},
                   {dat, "coefficients (NCOEF)", a.NCOEF, Limit::AtLeast, K},
                   {dat, "coefficients of the first block", firstBlock, Limit::AtLeast, K}});

  // Y, the intercept's regressor, REV and WAIT are printed as they are read:
  // each value must already be what its printed field shows.
  static const Layout x("(F8.1)");
  for (int j = 1; j <= 3; ++j)
    checkSeriesField(ex.run, SeriesKind::Exogenous, j, x, FieldRule::PrintsExactly);
  checkConstantSeries(ex.run, 1);
  for (int p = a.IY1(1); p <= a.IY2(1); ++p) {
    const double v = a.YOBS(1, p - a.NFIRST + 1);
    if (v != 0 && v != 1)
      dimensionExit(io, "*ERR* " + dat + ": series " + trimmed(a.ENDNAM(1)) + ", period " +
                            std::to_string(p) + ": the outcome must be 0 or 1");
  }

  const int maxShift = a.NSTUD < MAXSHIFT ? (a.NSTUD > 0 ? a.NSTUD : 0) : MAXSHIFT;
  checkDimensions(io, " KORVELAN-LOGIT: SAMPLE TOO SHORT",
                  {{dat, "sample periods left after the largest shift of the sample start",
                    a.NSIM - maxShift, Limit::AtLeast, K + 1}});

  // The students' data are extended at every attempt; the data as read are
  // used as they stand, so every series must cover the sample.
  checkExtendableOrCovered(ex.run, a.NINIPER, a.NFIRST + a.NFINSM - 1);
  if (a.NSTUD < 1 && a.COEF(K) == 0)
    dimensionExit(io, "*ERR* " + dat +
                          ": the coefficient of RELIAB (coefficient 4) is 0; the exam recomputes "
                          "RELIAB by dividing by it");
}

}  // namespace

LogitSample Exam::sample() const {
  return {a.NINIT, a.NFINSM, a.NEND, a.NOBS, a.NEXO, a.NSTOC, a.NCOEF,
          a.XOBS.data(), a.USTOC.data(), a.YSTOC.data(), &LINMOD<4>};
}

LogitBlocks Exam::blocks() const {
  return {std::span<const int>(a.IBLK.data(), static_cast<size_t>(a.NSTOC)),
          std::span<const int>(sk.IEQ.data(), static_cast<size_t>(a.NSTOC)), sk.MAXBLK};
}

}  // namespace logit

void LOGEXAM(Run& run) {
  using namespace logit;
  Exam ex(run);
  ExamArgs& a = ex.a;
  USRINIT();
  openSolutions(ex.io);
  readClassList(run);
  checkDimensions(ex.io, " KORVELAN-LOGIT: INSUFFICIENT DIMENSIONS",
                  regressionLimits(a, MAXEXO, MAXOBS));
  checkData(ex);

  bookkeeping(run, ex.sk);
  VCOPY(a.COEF.data(), a.NCOEF, a.COEF2.data());
  disturbanceProbe(run, ex.sk, &LINMOD<4>);
  sizeCheck(run, ex.sk, 21);
  a.ISEED = SEED;

  ex.CGEN.resize(a.NCOEF);
  ex.CEST.resize(a.NCOEF);
  ex.CLAST.resize(a.NCOEF);
  ex.U.resize(a.NOBS);
  ex.row.resize(a.NEND + a.NEXO);
  ex.work.resize(a.NEND, a.NOBS, a.NSTOC, a.NCOEF, ex.sk.MAXBLK);

  const StudentLoopSettings settings{
      RedoEntry::Restart, ExtendWhen::EveryAttempt, MAXATTEMPTS,
      "CHECK THAT THE SAMPLE IS LONG ENOUGH AND THAT REV, WAIT AND RELIAB VARY FROM ROW TO ROW "
      "IN THE RANGES THE README GIVES"};
  runStudents(
      run, ex.sk, settings, [&] { withoutStudents(ex); }, [&] { return attempt(ex); });
}

void shapeLogit(Run& run) {
  checkSeriesNames(run, " KORVELAN-LOGIT: THE DATA FILE MUST HOLD Y, THE CONSTANT, REV, WAIT AND RELIAB",
                   "logit prob(Y=1) = b1 + b2 REV + b3 WAIT + b4 RELIAB", {"Y"},
                   {"", "REV", "WAIT", "RELIAB"});
}

}  // namespace kv
