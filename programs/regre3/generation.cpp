// KORVELAN-REGRE3: for every student the round coefficients b1, b2, b3 = 0.9 -
// b2 and the disturbance variance are drawn, consumption is generated
// dynamically from the data file's income with the drawn disturbances, and
// the generating coefficients and the disturbances' scale are moved, pass
// after pass, until least squares on the generated data reproduces the
// targets. The table (from the period before the sample, whose consumption is
// the first lag) is rounded to the six printed decimals, and single income
// and consumption values are nudged until the estimates on the printed data
// lie at or just above the round values. The answers come from the printed
// table.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "frame/driver.hpp"
#include "frame/examfiles.hpp"
#include "frame/kernels.hpp"
#include "frame/names.hpp"
#include "frame/random.hpp"
#include "frame/records.hpp"
#include "programs/regre3/regre3.hpp"

namespace kv {

namespace regre3 {

namespace {

constexpr int SEED = 10062011;
constexpr double OFFSET = 1e-8;    // the targets lie this far above the round values
constexpr double ACCEPT = 0.01;    // largest distance of an accepted student
constexpr double DRAWC = 0.05;     // constant of the draw check
constexpr double FIRST_STEP = 1e-6;
constexpr int PASSES = 6;
constexpr int MAXPRV = 999;        // calibration passes of one attempt
constexpr int MAXSHIFT = 9;
constexpr double FLOOR = 100;      // consumption below 100 is raised by 100; so is income not above it
// The draw check passes about one batch in six hundred; this many never fail
// in practice and only bound the loop.
constexpr int MAXPRC = 20000;
// Failed attempts of one student before the run gives up on the data file.
constexpr int MAXATTEMPTS = 200;
// A value further below its floor than this many raises comes from data out
// of scale.
constexpr int MAXRAISES = 1000;
// The shortest sample a student may get: the corrected variance needs n > 3
// and the outer product of the four scores four periods at least.
constexpr int MINOBS = 5;

constexpr double B1[4] = {10, 20, 30, 40};
constexpr double B2[4] = {0.1, 0.2, 0.3, 0.4};
constexpr double VAR[4] = {2500, 3600, 4900, 6400};

const char* const MESSAGE = " KORVELAN-REGRE3: INSUFFICIENT DIMENSIONS";

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

// The name of row `row` of the rounded sample: 1 consumption, 2.. the
// exogenous series.
std::string seriesName(const Exam& ex, int row) {
  return trimmed(row == 1 ? ex.a.ENDNAM(1) : ex.a.EXONAM(row - 1));
}

// " INVERSION ERROR=" with the code and the point of the failure; the run
// ends without the closing lines.
[[noreturn]] void inversionError(Exam& ex, int ierr, const char* where) {
  inversionStop(ex.io, ierr,
                {where, "*ERR* " + ex.a.dataFile + ": student " + NUM3(ex.sk.ISTUD) +
                            ": the cross products of the printed table cannot be inverted "
                            "(income or lagged consumption without variation over the sample)"});
}

// A value of period t that the printed table cannot show ends the run,
// naming the series, the period and the student.
[[noreturn]] void outOfScale(Exam& ex, int t, int row, double v) {
  ExamArgs& a = ex.a;
  dimensionExit(ex.io, "*ERR* " + a.dataFile + ": student " + NUM3(ex.sk.ISTUD) + ", series " +
                           seriesName(ex, row) + ", period " + std::to_string(a.NFIRST + t - 1) +
                           ": the value " + number(v) +
                           " does not fit the printed table (F15.6); the data are out of scale");
}

// Rounds row t (consumption, then the exogenous series) through the printed
// layout into the rounded sample.
void roundRow(Exam& ex, int t, double C, const double* X) {
  const int bad = ROUNDROW(ex.sk.ROWBUF, rowLayout(), t, C,
                           std::span<const double>(X, static_cast<size_t>(ex.a.NEXO)),
                           std::span<double>(ex.RS.col(t), static_cast<size_t>(1 + ex.a.NEXO)));
  if (bad != 0) outOfScale(ex, t, bad, bad == 1 ? C : X[bad - 2]);
}

// The rounded sample from the period before the sample on; the lag column of
// every sample period is the printed consumption of the period before.
void roundSample(Exam& ex) {
  ExamArgs& a = ex.a;
  for (int t = a.NINIT - 1; t <= a.NFINSM; ++t) roundRow(ex, t, a.YSTOC(1, t), a.XOBS.col(t));
  for (int t = a.NINIT; t <= a.NFINSM; ++t) ex.RS(1 + K, t) = ex.RS(1, t - 1);
}

// Rounds one value of row t of the rounded sample (`row` 1 consumption, 2..
// the exogenous series) through its printed field F15.6, as rounding the
// whole row does: the row's other values are printed values already, which
// the row layout writes and reads back unchanged.
void roundValue(Exam& ex, int t, int row) {
  static const Layout field("(F15.6)");
  double& v = ex.RS(row, t);
  if (ex.sk.ROWBUF.write(field, {v}) != 0) outOfScale(ex, t, row, v);
  ex.sk.ROWBUF.read(field, {v});
}

// The fit of consumption on the constant, income and lagged consumption of the
// rounded sample, its variance RSS / NDOF in lastVar. An inversion failure
// stops the run, naming the point `where`; the residuals go to `resid` when
// it is given.
LsFit roundedFit(Exam& ex, const char* where, double* resid) {
  auto x = [&](int j, int t) { return ex.RS(1 + j, t); };
  auto y = [&](int t) { return ex.RS(1, t); };
  const LsFit f = OLSFIT(K, ex.a.NINIT, ex.a.NFINSM, x, y, ex.xtxinv(), ex.W,
                         ResidualForm::FittedFirst, resid, ex.a.NSTOC);
  if (!f.ok()) inversionError(ex, f.IERR, where);
  ex.lastVar = f.RSS / ex.NDOF();
  return f;
}

// The one-sided distance of (b1, b2, b3, Var) from the round values.
double distance(const Exam& ex, const LsFit& f, double Var) {
  const double est[4] = {f.b[0], f.b[1], f.b[2], Var};
  double D = 0;
  PENDIST(est, ex.CTONDI, 4, D);
  return D;
}

// The greedy search on income and consumption of the rounded sample. A moved
// income takes consumption along through the model, with the current
// coefficients (the targets until the first kept move, then the estimates of
// the latest one) and the row's stored residual; a move that does not improve
// puts back both values the row had at its best. The lag column of row t is
// brought up to date with every try of row t, so a change of C(t) reaches
// row t+1 when that row's turn comes.
class Search final : public SearchProblem {
 public:
  explicit Search(Exam& ex) : ex_(ex) {}
  int columns() const override { return 2; }
  // Columns: 1 income X(2,t), 2 consumption C(t).
  double& value(int t, int column) override { return column == 1 ? ex_.RS(3, t) : ex_.RS(1, t); }
  void settle(int t, int column) override {
    Matrix& RS = ex_.RS;
    if (column == 1) {
      roundValue(ex_, t, 3);
      const Vec<double>& B = ex_.a.COEF;
      RS(1, t) = B(2) * RS(3, t) + B(1) * RS(2, t) + B(3) * RS(1, t - 1) + ex_.a.URES(1, t);
    }
    roundValue(ex_, t, 1);
    RS(4, t) = RS(1, t - 1);
    where_ = column == 1 ? "PRIMA DEL 2110" : "PRIMA DEL 1810";
  }
  double trial() override {
    ex_.last = roundedFit(ex_, where_, nullptr);
    return distance(ex_, ex_.last, ex_.lastVar);
  }
  void kept(int t, int) override {
    const double* b = ex_.last.b;
    for (int k = 1; k <= K; ++k) ex_.a.COEF(k) = b[k - 1];
    double fitted = 0;
    for (int k = 1; k <= K; ++k) fitted = fitted + b[k - 1] * ex_.RS(1 + k, t);
    ex_.a.URES(1, t) = ex_.RS(1, t) - fitted;
  }
  void remember(int t, int) override { bestC_ = ex_.RS(1, t); }
  void restore(int t, int column, double best) override {
    if (column == 1) {
      ex_.RS(3, t) = best;
      ex_.RS(1, t) = bestC_;
    } else {
      ex_.RS(1, t) = best;
    }
    ex_.RS(4, t) = ex_.RS(1, t - 1);
  }
  void passMessage(int, double) override {}

 private:
  Exam& ex_;
  double bestC_ = 0;  // consumption of the row at its best so far
  const char* where_ = "";
};

// A floor that a period's value lies too far below: none, consumption (below
// 100) or income (not above consumption).
struct FloorMiss {
  int t = 0;  // the period, 0 when every period holds
  bool income = false;
};

// The floors of the generated data, in every period: consumption below 100 is
// raised by 100 as often as needed, then income not above consumption by 100.
// A value a thousand raises below its floor (consumption run away in a
// calibration that does not settle, or data out of scale) is not raised for
// hours: the period and the value that is short are returned.
FloorMiss floors(Exam& ex) {
  ExamArgs& a = ex.a;
  for (int t = 1; t <= a.NOBS; ++t) {
    double& C = a.YSTOC(1, t);
    double& Y = a.XOBS(2, t);
    if (C < FLOOR && !raiseToFloor(C, FLOOR, FLOOR, MAXRAISES)) return {t, false};
    // Y <= C is Y below the double just above C.
    if (!(Y > C) &&
        !raiseToFloor(Y, std::nextafter(C, std::numeric_limits<double>::infinity()), FLOOR,
                      MAXRAISES))
      return {t, true};
  }
  return {};
}

// What a failed floor says: the period and the value that is short, against
// its floor.
std::string floorFailure(const Exam& ex, const FloorMiss& miss) {
  const ExamArgs& a = ex.a;
  const int t = miss.t;
  const std::string period = "period " + std::to_string(a.NFIRST + t - 1) + ": ";
  const std::string raises = " lies more than " + std::to_string(MAXRAISES) + " raises of 100 below ";
  if (miss.income)
    return period + seriesName(ex, 3) + " " + number(a.XOBS(2, t)) + raises + seriesName(ex, 1) +
           " " + number(a.YSTOC(1, t)) + " (income must be above consumption)";
  return period + seriesName(ex, 1) + " " + number(a.YSTOC(1, t)) + raises +
         "its floor of 100 (consumption must be at least 100)";
}

// The estimation of the generated data, with no disturbance: least squares
// from numerical derivatives at CEST (its failure leaves CEST as it was and
// the pass goes on), then the residuals and their variance at the estimates,
// with the generated consumption as the lag source and the divisor DOFSW asks
// for, and the estimated standard deviation in WEND(1,1).
void estimateGenerated(Exam& ex) {
  ExamArgs& a = ex.a;
  a.USTOC.fill(0.0);
  const NumModel m = numModel(a, ex.sk);
  OLSNUM(ex.io, olsSingularMessage(), EVALLAG, m, a.NINIT, a.NFINSM, a.YSTOC,
         std::span<double>(ex.CEST, K), a.COEF2.span(), a.VCOV, a.YMAX, ex.ols);
  a.IDYN = 1;
  RESCOV(EVALLAG, m, a.NINIT, a.NFINSM, a.YSTOC, a.YSTOC, std::span<const double>(ex.CEST, K),
         a.COEF2.span(), ex.DOFSW ? a.NCOEF : 0, a.URES, a.SIGU, ex.ols);
  a.WEND(1, 1) = std::sqrt(a.SIGU(1, 1));
}

// The estimates of the generated data meet the targets: each coefficient's
// miss times the size of its regressor (the constant, income, lagged
// consumption) within COEFREL of the size of the generated consumption over
// the sample just estimated, the miss of the standard deviation within SDREL
// of it: the same data in other units take the same passes.
bool meetsTargets(const Exam& ex) {
  const ExamArgs& a = ex.a;
  const double size = seriesSize(a.YSTOC, 1, a.NINIT, a.NFINSM);
  const double unit[K] = {seriesSize(a.XOBS, 1, a.NINIT, a.NFINSM),
                          seriesSize(a.XOBS, 2, a.NINIT, a.NFINSM),
                          seriesSize(a.YSTOC, 1, a.NINIT - 1, a.NFINSM - 1)};
  for (int k = 1; k <= K; ++k)
    if (!meetsTarget(ex.CEST[k - 1], a.COEF(k), unit[k - 1], size, COEFREL)) return false;
  return meetsTarget(std::sqrt(a.SIGU(1, 1)), ex.SIGTRG, 1, size, SDREL);
}

// One calibration pass: move the generating coefficients and scale towards
// the targets by what the last estimates missed, generate consumption period
// by period, apply the floors, estimate, shift the sample.
Pass calibrationPass(Exam& ex, bool& solverFailed) {
  ExamArgs& a = ex.a;
  for (int k = 1; k <= K; ++k)
    ex.CGEN[k - 1] = (a.COEF(k) - ex.CEST[k - 1]) * 0.6 + ex.CGEN[k - 1];
  ex.SIGGEN = (ex.SIGTRG - a.WEND(1, 1)) * 0.8 + ex.SIGGEN;
  VCOPY(ex.CGEN, K, a.COEF2.data());
  for (int t = a.NINIT; t <= a.NFINSM; ++t) {
    VECMAT(ex.ZDRAW.col(t), &ex.SIGGEN, 1, a.USTOC.data(), a.NSTOC);
    int ierr = 0;
    GAUSSD(ex.run.gaussd, ex.io, EVALLAG, a.YOBS.data(), a.YSTOC.data(), a.NEND, a.NOBS,
           a.XOBS.data(), a.NEXO, a.USTOC.data(), a.NSTOC, t, a.YSTOC.col(t), a.YPREV.data(),
           ierr, a.COEF2.data(), 1e-15, a.NCOEF2);
    if (ierr != 0) {
      ex.io.writeList(CONSOLE, {"PRIMA DEL 611"});
      solverFailed = true;
      return Pass::Failed;
    }
  }
  if (const FloorMiss miss = floors(ex); miss.t != 0) {
    ex.io.writeList(CONSOLE, {"GENERATED DATA OUT OF SCALE AT " + floorFailure(ex, miss) +
                                  ". TRASH AND REPEAT"});
    return Pass::Failed;
  }
  estimateGenerated(ex);
  const bool met = meetsTargets(ex);
  a.NINIT = ex.sk.NINIT0 + ex.sk.ISHIFT;
  return met ? Pass::Converged : Pass::NotYet;
}

// The statistics of the accepted fit `f` and the output. With `student`, a
// failure redoes the student (also an answer too wide for its field);
// without, the pass on the data as read ends the run with a message.
Attempt finish(Exam& ex, const LsFit& f, bool student) {
  Answers r;
  const StatsStatus status = statistics(ex.sample(), f, ex.xtxinv(), ex.NDOF(), r);
  if (status != StatsStatus::Ok) {
    const bool noFit = status == StatsStatus::NoRestrictedMinimum;
    if (student) {
      ex.io.writeList(CONSOLE, {noFit ? "NO CONVERGENCE OF NONLIN LS. TRASH AND REPEAT"
                                      : "OUTER PRODUCT OF THE SCORES IS SINGULAR. TRASH AND REPEAT"});
      return Attempt::Redo;
    }
    dimensionExit(ex.io, "*ERR* " + ex.a.dataFile + ": the data as read give " +
                             (noFit ? std::string("no minimum of the restricted fit")
                                    : std::string("a singular outer product of the scores")));
  }
  const RestrictedFit& rf = r.rfit;
  if (rf.replaced)
    ex.io.writeList(CONSOLE, {rf.newtonConverged ? "RESTRICTED MODEL: NEWTON STOPPED AT B3="
                                                 : "RESTRICTED MODEL: NEWTON DID NOT CONVERGE, B3=",
                              rf.aNewton, "; LEAST SQUARES AT B3=", rf.a});
  ex.io.writeList(CONSOLE, {"CONVERGE OF MAX.LIK FESTIM OF RESTRICTED MODEL; ", "ITER=", rf.ITER});
  if (!output(ex, r, student)) {
    ex.io.writeList(CONSOLE, {"AN ANSWER DOES NOT FIT ITS FIELD. TRASH AND REPEAT"});
    return Attempt::Redo;
  }
  return Attempt::Accepted;
}

// One attempt of the current student. When consumption could not be
// generated the redo skips the extension.
Attempt attempt(Exam& ex) {
  ExamArgs& a = ex.a;
  Skeleton& sk = ex.sk;
  // Income as the data file gives it: the floors of earlier attempts and
  // students do not carry over.
  for (int t = 1; t <= a.NOBS; ++t) a.XOBS(2, t) = ex.YINC(t);

  sk.NPROVC = 0;
  do {
    sk.NPROVC = sk.NPROVC + 1;
    if (sk.NPROVC > MAXPRC) {
      ex.io.writeList(CONSOLE, {"NO DRAW PASSED THE CHECK IN " + std::to_string(MAXPRC) +
                                    " BATCHES. TRASH AND REPEAT"});
      return Attempt::Redo;
    }
    drawBatch(ex.run, ex.ZDRAW, a.NINIT, a.NFINSM, a.NSTOC);
  } while (!DRAWCHK(ex.ZDRAW, a.NINIT, a.NFINSM, DRAWC, ex.NDOF()));

  double u = 0;
  UNIRND(a.ISEED, u);
  ex.CTONDI[0] = pick(u, B1);
  UNIRND(a.ISEED, u);
  ex.CTONDI[1] = pick(u, B2);
  ex.CTONDI[2] = 0.9 - ex.CTONDI[1];
  UNIRND(a.ISEED, u);
  ex.CTONDI[3] = pick(u, VAR);

  for (int k = 1; k <= K; ++k) a.COEF(k) = ex.CTONDI[k - 1] + OFFSET;
  ex.VARTRG = ex.CTONDI[3] + OFFSET;
  sk.ISHIFT = sk.ISTUD % 10;
  a.WEND(1, 1) = std::sqrt(ex.VARTRG);
  ex.SIGGEN = ex.SIGTRG = a.WEND(1, 1);
  for (int t = 1; t <= a.NOBS; ++t)
    for (int i = 1; i <= a.NEND; ++i) a.YSTOC(i, t) = a.YOBS(i, t);
  for (int k = 1; k <= K; ++k) ex.CGEN[k - 1] = ex.CEST[k - 1] = a.COEF(k);

  bool solverFailed = false;
  switch (calibrate(sk, MAXPRV, [&] { return calibrationPass(ex, solverFailed); })) {
    case Calibration::Converged: break;
    case Calibration::LimitReached:
      ex.io.writeList(CONSOLE, {"CONVERGENZA NUMERI TONDI NON RAGGIUNTA"});
      return Attempt::Redo;
    case Calibration::Failed:
      return solverFailed ? Attempt::RedoWithoutExtension : Attempt::Redo;
  }

  roundSample(ex);
  // The search starts from the fit on the rounded data, whose residuals the
  // model adds back when income moves.
  ex.last = roundedFit(ex, "PRIMA DEL 1610", &a.URES(1, 1));
  ex.DBEST = distance(ex, ex.last, ex.lastVar);
  Search search(ex);
  GRDSRCH(search, PASSES, a.NINIT, a.NFINSM, FIRST_STEP, ex.DBEST);

  const LsFit f = roundedFit(ex, "PRIMA DEL 1910", nullptr);
  const double Var = ex.lastVar;
  ex.io.writeList(CONSOLE, {f.b[0], f.b[1], f.b[2], Var});
  const double D = distance(ex, f, Var);
  ex.io.writeList(CONSOLE, {"DISTAN=", D});
  if (!(D < ACCEPT)) {
    ex.io.writeList(CONSOLE, {"NOT GOOD. TRASH AND REPEAT"});
    return Attempt::Redo;
  }
  // The key prints the estimates where the round values are meant: each must
  // read as its round value at the key's precision.
  if (!keyMatchesTable({{ex.CTONDI[0], f.b[0], 5, 1},
                        {ex.CTONDI[1], f.b[1], 5, 1},
                        {ex.CTONDI[2], f.b[2], 5, 1},
                        {ex.CTONDI[3], Var, 8, 1}})) {
    ex.io.writeList(CONSOLE, {"KEY DIFFERS FROM THE PRINTED TABLE. TRASH AND REPEAT"});
    return Attempt::Redo;
  }
  static const Layout accepted("(4F15.10,G20.11)");
  ex.io.write(CONSOLE, accepted, {f.b[0], f.b[1], f.b[2], Var, ex.DBEST});
  return finish(ex, f, true);
}

// With no students: one exam on the data as read (after the floors), rounded
// through the printed layout, so a teacher can check a data file before using
// it with a class. The key shows the estimates of that table.
[[noreturn]] void plainPass(Exam& ex) {
  ExamArgs& a = ex.a;
  a.NREPBL = 1;
  ex.sk.ISTUD = 1;
  if (const FloorMiss miss = floors(ex); miss.t != 0)
    dimensionExit(ex.io, "*ERR* " + a.dataFile + ": the data as read, " + floorFailure(ex, miss) +
                             "; they are out of scale for this exam");
  estimateGenerated(ex);
  roundSample(ex);
  const LsFit f = roundedFit(ex, "PRIMA DEL 1910", &a.URES(1, 1));
  ex.sk.NPROVC = 0;
  ex.sk.NPROVE = 0;
  finish(ex, f, false);
  finishRun(ex.io);
}

// Set-up checks beyond the dimension limits: the one shape of data file this
// exam is built for (a second residual series is left to the disturbance
// probe), a sample long enough after the largest shift, a constant of ones,
// values that fit the printed table, and series the exam can use.
void checkData(Exam& ex) {
  ExamArgs& a = ex.a;
  const std::string& dat = a.dataFile;
  const int maxShift = a.NSTUD < MAXSHIFT ? (a.NSTUD > 0 ? a.NSTUD : 0) : MAXSHIFT;
  const std::string shortest = "sample periods after the largest shift of " +
                               std::to_string(maxShift) + " (NFINPER - NINIPER + 1 - " +
                               std::to_string(maxShift) + ")";
  checkDimensions(
      ex.io, MESSAGE,
      {{dat, "endogenous series (NEND; the exam explains consumption)", a.NEND, Limit::AtLeast, 1},
       {dat, "endogenous series (NEND; the exam explains consumption)", a.NEND, Limit::AtMost, 1},
       {dat, "exogenous series (NEXO; the constant and income)", a.NEXO, Limit::AtLeast, 2},
       {dat, "exogenous series (NEXO; the constant and income)", a.NEXO, Limit::AtMost, 2},
       {dat, "residual series (NSTOC)", a.NSTOC, Limit::AtLeast, 1},
       {dat, "coefficients (NCOEF; b1, b2, b3)", a.NCOEF, Limit::AtLeast, K},
       {dat, "coefficients (NCOEF; b1, b2, b3)", a.NCOEF, Limit::AtMost, K},
       {dat, "coefficients in the first block", a.NCOEF >= 1 ? a.IBLK(1) : 0, Limit::AtLeast, K},
       {dat, shortest, a.NSIM - maxShift, Limit::AtLeast, MINOBS}});

  static const Layout field("(F15.6)");
  checkSeriesField(ex.run, SeriesKind::Endogenous, 1, field, FieldRule::Fits);
  checkSeriesField(ex.run, SeriesKind::Exogenous, 1, field, FieldRule::Fits);
  checkConstantSeries(ex.run, 1);
  checkSeriesField(ex.run, SeriesKind::Exogenous, 2, field, FieldRule::Fits);

  // The students' data are extended over every column; the data as read are
  // used as they stand, so every series must cover the sample and the period
  // before it.
  checkExtendableOrCovered(ex.run, a.NINIPER - 1, a.NFIRST + a.NFINSM - 1);
}

}  // namespace

const Layout& rowLayout() {
  static const Layout layout("(I5,2X,5F15.6)");
  return layout;
}

double Exam::NDOF() const {
  const int n = a.NFINSM - a.NINIT + 1;
  return static_cast<double>(DOFSW ? n - a.NCOEF : n);
}

}  // namespace regre3

void EXAMRG3(Run& run) {
  using namespace regre3;
  Exam ex(run);
  ExamArgs& a = ex.a;
  // The option record: T, variances divided by n - 3; F, by n.
  ex.io.expect(1, "the option record after the coefficients: T (variances divided by n - 3) or F "
                  "(divided by n)");
  ex.io.readList(1, {ex.DOFSW});
  ex.io.expect(1, "");
  USRINIT();
  openSolutions(ex.io);
  static const Layout notes(
      "(' This program allows the choice between variances corrected or not corrected',/,"
      "' for the degrees of freedom. The choice affects estimated variances, t-ratios',/,"
      "' as well as Wald, LR and LM test statistics')");
  static const Layout corrected("(' Variances etc.: CORRECTED by d.o.f.')");
  static const Layout notCorrected("(' Variances etc.: NOT corrected by d.o.f.')");
  ex.io.write(SOLUTIONS, notes);
  ex.io.write(SOLUTIONS, ex.DOFSW ? corrected : notCorrected);
  readClassList(run);
  a.IDYN = 0;
  const std::string& dat = a.dataFile;
  checkDimensions(ex.io, MESSAGE,
                  regressionLimits(a, MAXEXO, MAXOBS),
                  {{dat, "periods before the sample (NINIPER - NFIRST)", a.NINIT - 1,
                    Limit::AtLeast, 2},
                   {dat, "NEXO + 2", a.NEXO + 2, Limit::AtMost, 30}});
  checkData(ex);

  bookkeeping(run, ex.sk);
  for (int k = 1; k <= K; ++k) ex.CEST[k - 1] = a.COEF(k);
  VCOPY(ex.CEST, K, a.COEF2.data());
  disturbanceProbe(run, ex.sk, EVALLAG);
  sizeCheck(run, ex.sk, 21);

  ex.ZDRAW.resize(3, a.NOBS);
  ex.RS.resize(1 + K, a.NOBS);
  ex.YINC.resize(a.NOBS);
  ex.ols.allocate(a.NCOEF, ex.sk.MAXBLK, a.NSTOC, a.NEND);
  a.ISEED = SEED;
  const StudentLoopSettings settings{
      RedoEntry::Resume, ExtendWhen::FirstStudent, MAXATTEMPTS,
      "CHECK THAT THE SAMPLE IS LONG ENOUGH AND THAT INCOME HAS THE SCALE THE README GIVES"};
  auto extend = [&] {
    EXTDATA(run, ex.sk);
    for (int t = 1; t <= a.NOBS; ++t) ex.YINC(t) = a.XOBS(2, t);
  };
  runStudents(
      run, ex.sk, settings, [&] { plainPass(ex); }, [&] { return attempt(ex); }, extend);
}

void shapeRegre3(Run& run) {
  // The names only head the paper's columns: the counts tell the shape. The
  // coefficient block and the option record after it are read only when they fit.
  const ExamArgs& a = run.args;
  const std::string& dat = a.dataFile;
  checkShape(
      run.io, " KORVELAN-REGRE3: INSUFFICIENT DIMENSIONS",
      "1 endogenous series (consumption), 1 residual series, 2 exogenous series (the constant "
      "and income) and one block of 3 coefficients, followed by the option record T or F",
      {{dat, "endogenous series (NEND; the exam explains consumption)", a.NEND, Limit::AtLeast, 1},
       {dat, "endogenous series (NEND; the exam explains consumption)", a.NEND, Limit::AtMost, 1},
       {dat, "exogenous series (NEXO; the constant and income)", a.NEXO, Limit::AtLeast, 2},
       {dat, "exogenous series (NEXO; the constant and income)", a.NEXO, Limit::AtMost, 2},
       {dat, "residual series (NSTOC)", a.NSTOC, Limit::AtLeast, 1},
       {dat, "coefficients (NCOEF; b1, b2, b3)", a.NCOEF, Limit::AtLeast, regre3::K},
       {dat, "coefficients (NCOEF; b1, b2, b3)", a.NCOEF, Limit::AtMost, regre3::K}});
}

}  // namespace kv
