// KORVELAN-REGRE2: for every student the disturbances are drawn (white, or a
// moving average of order one or two), REALINV is generated from the data
// file's regressors with round coefficients, and the disturbances are then
// replaced, pass after pass, by the estimation residuals whitened by their own
// Cholesky factor and coloured by the target's, until least squares reproduces
// the targets. The sample is rounded to the two printed decimals and single
// REALGNP, REALINT and REALINV values are nudged until the estimates on the
// printed data lie just beyond the round values: b1, b2 and the variance at or
// above them, b3 at or below. The answers come from the printed table.
#include <cmath>
#include <cstdio>
#include <string>

#include "frame/cholrev.hpp"
#include "frame/driver.hpp"
#include "frame/examfiles.hpp"
#include "frame/kernels.hpp"
#include "frame/names.hpp"
#include "frame/records.hpp"
#include "programs/regre2/regre2.hpp"

namespace kv {

namespace regre2 {

namespace {

constexpr int SEED = 3062007;
constexpr double ACCEPT = 0.01;    // largest distance of an accepted student
constexpr double DWMAX = 2.1;      // largest Durbin-Watson value of an accepted student
constexpr double DRAWC = 0.05;     // constant of the draw check
constexpr double FIRST_STEP = 0.01;
constexpr int PASSES = 6;
constexpr int MAXSHIFT = 9;
constexpr double FLOOR = 10;       // REALINV below 10 is raised by 10 at a time
// The calibration has no pass limit of its own. On sound data it converges in
// two or three passes; on regressors out of scale the estimates never settle
// within the tolerance, and this limit redoes the student instead.
constexpr int MAXPRV = 50;
// The draw check passes about one batch in six hundred; this many never fail
// in practice and only bound the loop.
constexpr int MAXPRC = 20000;
// Failed attempts of one student before the run gives up on the data file. A
// student of the sample needs a dozen at most.
constexpr int MAXATTEMPTS = 200;
// REALINV further below its floor than this many raises comes from
// regressors out of scale.
constexpr int MAXRAISES = 1000;

// The evaluator of this exam: LINMOD with its terms added in the order
// b2*REALGNP + b1*CONSTANT + b3*REALINT + u.
void linmod(const double*, const double* X, int NEXO, int, int IT, const double*, int,
            const double* USTOC, const double* COEF, double* YOUT, int&, int, int) {
  const double* x = X + static_cast<long>(IT - 1) * NEXO;
  YOUT[0] = COEF[1] * x[1] + COEF[0] * x[0] + COEF[2] * x[2] + USTOC[0];
}

double distance(const Exam& ex, const LsFit& f) {
  const double est[4] = {f.b[0], f.b[1], f.b[2], f.s2};
  return DISTR2A(est, ex.CTONDI);
}

// Residual e(t) of the fit `f` on row t of the rounded sample.
double residual(const Exam& ex, const LsFit& f, int t) {
  return ex.y(t) - (f.b[0] * ex.X(1, t) + f.b[1] * ex.X(2, t) + f.b[2] * ex.X(3, t));
}


// A value of year t that the printed table cannot show (`row` 1 REALINV,
// 2.. the regressors) ends the run, naming the series, the year and the student.
[[noreturn]] void outOfScale(Exam& ex, int t, int row, double v) {
  ExamArgs& a = ex.a;
  char value[32];
  std::snprintf(value, sizeof value, "%.6g", v);
  dimensionExit(ex.io, "*ERR* " + a.dataFile + ": student " + NUM3(ex.sk.ISTUD) + ", series " +
                           trimmed(row == 1 ? a.ENDNAM(1) : a.EXONAM(row - 1)) + ", year " +
                           std::to_string(a.NFIRST + t - 1) + ": the value " + value +
                           " does not fit the printed table (F9.2); the data are out of scale");
}

// Rounds row t through the printed layout into the rounded sample.
void roundRow(Exam& ex, int t, double dependent, const double* regressors) {
  const int bad =
      ROUNDROW(ex.sk.ROWBUF, rowLayout(), t, dependent,
               std::span<const double>(regressors, static_cast<size_t>(ex.a.NEXO)),
               std::span<double>(ex.RS.col(t), static_cast<size_t>(1 + ex.a.NEXO)));
  if (bad != 0) outOfScale(ex, t, bad, bad == 1 ? dependent : regressors[bad - 2]);
}

// The rounded sample: every sample row of the generated data through the
// printed layout, so the fit sees exactly the table the student gets.
void roundSample(Exam& ex) {
  for (int t = ex.a.NINIT; t <= ex.a.NFINSM; ++t)
    roundRow(ex, t, ex.a.YSTOC(1, t), ex.a.XOBS.col(t));
}

// Rounds one value of row t of the rounded sample (`row` 1 REALINV, 2.. the
// regressors) through its printed field F9.2, as rounding the whole row does:
// every other value of the row is a printed value already, which the row
// layout writes and reads back unchanged. A value the table cannot show ends
// the run like a row that does not fit.
void roundValue(Exam& ex, int t, int row) {
  static const Layout field("(F9.2)");
  double& v = ex.RS(row, t);
  if (ex.sk.ROWBUF.write(field, {v}) != 0) outOfScale(ex, t, row, v);
  ex.sk.ROWBUF.read(field, {v});
}

// The greedy search on REALGNP, REALINT and REALINV of the rounded sample. A
// moved regressor takes REALINV along through the current coefficients (which
// follow the estimates of every kept move) and the row's stored residual; a
// move that does not improve puts back both values the row had at its best.
// Rounding row t after a move rounds the values that moved; the row's other
// values, and the values a restore puts back, are printed values already.
class Search final : public SearchProblem {
 public:
  explicit Search(Exam& ex) : ex_(ex) {}
  int columns() const override { return 3; }
  // Columns: 1 REALGNP = X(2,t), 2 REALINT = X(3,t), 3 REALINV = y(t).
  double& value(int t, int column) override {
    return column == 3 ? ex_.RS(1, t) : ex_.RS(2 + column, t);
  }
  void settle(int t, int column) override {
    if (column != 3) {
      roundValue(ex_, t, 2 + column);
      const Vec<double>& C = ex_.a.COEF;
      ex_.RS(1, t) = C(2) * ex_.X(2, t) + C(1) * ex_.X(1, t) + C(3) * ex_.X(3, t) +
                     ex_.a.URES(1, t);
    }
    roundValue(ex_, t, 1);
  }
  double trial() override {
    ex_.last = roundedFit(ex_, nullptr);
    return distance(ex_, ex_.last);
  }
  void kept(int t, int) override {
    for (int k = 1; k <= K; ++k) ex_.a.COEF(k) = ex_.last.b[k - 1];
    ex_.a.URES(1, t) = residual(ex_, ex_.last, t);
  }
  void remember(int t, int) override { besty_ = ex_.y(t); }
  void restore(int t, int column, double best) override {
    value(t, column) = best;
    ex_.RS(1, t) = besty_;
  }
  void passMessage(int IGIRI, double DB) override {
    static const Layout layout("('IGIRI,MINIMUM DISTANCE=',I3,G20.10)");
    ex_.io.write(CONSOLE, layout, {IGIRI, DB});
  }

 private:
  Exam& ex_;
  double besty_ = 0;  // REALINV of the row at its best so far
};

// Round values and moving-average weights of student ISTUD, later rules
// overriding earlier ones.
void roundValues(int ISTUD, double* c, double* phi) {
  c[1] = 0.1;
  if (ISTUD % 5 == 0) {
    c[0] = 10, c[2] = -10, phi[0] = 1, phi[1] = 0;
  } else {
    c[0] = 20, c[2] = -5, phi[0] = 0, phi[1] = 0;
  }
  if (ISTUD % 2 == 0) {
    c[0] = 30, c[2] = -2, c[3] = 100;
  } else {
    c[3] = 400;
  }
  if (ISTUD % 3 == 0) phi[0] = 0, phi[1] = 1;
}

// REALINV below 10 is raised by 10 as often as needed, in every column. A
// value a thousand raises below comes from regressors out of scale: the run
// ends naming the year and its values instead of raising for hours.
void floorRealinv(Exam& ex) {
  ExamArgs& a = ex.a;
  for (int t = 1; t <= a.NOBS; ++t) {
    const double before = a.YSTOC(1, t);
    if (raiseToFloor(a.YSTOC(1, t), FLOOR, FLOOR, MAXRAISES)) continue;
    std::string values;
    char v[48];
    for (int j = 1; j <= a.NEXO; ++j) {
      std::snprintf(v, sizeof v, " %s=%.2f", trimmed(a.EXONAM(j)).c_str(), a.XOBS(j, t));
      values += v;
    }
    std::snprintf(v, sizeof v, "%.6g", before);
    dimensionExit(ex.io, "*ERR* " + a.dataFile + ": year " + std::to_string(a.NFIRST + t - 1) +
                             ": REALINV " + v + " lies more than " + std::to_string(MAXRAISES) +
                             " raises of 10 below its floor; the values of this year" + values +
                             " are out of scale for this exam");
  }
}

// The estimation of the generated data, with no disturbance: least squares
// from numerical derivatives at CEST (its failure leaves CEST as it was and
// the pass goes on), then the residuals and their variance at the estimates.
void estimateGenerated(Exam& ex) {
  ExamArgs& a = ex.a;
  a.USTOC.fill(0.0);
  const NumModel m = numModel(a, ex.sk);
  OLSNUM(ex.io, olsSingularMessage(), linmod, m, a.NINIT, a.NFINSM, a.YSTOC, ex.CEST,
         a.COEF2.span(), a.VCOV, ex.FBASE, ex.ols);
  RESCOV(linmod, m, a.NINIT, a.NFINSM, a.YSTOC, a.IDYN == 0 ? a.YOBS : a.YSTOC, ex.CEST,
         a.COEF2.span(), a.NCOEF2, a.URES, a.SIGU, ex.ols);
}

// One calibration pass: generate REALINV from the targets and the current
// disturbances, estimate, whiten the residuals into the next disturbances,
// shift the sample.
Pass calibrationPass(Exam& ex) {
  ExamArgs& a = ex.a;
  for (int k = 1; k <= K; ++k) ex.CEST[k - 1] = a.COEF(k);
  a.WEND(1, 1) = ex.TFAC;
  VCOPY(ex.CEST, K, a.COEF2.data());
  for (int t = a.NINIT; t <= a.NFINSM; ++t) {
    VECMAT(ex.ZDRAW.col(t), a.WEND.data(), a.NEND, a.USTOC.data(), a.NSTOC);
    int ierr = 0;
    GAUSSD(ex.run.gaussd, ex.io, linmod, a.YOBS.data(), a.YSTOC.data(), a.NEND, a.NOBS,
           a.XOBS.data(), a.NEXO, a.USTOC.data(), a.NSTOC, t, a.YSTOC.col(t), a.YPREV.data(),
           ierr, a.COEF2.data(), 1e-15, a.NCOEF2);
    // A fatal failure, without the closing lines, as the other numerical ones.
    if (ierr != 0)
      ex.io.fatal(a.dataFile + ": student " + NUM3(ex.sk.ISTUD) + ", year " +
                  std::to_string(a.NFIRST + t - 1) +
                  ": REALINV cannot be generated from the regressors of this year");
  }
  floorRealinv(ex);
  estimateGenerated(ex);

  // z(t) := e(t) / sqrt(S): the residuals whitened by their own factor; the
  // next pass colours them with the target factor.
  if (CHOLREV(a.SIGU.data(), a.NSTOC, a.WEND.data(), a.NEND, a.NSTOC) != 0) {
    ex.io.writeList(CONSOLE, {"RESIDUAL VARIANCE NOT POSITIVE. TRASH AND REPEAT"});
    return Pass::Failed;
  }
  int ierr = 0;
  MATINV(a.WEND.data(), a.NEND, a.NSTOC, ex.W, ierr);  // the factor of a positive variance
  for (int t = a.NINIT; t <= a.NFINSM; ++t) ex.ZDRAW(1, t) = 0 + a.WEND(1, 1) * a.URES(1, t);
  // The targets are met in the units of the data: each coefficient's miss
  // times the size of its regressor, and the standard deviation's miss,
  // against the size of the generated REALINV over the sample just fitted.
  const double size = seriesSize(a.YSTOC, 1, a.NINIT, a.NFINSM);
  bool met = meetsTarget(std::sqrt(a.SIGU(1, 1)), std::sqrt(ex.TCOV), 1, size, SDREL);
  for (int k = 1; k <= K; ++k)
    met = met && meetsTarget(ex.CEST[k - 1], a.COEF(k), seriesSize(a.XOBS, k, a.NINIT, a.NFINSM),
                             size, COEFREL);
  a.NINIT = ex.sk.NINIT0 + ex.sk.ISHIFT;
  return met ? Pass::Converged : Pass::NotYet;
}

// The statistics of an accepted fit and the output. Redo when the
// Durbin-Watson value rejects the student (silently, when `dwTest`) or an
// answer would not fit its field (when `requireFit`).
Attempt finish(Exam& ex, const LsFit& f, bool dwTest, bool requireFit) {
  const Sample s{ex.RS, ex.a.NINIT, ex.a.NFINSM};
  Answers r;
  basicStatistics(s, f, ex.xtxinv(), ex.e(), r);
  if (dwTest && r.DW > DWMAX) return Attempt::Redo;
  const int ierr = lmTest(s, ex.e(), ex.xtxinv(), ex.W, r);
  if (ierr != 0) inversionError(ex, ierr, "the fits of the LM test");
  if (!output(ex, f, r, requireFit)) {
    ex.io.writeList(CONSOLE, {"AN ANSWER DOES NOT FIT ITS FIELD. TRASH AND REPEAT"});
    return Attempt::Redo;
  }
  return Attempt::Accepted;
}

// One attempt of the current student.
Attempt attempt(Exam& ex) {
  ExamArgs& a = ex.a;
  Skeleton& sk = ex.sk;
  const int n = a.NFINSM - a.NINIT + 1;
  sk.NPROVC = 0;
  do {
    sk.NPROVC = sk.NPROVC + 1;
    if (sk.NPROVC > MAXPRC) {
      ex.io.writeList(CONSOLE, {"NO DRAW PASSED THE CHECK IN " + std::to_string(MAXPRC) +
                                    " BATCHES. TRASH AND REPEAT"});
      return Attempt::Redo;
    }
    drawBatch(ex.run, ex.ZDRAW, a.NINIT, a.NFINSM, a.NSTOC);
  } while (!DRAWCHK(ex.ZDRAW, a.NINIT, a.NFINSM, DRAWC, n));

  roundValues(sk.ISTUD, ex.CTONDI, ex.PHIMA);
  a.COEF(1) = ex.CTONDI[0] + 0.0001;
  a.COEF(2) = ex.CTONDI[1] + 0.0001;
  a.COEF(3) = ex.CTONDI[2] - 0.0001;
  ex.TCOV = ex.CTONDI[3] + 0.0001;

  // The moving average of the draws; the first period has no past.
  for (int t = a.NINIT; t <= a.NFINSM; ++t) ex.ZRAW(t) = ex.ZDRAW(1, t);
  for (int t = a.NINIT; t <= a.NFINSM; ++t) {
    const double z1 = t - 1 >= a.NINIT ? ex.ZRAW(t - 1) : 0;
    const double z2 = t - 2 >= a.NINIT ? ex.ZRAW(t - 2) : 0;
    ex.ZDRAW(1, t) = ex.ZRAW(t) + ex.PHIMA[0] * z1 + ex.PHIMA[1] * z2;
  }
  sk.ISHIFT = sk.ISTUD % 10;

  // The target factor; the target variance is at least 100.0001.
  a.SIGU(1, 1) = ex.TCOV;
  CHOLREV(a.SIGU.data(), a.NSTOC, a.WEND.data(), a.NEND, a.NSTOC);
  ex.TFAC = a.WEND(1, 1);
  for (int t = 1; t <= a.NOBS; ++t)
    for (int i = 1; i <= a.NEND; ++i) a.YSTOC(i, t) = a.YOBS(i, t);

  switch (calibrate(sk, MAXPRV, [&] { return calibrationPass(ex); })) {
    case Calibration::Converged: break;
    case Calibration::LimitReached:
      ex.io.writeList(CONSOLE, {"CALIBRATION DID NOT CONVERGE IN " + std::to_string(MAXPRV) +
                                    " PASSES. TRASH AND REPEAT"});
      return Attempt::Redo;
    case Calibration::Failed: return Attempt::Redo;
  }

  roundSample(ex);
  // The search starts from the fit on the rounded data, whose residuals the
  // dependent rule adds back.
  ex.last = roundedFit(ex, ex.e().data());
  double DB = distance(ex, ex.last);
  Search search(ex);
  GRDSRCH(search, PASSES, a.NINIT, a.NFINSM, FIRST_STEP, DB);

  const LsFit f = roundedFit(ex, nullptr);
  ex.io.writeList(CONSOLE, {f.b[0], f.b[1], f.b[2], f.s2});
  const double D2 = distance(ex, f);
  ex.io.writeList(CONSOLE, {"DISTAN=", D2});
  if (!(D2 < ACCEPT)) {
    ex.io.writeList(CONSOLE, {"NOT GOOD. TRASH AND REPEAT"});
    return Attempt::Redo;
  }
  // The key prints the estimates where the round values are meant: each must
  // read as its round value at the key's precision.
  if (!keyMatchesTable({{ex.CTONDI[0], f.b[0], 5, 1},
                        {ex.CTONDI[1], f.b[1], 5, 1},
                        {ex.CTONDI[2], f.b[2], 5, 1},
                        {ex.CTONDI[3], f.s2, 7, 1}})) {
    ex.io.writeList(CONSOLE, {"KEY DIFFERS FROM THE PRINTED TABLE. TRASH AND REPEAT"});
    return Attempt::Redo;
  }
  static const Layout accepted("(4F15.10,G20.11)");
  ex.io.write(CONSOLE, accepted, {f.b[0], f.b[1], f.b[2], f.s2, DB});
  return finish(ex, f, true, true);
}

// With no students: one exam on the data as read, rounded through the printed
// layout, so a teacher can check a data file before using it with a class.
[[noreturn]] void plainPass(Exam& ex) {
  ExamArgs& a = ex.a;
  a.NREPBL = 1;
  ex.sk.ISTUD = 1;
  floorRealinv(ex);
  estimateGenerated(ex);
  roundSample(ex);
  const LsFit f = roundedFit(ex, ex.e().data());
  ex.sk.NPROVC = 0;
  ex.sk.NPROVE = 0;
  finish(ex, f, false, false);
  finishRun(ex.io);
}

// Set-up checks beyond the dimension limits: the one shape of data this exam
// is built for (a second residual series is left to the disturbance probe),
// values that fit the printed table, a sample that keeps a degree of freedom
// for every test after the largest shift, and series the exam can use over it.
void checkData(Exam& ex) {
  ExamArgs& a = ex.a;
  const std::string& dat = a.dataFile;
  const int maxShift = a.NSTUD < MAXSHIFT ? (a.NSTUD > 0 ? a.NSTUD : 0) : MAXSHIFT;
  const std::string shortest = "sample years after the largest shift of " +
                               std::to_string(maxShift) + " (NFINPER - NINIPER + 1 - " +
                               std::to_string(maxShift) + ")";
  checkDimensions(ex.io, " KORVELAN-REGRE2: INSUFFICIENT DIMENSIONS",
                  {{dat, "endogenous series (NEND; the exam explains REALINV)", a.NEND,
                    Limit::AtMost, 1},
                   {dat, "exogenous series (NEXO; CONSTANT, REALGNP, REALINT)", a.NEXO,
                    Limit::AtLeast, K},
                   {dat, "exogenous series (NEXO; CONSTANT, REALGNP, REALINT)", a.NEXO,
                    Limit::AtMost, K},
                   {dat, "coefficients (NCOEF)", a.NCOEF, Limit::AtLeast, K},
                   {dat, "coefficients (NCOEF)", a.NCOEF, Limit::AtMost, K},
                   {dat, "coefficients in the first block", a.NCOEF >= 1 ? a.IBLK(1) : 0,
                    Limit::AtLeast, K},
                   {dat, shortest, a.NSIM - maxShift, Limit::AtLeast, KA + 1}});

  // Every value is printed under F9.2; one that does not fit could not be
  // shown to the student. b1 is the intercept of the model the paper prints:
  // its series holds 1.
  static const Layout field("(F9.2)");
  checkSeriesField(ex.run, SeriesKind::Endogenous, 1, field, FieldRule::Fits);
  for (int j = 1; j <= a.NEXO; ++j) checkSeriesField(ex.run, SeriesKind::Exogenous, j, field, FieldRule::Fits);
  checkConstantSeries(ex.run, 1);

  // The students' data are extended over every column; the data as read are
  // used as they stand, so every series must cover the sample.
  checkExtendableOrCovered(ex.run, a.NINIPER, a.NFIRST + a.NFINSM - 1);
}

}  // namespace

const Layout& rowLayout() {
  static const Layout layout("(I5,2X,5F9.2)");
  return layout;
}

[[noreturn]] void inversionError(Exam& ex, int ierr, std::string_view fit) {
  regressionInversionStop(ex.run, ex.sk.ISTUD, ierr, fit, K, ex.a.NINIT, ex.a.NFINSM,
                          [&](int j, int t) { return ex.X(j, t); });
}

LsFit roundedFit(Exam& ex, double* resid) {
  auto x = [&](int j, int t) { return ex.X(j, t); };
  auto y = [&](int t) { return ex.y(t); };
  const LsFit f =
      OLSFIT(K, ex.a.NINIT, ex.a.NFINSM, x, y, ex.xtxinv(), ex.W, ResidualForm::FittedFirst, resid);
  if (!f.ok())
    inversionError(ex, f.IERR, "the fit of " + trimmed(ex.a.ENDNAM(1)) + " on the printed table");
  return f;
}

}  // namespace regre2

void EXAMRG2(Run& run) {
  using namespace regre2;
  Exam ex(run);
  ExamArgs& a = ex.a;
  USRINIT();
  openSolutions(ex.io);
  if (a.NSTUD != 0) {
    readClassList(run);
    ex.io.writeList(CONSOLE, {a.NSTUD});
  }
  a.IDYN = 0;
  const std::string& dat = a.dataFile;
  checkDimensions(ex.io, " KORVELAN-REGRE2: INSUFFICIENT DIMENSIONS",
                  regressionLimits(a, MAXEXO, MAXOBS),
                  {{dat, "years before the sample (NINIPER - NFIRST)", a.NINIT - 1,
                    Limit::AtLeast, 2},
                   {dat, "NEXO + 2", a.NEXO + 2, Limit::AtMost, 30}});
  checkData(ex);

  bookkeeping(run, ex.sk);
  for (int k = 1; k <= K; ++k) ex.CEST[k - 1] = a.COEF(k);
  VCOPY(ex.CEST, K, a.COEF2.data());
  disturbanceProbe(run, ex.sk, linmod);
  sizeCheck(run, ex.sk, 21);

  ex.ZDRAW.resize(3, a.NOBS);
  ex.ZRAW.resize(a.NOBS);
  ex.FBASE.resize(a.NEND, a.NOBS);
  ex.ols.allocate(a.NCOEF, ex.sk.MAXBLK, a.NSTOC, a.NEND);
  ex.RS.resize(1 + MAXEXO, MAXOBS);
  a.ISEED = SEED;
  const StudentLoopSettings settings{
      RedoEntry::Resume, ExtendWhen::FirstStudent, MAXATTEMPTS,
      "CHECK THAT THE SAMPLE IS LONG ENOUGH AND THAT REALGNP AND REALINT HAVE THE SCALE THE "
      "README GIVES"};
  runStudents(run, ex.sk, settings, [&] { plainPass(ex); }, [&] { return attempt(ex); });
}

void shapeRegre2(Run& run) {
  checkSeriesNames(run, " KORVELAN-REGRE2: THE DATA FILE MUST HOLD REALINV, THE CONSTANT, REALGNP AND REALINT",
                   "REALINV = b1 + b2 REALGNP + b3 REALINT + u", {"REALINV"},
                   {"", "REALGNP", "REALINT"});
}

}  // namespace kv
