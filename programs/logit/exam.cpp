// KORVELAN-LOGIT: binary logit exams,
//   logit prob(Y(i) = 1) = b1 + b2*REV(i) + b3*WAIT(i) + b4*RELIAB(i).
// For every student round targets are drawn and 0/1 outcomes simulated from
// fixed uniforms, trial after trial, until maximum likelihood lies within a
// growing tolerance of the targets. RELIAB is then recomputed so that the
// targets reproduce the fitted index exactly, and rounded to its printed
// digits: maximum likelihood on the printed table returns the targets.
#include "programs/logit/exam.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "frame/examfiles.hpp"
#include "frame/kernels.hpp"
#include "frame/names.hpp"
#include "frame/random.hpp"
#include "frame/records.hpp"
#include "frame/skeleton.hpp"
#include "frame/solvers.hpp"
#include "programs/logit/estimator.hpp"
#include "programs/logit/generation.hpp"
#include "programs/logit/output.hpp"
#include "programs/logit/statistics.hpp"

namespace kv {

namespace {

using namespace kv::logit;

constexpr int SEED = 19022014;
constexpr int MAXOBS = 861;         // periods the routine holds
constexpr int MAXEXO = 6;
constexpr int MAXSHIFT = 9;         // the sample start moves by ISTUD mod 10
constexpr int TRIALS_PER_TOL = 20;  // trials before the tolerance doubles
constexpr double TOL0 = 0.1;        // first tolerance of the trial loop
constexpr double GAIN = 0.0001;     // share of the miss that moves CGEN
constexpr double EXACT = 1e-10;     // the re-estimation must return the targets this close
// The trial loop's tolerance doubles every 20 trials. Beyond 10 doublings
// (a tolerance of 102.4) the estimates are nowhere near the targets: the data
// drawn cannot give this student's exam and the attempt is redone.
constexpr int MAXDOUBL = 10;
// Failed attempts of one student before the run gives up on the data file.
constexpr int MAXATTEMPTS = 50;

const char* const REDO = " Intoppo. Coeffic. diversi misteriosam. Si ripete";

// The routine's own state, allocated at set-up and kept for the whole run.
struct State {
  Skeleton sk;
  Vec<double> CGEN, CEST;  // (NCOEF) generating coefficients, current estimates
  Vec<double> U;           // (NOBS) the student's uniforms, one per sample period
  int NTRIAL = 0, NDOUBL = 0, NUMPROV = 0, NUNI = 0;
  double TOLRND = 0;
  int IER = 0;
  LogitWork work;
  int IBLKR[1] = {0};      // the block of the fit without RELIAB
  Answers ans;
  Vec<double> row;         // one printed row read back: Y, then the regressors
};

LogitSample sampleOf(ExamArgs& a, State& s) {
  return {a.NINIT, a.NFINSM, a.NEND, a.NOBS, a.NEXO, a.NSTOC, a.NCOEF,
          a.XOBS.data(), a.USTOC.data(), a.YSTOC.data(), &LINMOD<4>};
  (void)s;
}

LogitBlocks blocksOf(ExamArgs& a, State& s) {
  return {std::span<const int>(a.IBLK.data(), static_cast<size_t>(a.NSTOC)),
          std::span<const int>(s.sk.IEQ.data(), static_cast<size_t>(a.NSTOC)), s.sk.MAXBLK};
}

bool allFinite(const Vec<double>& v) {
  for (int i = 1; i <= v.size(); ++i)
    if (!std::isfinite(v(i))) return false;
  return true;
}

bool failed(const std::string& why) {
  writeList(CONSOLE, {why});
  return false;
}

// One trial: move CGEN, simulate the outcomes of the sample from the fixed
// uniforms, estimate.
void trial(ExamArgs& a, State& s) {
  for (int i = 1; i <= a.NCOEF; ++i) s.CGEN(i) = s.CGEN(i) + (a.COEF(i) - s.CEST(i)) * GAIN;
  VCOPY(s.CGEN.data(), a.NCOEF, a.COEF2.data());
  a.USTOC(1) = 0;
  for (int t = a.NINIT; t <= a.NFINSM; ++t) {
    s.IER = 0;
    VSGAUS<VsgausFlag::ZeroBefore>(&LINMOD<4>, a.YOBS.data(), a.YSTOC.data(), a.NEND, a.NOBS,
                                   a.XOBS.data(), a.NEXO, a.USTOC.data(), a.NSTOC, t,
                                   a.YSTOC.col(t), a.YPREV.data(), s.IER, a.COEF2.data(), 1e-15,
                                   a.NCOEF);
    if (s.IER != 0) {
      writeList(CONSOLE, {"VSGAUS ERROR", t});
      stop(1);
    }
    const double p = logitProb(a.YSTOC(1, t));
    a.YSTOC(1, t) = p > s.U(t) ? 1 : 0;
  }
  LOGITML(sampleOf(a, s), blocksOf(a, s), s.CEST.span(), s.work);
}

// The tail of an attempt: progress line, exact-round adjustment, the
// re-estimation and the answers. True when the student can be written out.
bool tail(ExamArgs& a, State& s) {
  Skeleton& sk = s.sk;
  s.NUNI = 0;
  for (int t = a.NINIT; t <= a.NFINSM; ++t)
    if (a.YSTOC(1, t) != 0) s.NUNI = s.NUNI + 1;
  s.NUMPROV = s.NTRIAL + TRIALS_PER_TOL * s.NDOUBL;
  static const Layout progress("(' STUD.',I3,'; NUMPROV=',I5,'; NUNI=',I3,5G11.4)");
  write(CONSOLE, progress, {sk.ISTUD, s.NUMPROV, s.NUNI, std::span<const double>(s.CEST.span())});

  // RELIAB anew, so that the targets give every period the fitted index of
  // the last trial; then every row through the printed layout, so the fit
  // below and the answers are those of the table the student gets.
  REGADJ(a.COEF.span(), a.XOBS, s.work.YMAX, a.NINIT, a.NFINSM);
  for (int t = a.NINIT; t <= a.NFINSM; ++t) {
    const std::span<double> into(s.row.data(), static_cast<size_t>(a.NEND + a.NEXO));
    ROUNDROW(rowLayout(), t - a.NINIT + 1, a.YSTOC(1, t),
             std::span<const double>(a.XOBS.col(t), static_cast<size_t>(a.NEXO)), into);
    if (!std::isfinite(a.XOBS(a.NEXO, t)) || std::fabs(a.XOBS(a.NEXO, t)) >= 999.9999999999995)
      return failed(" RELIAB OF ROW " + std::to_string(t - a.NINIT + 1) +
                    " DOES NOT FIT THE PRINTED TABLE (F20.15); THE STUDENT IS DONE AGAIN");
    a.YSTOC(1, t) = into[0];
    for (int j = 1; j <= a.NEXO; ++j) a.XOBS(j, t) = into[static_cast<size_t>(j)];
  }

  for (int i = 1; i <= a.NCOEF; ++i) s.CEST(i) = a.COEF(i);
  LOGITML(sampleOf(a, s), blocksOf(a, s), s.CEST.span(), s.work);
  for (int i = 1; i <= a.NCOEF; ++i)
    if (!(std::fabs(s.CEST(i) - a.COEF(i)) <= EXACT)) return failed(REDO);

  Answers& r = s.ans;
  const Matrix& V = s.work.V;
  r.logL = logLikelihood(a.YSTOC.data(), a.YSTOC.ld(), s.work.YMIN.data(), s.work.YMIN.ld(),
                         a.NINIT, a.NFINSM);
  oddsAtReference(s.CEST.span(), V, r);
  seventyPercent(s.CEST.span(), r);
  tRatios(s.CEST.span(), V, r);
  if (!waldDeterminant(V, r)) return failed(REDO);
  wald(s.CEST.span(), V, r);

  // The fit without RELIAB, from the unrestricted estimates.
  s.CEST(a.NCOEF) = 0;
  s.IBLKR[0] = a.IBLK(1) - 1;
  const LogitBlocks restricted{std::span<const int>(s.IBLKR, 1),
                               std::span<const int>(sk.IEQ.data(), 1), sk.MAXBLK - 1};
  s.IER = LOGITML(sampleOf(a, s), restricted, s.CEST.span(), s.work);
  if (s.IER != 0) return failed(" THE FIT WITHOUT RELIAB FAILED; THE STUDENT IS DONE AGAIN");
  for (int i = 1; i <= a.NCOEF - 1; ++i) r.R[i - 1] = s.CEST(i);
  r.logLR = logLikelihood(a.YSTOC.data(), a.YSTOC.ld(), s.work.YMIN.data(), s.work.YMIN.ld(),
                          a.NINIT, a.NFINSM);
  r.LR = (r.logL - r.logLR) * 2;

  if (const char* bad = keyValueThatDoesNotFit(r))
    return failed(" THE ANSWER " + std::string(bad) +
                  " DOES NOT FIT ITS PRINTED FIELD; THE STUDENT IS DONE AGAIN");
  return true;
}

// Writes the accepted student's paper and solution block.
void output(ExamArgs& a, State& s) {
  const int ISTUD = s.sk.ISTUD;
  openExamFile(ISTUD);
  writeExamPaper(ISTUD, {a.YSTOC, a.XOBS, a.NEND, a.NEXO, a.NINIT, a.NFINSM,
                         std::span<const std::string>(a.ENDNAM.data(), a.ENDNAM.size()),
                         std::span<const std::string>(a.EXONAM.data(), a.EXONAM.size())});
  writeSolutionBlock(ISTUD, s.ans);
  closeExamFile();
}

// One attempt of the current student; true when accepted and written out.
bool attempt(ExamArgs& a, State& s) {
  Skeleton& sk = s.sk;
  for (int t = a.NINIT; t <= a.NFINSM; ++t) UNIRND(a.ISEED, s.U(t));
  drawTargets(a.ISEED, a.COEF.span());
  for (int i = 1; i <= a.NCOEF; ++i) {
    s.CGEN(i) = a.COEF(i);
    s.CEST(i) = a.COEF(i);
  }
  sk.ISHIFT = sk.ISTUD % 10;
  for (int t = 1; t <= a.NOBS; ++t)
    for (int i = 1; i <= a.NEND; ++i) a.YSTOC(i, t) = a.YOBS(i, t);
  s.NDOUBL = 0;
  s.NTRIAL = 0;
  s.TOLRND = TOL0;

  for (;;) {
    s.NTRIAL = s.NTRIAL + 1;
    if (s.NTRIAL > TRIALS_PER_TOL) {
      s.TOLRND = s.TOLRND * 2;
      s.NDOUBL = s.NDOUBL + 1;
      s.NTRIAL = 0;
      s.NTRIAL = s.NTRIAL + 1;
      if (s.NDOUBL > MAXDOUBL)
        return failed(" ESTIMATES STILL FAR FROM THE TARGETS AFTER " +
                      std::to_string(TRIALS_PER_TOL * (MAXDOUBL + 1)) +
                      " TRIALS; THE STUDENT IS DONE AGAIN");
    }
    trial(a, s);
    if (!allFinite(s.CEST))
      return failed(" ESTIMATES ARE NOT FINITE; THE STUDENT IS DONE AGAIN");
    a.NINIT = sk.NINIT0 + sk.ISHIFT;
    bool within = true;
    for (int i = 1; i <= a.NCOEF; ++i)
      if (!(std::fabs(s.CEST(i) - a.COEF(i)) <= s.TOLRND)) within = false;
    if (within) break;
  }
  if (!tail(a, s)) return false;
  output(a, s);
  return true;
}

// With no students: one exam on the data as read, with the coefficients as
// read for targets.
[[noreturn]] void withoutStudents(ExamArgs& a, State& s) {
  for (int i = 1; i <= a.NCOEF; ++i) {
    s.CGEN(i) = a.COEF(i);
    s.CEST(i) = a.COEF(i);
  }
  VCOPY(a.COEF.data(), a.NCOEF, a.COEF2.data());
  a.NREPBL = 1;
  s.sk.ISTUD = 1;
  LOGITML(sampleOf(a, s), blocksOf(a, s), s.CEST.span(), s.work);
  s.NTRIAL = 0;
  s.NDOUBL = 0;
  if (allFinite(s.CEST) && tail(a, s)) {
    output(a, s);
    finishRun();
  }
  writeList(CONSOLE, {"*ERR* " + a.dataFile +
                          ": THE DATA AS READ GIVE NO EXAM WITH THE COEFFICIENTS AS READ"});
  writeClosingLines();
  stop(1);
}

// Set-up checks beyond the dimension limits.
void checkData(ExamArgs& a, State& s) {
  (void)s;
  if (a.NEND != 1 || a.NSTOC != 1 || a.NEXO != K || a.NCOEF != K || a.IBLK(1) != K)
    dimensionExit(
        " KORVELAN-LOGIT: THE DATA FILE MUST HOLD 1 ENDOGENOUS, 1 RESIDUAL AND 4 EXOGENOUS "
        "SERIES AND ONE BLOCK OF 4 COEFFICIENTS");
  // Y, the intercept's regressor, REV and WAIT are printed as read: each must
  // already be what its printed field shows.
  static const Layout y("(F4.0)"), x("(F8.1)");
  auto printable = [&](const Matrix& m, int row, int p1, int p2, const std::string& name,
                       const Layout& layout, const char* field) {
    for (int p = p1; p <= p2; ++p) {
      const double v = m(row, p - a.NFIRST + 1);
      double back = 0;
      RecordBuffer buf;
      buf.write(layout, {v});
      buf.read(layout, {back});
      if (!(back == v))
        dimensionExit("*ERR* " + a.dataFile + ": series " + name + ", period " +
                      std::to_string(p) + ": the value is not what the exam prints (" + field +
                      ")");
    }
  };
  for (int j = 1; j <= 3; ++j)
    printable(a.XOBS, j, a.IX1(j), a.IX2(j), a.EXONAM(j), x, "F8.1");
  for (int p = a.IY1(1); p <= a.IY2(1); ++p) {
    const double v = a.YOBS(1, p - a.NFIRST + 1);
    if (v != 0 && v != 1)
      dimensionExit("*ERR* " + a.dataFile + ": series " + a.ENDNAM(1) + ", period " +
                    std::to_string(p) + ": the outcome must be 0 or 1");
  }
  (void)y;
  if (a.NSTUD >= 1) {
    checkExtendable(a);
  } else {
    const int NFINPER = a.NFIRST + a.NFINSM - 1;
    auto covers = [&](int p1, int p2, const std::string& name) {
      if (p1 > a.NINIPER || p2 < NFINPER)
        dimensionExit("*ERR* " + a.dataFile + ": series " + name + " covers periods " +
                      std::to_string(p1) + ".." + std::to_string(p2) + ", not the sample " +
                      std::to_string(a.NINIPER) + ".." + std::to_string(NFINPER));
    };
    covers(a.IY1(1), a.IY2(1), a.ENDNAM(1));
    for (int j = 1; j <= a.NEXO; ++j) covers(a.IX1(j), a.IX2(j), a.EXONAM(j));
    if (a.COEF(K) == 0)
      dimensionExit("*ERR* " + a.dataFile +
                    ": the coefficient of RELIAB is 0; the exam recomputes RELIAB by dividing by it");
  }
  const int maxShift = a.NSTUD < MAXSHIFT ? (a.NSTUD > 0 ? a.NSTUD : 0) : MAXSHIFT;
  const int shortest = a.NSIM - maxShift;
  if (shortest <= K)
    dimensionExit("*ERR* " + a.dataFile + ": the sample of " + std::to_string(a.NSIM) +
                  " periods leaves " + std::to_string(shortest) + " after a shift of " +
                  std::to_string(maxShift) + "; more than " + std::to_string(K) +
                  " are needed");
}

}  // namespace

void LOGEXAM(ExamArgs& a) {
  static State s;
  USRINIT();
  openSolutions();
  readClassList(a);
  const bool fits = a.NEXO <= MAXEXO && a.NOBS <= MAXOBS && a.NCOEF <= 21 && a.NEND <= 8 &&
                    a.NSTOC * (a.NSTOC + 1) / 2 + a.NCOEF <= 27 &&
                    a.NCOEF * (a.NCOEF + 1) / 2 <= 231 && a.NSTOC <= 3 && a.NSTUD <= MAXSTUD;
  if (!fits) dimensionExit(" KORVELAN-LOGIT: INSUFFICIENT DIMENSIONS");
  checkData(a, s);

  bookkeeping(a, s.sk);
  VCOPY(a.COEF.data(), a.NCOEF, a.COEF2.data());
  disturbanceProbe(a, s.sk, &LINMOD<4>, 21);
  a.ISEED = SEED;
  s.sk.NINIT0 = a.NINIT;
  s.sk.NFINSM0 = a.NFINSM;

  s.CGEN.resize(a.NCOEF);
  s.CEST.resize(a.NCOEF);
  s.U.resize(a.NOBS);
  s.row.resize(a.NEND + a.NEXO);
  s.work.resize(a.NEND, a.NOBS, a.NSTOC, a.NCOEF, s.sk.MAXBLK);

  if (a.NSTUD <= 0) withoutStudents(a, s);
  s.sk.ISTUD = 0;
  studentLoop(a, s.sk, StudentLoopSettings{RedoEntry::Restart, true, MAXATTEMPTS},
              [&] { return attempt(a, s); });
}

}  // namespace kv
