// KORVELAN-GARCH: for every student round values are drawn for b1, b2, b3,
// alfa0, alfa1 and beta1, and a round target for the volatility of the first
// period after the sample. OUTPUT is simulated with GARCH(1,1) disturbances
// and then, pass after pass, one Newton step of the maximum-likelihood
// estimation is taken on the simulated data and the generating parameters
// (and the sample's last shock, which sets the forecast volatility) are moved
// by 0.3 of the estimates' miss, until the estimates equal the round values
// within 1e-12. OUTPUT is printed with 13 decimals, so the printed table is
// the data that were estimated.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "frame/driver.hpp"
#include "frame/examfiles.hpp"
#include "frame/kernels.hpp"
#include "frame/leastsq.hpp"
#include "frame/names.hpp"
#include "frame/random.hpp"
#include "frame/records.hpp"
#include "frame/skeleton.hpp"
#include "frame/solvers.hpp"
#include "programs/garch/exam.hpp"

namespace kv {

namespace garch {

namespace {

constexpr int SEED = 3062007;
constexpr int MAXPRC = 600;      // disturbance batches of one attempt
constexpr int MAXPRV = 600;      // calibration passes of one attempt
constexpr double DRAWC = 0.1;    // constant of the draw check
constexpr double TOL = 1e-12;    // calibration tolerance on each of the seven values
constexpr double GAIN = 0.3;     // share of the miss that moves the generating values
constexpr double REL = 1e-4;     // relative step above which the Newton step searches
constexpr double HORRIBLE = 1e5; // largest estimate the calibration takes
constexpr double ZT = 2.0;       // the last shock a student starts from
constexpr int MAXSHIFT = 19;     // ISHIFT = ISTUD mod 20
constexpr int FIXED = 8;         // the last sample periods, at HOURS 0.1 and DUMMY 1
constexpr double HOURS_F = 0.1, DUMMY_F = 1.0;  // the regressors of those and the forecasts
constexpr double YMAXACC = -1.0; // every accepted OUTPUT is at most this
// Failed attempts of one student before the run gives up on the data file. A
// student of the sample takes a few at most.
constexpr int MAXATTEMPTS = 200;
// Without students: Newton steps on the data as read until no estimate moves
// by more than STILL times its size (or 1).
constexpr int MAXNEWTON = 200;
constexpr double STILL = 1e-10;
// The extreme round values the exams draw, for the set-up check that OUTPUT
// can be negative at all: the most favourable b1 and both signs of b2 and b3.
constexpr double B1LOW = -8000, B2LOW = 100, B2HIGH = 300, B3LOW = 1000, B3HIGH = 3000;

const std::string DIMENSIONS = " KORVELAN-GARCH: INSUFFICIENT DIMENSIONS";
const char* const FITMESSAGE = "A VALUE DOES NOT FIT ITS FIELD. TRASH AND REPEAT";

std::string number(double v, const char* format = "%.6g") {
  char text[48];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// alfa0, alfa1, beta1 at p[0..2] into the region the calibration works in.
void clampVariance(double* p) {
  if (p[0] < 0.001) p[0] = 0.001;
  if (p[1] < 0.001) p[1] = 0.001;
  if (p[2] < 0.001) p[2] = 0.001;
  if (p[1] > 0.999) p[1] = 0.999;
  if (p[2] > 0.999) p[2] = 0.999;
  if (p[1] + p[2] >= 0.999) p[2] = 0.999 - p[1];
}

// OUTPUT over the current sample from the generating parameters and the
// draws. False, after the message, when a variance is unusable.
bool simulate(Exam& ex) {
  ExamArgs& a = ex.a;
  Likelihood& L = ex.L;
  for (int k = 0; k < K; ++k) L.BCOEF[k] = ex.CGEN[k];
  L.ALFA0 = ex.CGEN[IALFA0];
  L.ALFA = ex.CGEN[IALFA1];
  L.BETA = ex.CGEN[IBETA1];
  const double u = L.ALFA0 / (1 - L.ALFA - L.BETA);
  a.YSSQ(1, a.NINIT - 1) = u;
  ex.HT(a.NINIT - 1) = u;
  VCOPY(L.BCOEF, K, a.COEF2.data());
  for (int t = a.NINIT; t <= a.NFINSM; ++t) {
    int IER = GARSIM(ex.io, ex.z(t), a.USTOC(1), t, L.ALFA0, L.ALFA, L.BETA, ex.HT, a.YSSQ);
    if (IER == 0)
      VSGAUS<VsgausFlag::AsEvaluatorLeaves>(LINMOD<K>, a.YOBS.data(), a.YSTOC.data(), a.NEND,
                                            a.NOBS, a.XOBS.data(), a.NEXO, a.USTOC.data(),
                                            a.NSTOC, t, a.YSTOC.col(t), a.YPREV.data(), IER,
                                            a.COEF2.data(), 1e-15, a.NCOEF2);
    if (IER != 0) {
      ex.io.writeList(CONSOLE, {" SI BUTTA E SI RICOMINCIA"});
      return false;
    }
  }
  a.USTOC.fill(0.0);
  return true;
}

// The forecast step at the estimates CEST: the sample moves to its shifted
// start, the likelihood is evaluated there, and the forecasts of OUTPUT and
// of the variance for the two periods after the sample are formed, at HOURS
// 0.1 and DUMMY 1. CEST(7) receives volat1.
void forecastStep(Exam& ex) {
  ExamArgs& a = ex.a;
  Likelihood& L = ex.L;
  Forecast& fc = ex.fc;
  a.NINIT = ex.sk.NINIT0 + ex.sk.ISHIFT;
  VALUNC(L, a.NINIT, a.NFINSM, ex.CEST);
  const double den = 1 - L.ALFA - L.BETA;
  fc.uncvar = den == 0 ? L.ALFA0 : L.ALFA0 / den;
  // With alfa1 + beta1 >= 1 the variance has no unconditional value.
  fc.uncvarExists = den > 0;
  const int T = a.NFINSM;
  for (int t = T + 1; t <= T + 2; ++t) {
    a.XOBS(1, t) = 1;
    a.XOBS(2, t) = HOURS_F;
    a.XOBS(3, t) = DUMMY_F;
  }
  a.USTOC(1) = 0;
  for (int t = a.NINIT; t <= a.NFINSM; ++t) a.YDET(1, t) = a.YSTOC(1, t);
  for (int t = T + 1; t <= T + 2; ++t) {
    int IER = 0;
    VSGAUS<VsgausFlag::AsEvaluatorLeaves>(LINMOD<K>, a.YOBS.data(), a.YDET.data(), a.NEND, a.NOBS,
                                          a.XOBS.data(), a.NEXO, a.USTOC.data(), a.NSTOC, t,
                                          a.YDET.col(t), a.YPREV.data(), IER, a.COEF2.data(),
                                          1e-15, a.NCOEF2);
    if (IER != 0)  // the linear evaluator never fails; a stop as the other numerical faults
      ex.io.fatal(a.dataFile + ": the forecast of period " + std::to_string(a.NFIRST + t - 1) +
                  " cannot be computed");
  }
  fc.forec1 = a.YDET(1, T + 1);
  fc.forec2 = a.YDET(1, T + 2);
  fc.h1 = L.ALFA * a.YSSQ(1, T) + L.ALFA0 + L.BETA * ex.HT(T);
  fc.volat1 = fc.h1 > 0 ? std::sqrt(fc.h1) : 0;
  // h(t+2) = alfa0 + (alfa1 + beta1) h(t+1), written around the unconditional
  // variance where there is one.
  fc.h2 = fc.uncvarExists ? (L.ALFA + L.BETA) * (fc.h1 - fc.uncvar) + fc.uncvar
                          : L.ALFA0 + (L.ALFA + L.BETA) * fc.h1;
  fc.volat2 = fc.h2 > 0 ? std::sqrt(fc.h2) : 0;
  ex.CEST[IVOLAT] = fc.volat1;
}

// One calibration pass: simulate from the generating parameters, one Newton
// step from the current estimates, the forecasts, and the moves of the
// generating parameters and the last shock.
Pass calibrationPass(Exam& ex) {
  ExamArgs& a = ex.a;
  clampVariance(&ex.CGEN[IALFA0]);
  if (!simulate(ex)) return Pass::Failed;
  VALUNC(ex.L, a.NINIT, a.NFINSM, ex.CEST);
  ex.newton.NCALL = 0;
  int IER = GARCNEWT(ex.L, ex.DYDB, a.NINIT, a.NFINSM, REL, 0, ex.newton, ex.CEST);
  // An estimate that is not a number fails this test too.
  for (int i = 0; i < N; ++i)
    if (!(std::fabs(ex.CEST[i]) <= HORRIBLE)) IER = 1;
  if (IER != 0) {
    ex.io.writeList(CONSOLE, {"ERRORS OR HORRIBLE ESTIMATES"});
    return Pass::Failed;
  }
  clampVariance(&ex.CEST[IALFA0]);
  forecastStep(ex);

  for (int i = 0; i < N; ++i) ex.CGEN[i] = ex.CGEN[i] - GAIN * (ex.CEST[i] - ex.CTARGT[i]);
  // The last shock moves h(T+1) towards VOLTRG^2: d approximates its slope.
  const double V2 = static_cast<double>(ex.VOLTRG) * ex.VOLTRG;
  double d = 2 * ex.L.ALFA * V2;
  if (!(d > 0.1)) d = 0.1;
  const int T = a.NFINSM;
  ex.z(T) = ex.z(T) + GAIN * (V2 - ex.fc.h1) / d;

  for (int i = 0; i < NPAR; ++i)
    if (!(std::fabs(ex.CEST[i] - ex.CTARGT[i]) <= TOL)) return Pass::NotYet;
  return Pass::Converged;
}

// One attempt of the current student; the loop head has restored the sample.
Attempt attempt(Exam& ex) {
  ExamArgs& a = ex.a;
  Skeleton& sk = ex.sk;
  const int T = a.NFINSM;
  const double n = a.NFINSM - a.NINIT + 1;
  sk.NPROVC = 0;
  for (;;) {
    sk.NPROVC = sk.NPROVC + 1;
    if (sk.NPROVC > MAXPRC) {
      ex.io.writeList(CONSOLE, {"UNABLE TO FIND GOOD RANDOM NUMBERS"});
      return Attempt::Redo;
    }
    drawBatch(ex.run, ex.ZDRAW, a.NINIT, a.NFINSM, a.NSTOC);
    if (DRAWCHK(ex.ZDRAW, a.NINIT, a.NFINSM, DRAWC, n)) break;
  }
  for (int t = T - FIXED + 1; t <= T; ++t) {
    a.XOBS(2, t) = HOURS_F;
    a.XOBS(3, t) = DUMMY_F;
  }
  ex.z(T) = ZT;

  double u[6];
  for (double& v : u) UNIRND(a.ISEED, v);
  roundTargets(u, ex.CTARGT);
  ex.VOLTRG = volatilityTarget(ex.CTARGT[IALFA0], ex.CTARGT[IALFA1], ex.CTARGT[IBETA1], ex.z(T));
  for (int k = 1; k <= K; ++k) a.COEF(k) = ex.CTARGT[k - 1];
  ex.CTARGT[IVOLAT] = ex.VOLTRG;
  std::copy(ex.CTARGT, ex.CTARGT + NPAR, ex.CEST);
  std::copy(ex.CTARGT, ex.CTARGT + NPAR, ex.CGEN);
  sk.ISHIFT = sk.ISTUD % (MAXSHIFT + 1);

  for (int t = 1; t <= a.NOBS; ++t) a.YSTOC(1, t) = a.YOBS(1, t);
  if (!simulate(ex)) return Attempt::Redo;
  // The derivatives of the unshifted sample serve every Newton step; the
  // least-squares estimates themselves are not used.
  OLSNUMD(ex.io, numModel(a, ex.sk), a.NINIT, a.NFINSM, a.YSTOC, ex.L.BCOEF, a.COEF2.span(),
          a.VCOV, a.YMAX, ex.ols, ex.DYDB);
  ex.io.writeList(CONSOLE, {ex.CTARGT[IALFA0], ex.CTARGT[IALFA1], ex.CTARGT[IBETA1]});

  switch (calibrate(sk, MAXPRV, [&] { return calibrationPass(ex); })) {
    case Calibration::Converged: break;
    case Calibration::LimitReached:
      ex.io.writeList(CONSOLE, {"NON CONVERGE. SI RICOMINCIA"});
      return Attempt::Redo;
    case Calibration::Failed: return Attempt::Redo;
  }

  for (int t = 1; t <= a.NOBS; ++t)
    if (!(a.YSTOC(1, t) <= YMAXACC)) {
      ex.io.writeList(CONSOLE, {"POSITIVE VALUES OF Y! CHANGE MODEL"});
      return Attempt::Redo;
    }
  ex.io.writeList(CONSOLE, {ex.z(T)});
  // The key must be the best maximum a package finds on the table as printed,
  // from its usual starts and a spread of others.
  if (!readPrintedTable(ex)) {
    ex.io.writeList(CONSOLE, {FITMESSAGE});
    return Attempt::Redo;
  }
  if (!keyIsBestOnTable(ex)) {
    ex.io.writeList(CONSOLE, {"A HIGHER MAXIMUM OF THE LIKELIHOOD EXISTS. TRASH AND REPEAT"});
    return Attempt::Redo;
  }
  if (!writeExam(ex, true)) {
    ex.io.writeList(CONSOLE, {FITMESSAGE});
    return Attempt::Redo;
  }
  return Attempt::Accepted;
}

// With no students: the model estimated by maximum likelihood on the data as
// read (as the table prints them): the best maximum from the starts a package
// uses, least squares with a spread of alfa1, beta1, within the admissible
// region (a point on its boundary only when it is the best), then Newton steps
// from it while they keep to the region and do not lower the likelihood. One
// exam with those estimates and their forecasts, so a teacher can look at a
// data file. An estimation that fails ends the run with a message.
[[noreturn]] void plainPass(Exam& ex) {
  ExamArgs& a = ex.a;
  Skeleton& sk = ex.sk;
  Likelihood& L = ex.L;
  auto noExam = [&](const std::string& why) {
    dimensionExit(ex.io, "*ERR* " + a.dataFile + ": " + why + "; no exam written");
  };
  a.NREPBL = 1;
  sk.ISTUD = 1;
  sk.ISHIFT = 0;
  sk.NPROVC = 0;
  // Least squares on the regressors themselves: they must not be collinear
  // over the sample, and must leave a residual variance to explain.
  double W[K];
  const LsFit ls = OLSFIT(
      K, a.NINIT, a.NFINSM, [&](int j, int t) { return a.XOBS(j, t); },
      [&](int t) { return a.YSTOC(1, t); }, MatView{a.VCOV.data(), a.VCOV.ld()}, W);
  if (!ls.ok())
    noExam(trimmed(a.EXONAM(1)) + ", " + trimmed(a.EXONAM(2)) + " and " + trimmed(a.EXONAM(3)) +
           " are collinear over the sample (inversion code " + std::to_string(ls.IERR) +
           "): the model cannot be estimated");
  if (!(ls.RSS > 0))
    noExam("OUTPUT is an exact linear function of the regressors over the sample: there is no "
           "variance to estimate");
  // The data as the table prints them.
  if (!readPrintedTable(ex)) noExam("a value of the sample does not fit the printed table");
  for (int t = a.NINIT; t <= a.NFINSM; ++t) a.YSTOC(1, t) = ex.pf.YP(1, t);
  for (int k = 0; k < K; ++k) L.BCOEF[k] = a.COEF(k + 1);
  a.USTOC.fill(0.0);
  if (OLSNUMD(ex.io, numModel(a, ex.sk), a.NINIT, a.NFINSM, a.YSTOC, L.BCOEF, a.COEF2.span(),
              a.VCOV, a.YMAX, ex.ols, ex.DYDB) != OlsnumStatus::Ok)
    noExam("least squares on the derivatives of the model fail over the sample");

  const MultiStartResult& best = bestOnTable(ex);
  if (best.start < 0)
    noExam("the likelihood cannot be evaluated from any start (least squares on the table "
           "leave no variance)");
  double* theta = ex.CEST;
  std::copy(best.x.begin(), best.x.end(), theta);
  // Newton steps refine the maximum found; a step that leaves the region or
  // lowers the likelihood ends them, and the point before is kept.
  double trial[NPAR] = {};
  std::copy(theta, theta + N, trial);
  double logL = -best.f;
  int steps = 0;
  bool still = false;
  while (!still && steps < MAXNEWTON) {
    double before[N];
    std::copy(trial, trial + N, before);
    VALUNC(L, a.NINIT, a.NFINSM, trial);
    ex.newton.NCALL = 0;
    if (GARCNEWT(L, ex.DYDB, a.NINIT, a.NFINSM, REL, 0, ex.newton, trial) != 0) break;
    if (!admissibleVariance(trial)) break;
    const double next = VALUNC(L, a.NINIT, a.NFINSM, trial);
    if (!(next >= logL)) break;
    steps = steps + 1;
    logL = next;
    std::copy(trial, trial + N, theta);
    still = true;
    for (int i = 0; i < N; ++i)
      still = still &&
              std::fabs(trial[i] - before[i]) <= STILL * std::max(1.0, std::fabs(trial[i]));
  }
  sk.NPROVE = steps;
  forecastStep(ex);
  ex.io.writeList(CONSOLE, {std::span<const double>(ex.CEST, NPAR)});
  writeExam(ex, false);
  finishRun(ex.io);
}

// The one shape of data this exam is built for, and a sample with room for
// the pre-sample period, the forecasts and every student's shift.
void checkShape(Exam& ex) {
  ExamArgs& a = ex.a;
  const std::string& dat = a.dataFile;
  const int students = a.NSTUD > 0 ? a.NSTUD : 0;
  const int maxShift = std::min(students, MAXSHIFT);
  // A student's sample keeps its eight fixed periods and room for the six
  // parameters; the data as read, room for the parameters.
  const int minSample = students > 0 ? FIXED + N : N + 1;
  const std::string left = "sample periods after the largest shift of " + std::to_string(maxShift) +
                           " (NFINPER - NINIPER + 1 - " + std::to_string(maxShift) + ")";
  checkDimensions(
      ex.io, DIMENSIONS,
      {{dat, "endogenous series (NEND; the exam explains OUTPUT)", a.NEND, Limit::AtLeast, 1},
       {dat, "residual series (NSTOC)", a.NSTOC, Limit::AtLeast, 1},
       {dat, "exogenous series (NEXO; CONSTANT, HOURS, DUMMY)", a.NEXO, Limit::AtLeast, K},
       {dat, "exogenous series (NEXO; CONSTANT, HOURS, DUMMY)", a.NEXO, Limit::AtMost, K},
       {dat, "coefficients (NCOEF; b1, b2, b3)", a.NCOEF, Limit::AtLeast, K},
       {dat, "coefficients (NCOEF; b1, b2, b3)", a.NCOEF, Limit::AtMost, K},
       {dat, "coefficients in the first block", a.NCOEF >= 1 ? a.IBLK(1) : 0, Limit::AtLeast, K},
       {dat, "periods before the sample (NINIPER - NFIRST; the pre-sample period)", a.NINIT - 1,
        Limit::AtLeast, 1},
       {dat, "periods after the sample (NLAST - NFINPER; the two forecast periods)",
        a.NOBS - a.NFINSM, Limit::AtLeast, 2},
       {dat, left, a.NSIM - maxShift, Limit::AtLeast, minSample}});
}

// Values the exam cannot use: regressors it cannot print as they are, a
// constant that is not 1; without students, series that do not cover the
// sample or an OUTPUT too wide for the table.
void checkData(Exam& ex) {
  ExamArgs& a = ex.a;
  Units& io = ex.io;
  const std::string& dat = a.dataFile;
  static const Layout printed("(F8.3)");
  for (int j = 1; j <= K; ++j) {
    checkSeriesField(ex.run, SeriesKind::Exogenous, j, printed, FieldRule::PrintsExactly);
    if (j == 1) checkConstantSeries(ex.run, 1);
  }

  if (a.NSTUD < 1) {
    // The data as read are used as they stand: every series must cover the
    // sample, and OUTPUT must fit its printed field.
    checkSampleCovered(ex.run, a.NFIRST + a.NINIT - 1, a.NFIRST + a.NFINSM - 1);
    static const Layout printedY("(F21.13)");
    for (int t = a.NINIT; t <= a.NFINSM; ++t)
      if (firstOverflow(printedY, {a.YOBS(1, t)}) != 0)
        dimensionExit(io, "*ERR* " + dat + ": series " + trimmed(a.ENDNAM(1)) + ", period " +
                              std::to_string(a.NFIRST + t - 1) +
                              ": the value does not fit the printed table (F21.13)");
  } else {
    checkExtendable(ex.run);  // the students' series are extended over every period
  }

}

// For a class: OUTPUT values that no student's data could pass the acceptance
// with. The series are extended over the data period first, as the first
// student's attempt extends them again: outside the sample every student keeps
// the extended OUTPUT of the file, inside it the extended regressors.
void checkAcceptable(Exam& ex) {
  ExamArgs& a = ex.a;
  Units& io = ex.io;
  const std::string& dat = a.dataFile;
  EXTDATA(ex.run, ex.sk);
  for (int t = 1; t <= a.NOBS; ++t) {
    if (t >= a.NINIT && t <= a.NFINSM) continue;
    const int p = a.NFIRST + t - 1;
    const double y = a.YOBS(1, t);
    if (!(y <= YMAXACC))
      dimensionExit(io, "*ERR* " + dat + ": series " + trimmed(a.ENDNAM(1)) + ", period " +
                            std::to_string(p) + ": the value " + number(y) +
                            (p < a.IY1(1) || p > a.IY2(1)
                                 ? " (repeated from the periods " + periods(a.IY1(1), a.IY2(1)) +
                                       " the file gives)"
                                 : std::string()) +
                            " is above -1.0; outside the sample every student keeps it, and a "
                            "student is accepted only when every OUTPUT is at most -1.0");
  }
  // Inside the sample OUTPUT is b1 + b2 HOURS + b3 DUMMY + e. Where even the
  // most favourable round values put its expectation above -1, no drawn
  // disturbance makes a student's data acceptable in practice.
  for (int t = a.NINIT; t <= a.NFINSM - FIXED; ++t) {
    const double h = a.XOBS(2, t), d = a.XOBS(3, t);
    const double best = B1LOW + (h >= 0 ? B2LOW : B2HIGH) * h + (d >= 0 ? B3LOW : B3HIGH) * d;
    if (!(best <= YMAXACC))
      dimensionExit(io, "*ERR* " + dat + ": period " + std::to_string(a.NFIRST + t - 1) + ": " +
                            trimmed(a.EXONAM(2)) + " " + number(h, "%.3f") + " and " +
                            trimmed(a.EXONAM(3)) + " " + number(d, "%.3f") +
                            " put the expected OUTPUT at " + number(best, "%.2f") +
                            " or above for every coefficient the exams draw; a student is "
                            "accepted only when every OUTPUT is at most -1.0");
  }
}

}  // namespace

void roundTargets(const double u[6], double* CTARGT) {
  // Each draw picks its value by the thresholds 0.3, 0.7, 0.8, 0.9; a
  // threshold belongs to the lower value.
  auto pick = [](double v, double v1, double v2, double v3, double v4, double v5) {
    if (v <= 0.3) return v1;
    if (v <= 0.7) return v2;
    if (v <= 0.8) return v3;
    if (v <= 0.9) return v4;
    return v5;
  };
  CTARGT[0] = pick(u[0], -6000, -7000, -8000, -8000, -8000);
  CTARGT[1] = pick(u[1], 100, 200, 300, 300, 300);
  CTARGT[2] = pick(u[2], 1000, 2000, 3000, 3000, 3000);
  CTARGT[IALFA0] = pick(u[3], 3000, 6000, 9000, 9000, 9000);
  CTARGT[IALFA1] = pick(u[4], 0.1, 0.2, 0.3, 0.3, 0.3);
  CTARGT[IBETA1] = pick(u[5], 0.4, 0.5, 0.6, 0.7, 0.8);
  double& alfa1 = CTARGT[IALFA1];
  double& beta1 = CTARGT[IBETA1];
  if (alfa1 + beta1 >= 0.90001) beta1 = 0.9 - alfa1;
  if (alfa1 + beta1 <= 0.49999) beta1 = 0.5 - alfa1;
}

int volatilityTarget(double alfa0, double alfa1, double beta1, double zT) {
  const double uncvar = alfa0 / (1 - alfa1 - beta1);
  const double shock = std::sqrt(uncvar) * zT;
  const double h = alfa1 * (shock * shock) + alfa0 + beta1 * uncvar + 0.1;
  const int v = static_cast<int>(std::sqrt(h) + 0.1 + 0.1);
  return 10 * (v / 10);
}

}  // namespace garch

void EXAMGAR(Run& run) {
  using namespace garch;
  Exam ex(run);
  ExamArgs& a = ex.a;
  Units& io = ex.io;
  USRINIT();
  openSolutions(io);
  readClassList(run);
  a.IDYN = 1;
  const std::string& dat = a.dataFile;
  checkDimensions(io, DIMENSIONS,
                  {{dat, "exogenous series (NEXO)", a.NEXO, Limit::AtMost, 4},
                   {dat, "periods (NOBS)", a.NOBS, Limit::AtMost, MAXOBS},
                   {dat, "coefficients (NCOEF)", a.NCOEF, Limit::AtMost, LD},
                   {dat, "endogenous series (NEND)", a.NEND, Limit::AtMost, 1},
                   {dat, "GARCH parameters (NPAR = NCOEF + 4)", a.NCOEF + 4, Limit::AtMost, LD},
                   {dat, "NCOEF(NCOEF+1)/2", a.NCOEF * (a.NCOEF + 1) / 2, Limit::AtMost, 231},
                   {dat, "residual series (NSTOC)", a.NSTOC, Limit::AtMost, 1},
                   {"NAMES.TXT", "names", a.NSTUD, Limit::AtMost, MAXSTUD}});
  checkShape(ex);
  checkData(ex);

  bookkeeping(run, ex.sk);
  for (int k = 0; k < K; ++k) ex.L.BCOEF[k] = a.COEF(k + 1);
  VCOPY(ex.L.BCOEF, K, a.COEF2.data());
  disturbanceProbe(run, ex.sk, LINMOD<K>);
  io.writeList(CONSOLE, {ex.sk.MAXBLK, a.NEXO + a.NEND, a.NCOEF});
  sizeCheck(run, ex.sk, LD);
  if (a.NSTUD >= 1) checkAcceptable(ex);

  ex.ZDRAW.resize(norrndCount(a.NSTOC), a.NOBS);
  ex.HT.resize(a.NOBS);
  ex.DYDB.resize(LD, a.NOBS);
  ex.ols.allocate(a.NCOEF, ex.sk.MAXBLK, a.NSTOC, a.NEND);
  ex.newton.allocate(a.NOBS);
  ex.pf.allocate(a.NEXO, a.NOBS);
  a.ISEED = SEED;
  const StudentLoopSettings settings{
      RedoEntry::Restart, ExtendWhen::FirstStudent, MAXATTEMPTS,
      "CHECK THAT HOURS AND DUMMY HAVE THE SCALE THE README GIVES: OUTPUT = b1 + b2 HOURS + "
      "b3 DUMMY + e MUST STAY AT MOST -1.0 IN EVERY PERIOD"};
  runStudents(run, ex.sk, settings, [&] { plainPass(ex); }, [&] { return attempt(ex); });
}

void shapeGarch(Run& run) {
  checkSeriesNames(run, " KORVELAN-GARCH: THE DATA FILE MUST HOLD OUTPUT, THE CONSTANT, HOURS AND DUMMY",
                   "OUTPUT = d1 + d2 HOURS + d3 DUMMY + e", {"OUTPUT"}, {"", "HOURS", "DUMMY"});
}

}  // namespace kv
