// KORVELAN-REGRE1: for every student the disturbances are replaced by rescaled
// residuals until least squares reproduces round coefficients and variance; the
// sample is then rounded to the two printed decimals and single HOURS, AGE and
// INCOME values are nudged until the estimates on the printed data lie on or
// just above the round values. The answers are computed from the printed table
// the student sees.
#include <cmath>
#include <cstdio>
#include <string>

#include "frame/driver.hpp"
#include "frame/examfiles.hpp"
#include "frame/kernels.hpp"
#include "frame/names.hpp"
#include "frame/random.hpp"
#include "frame/records.hpp"
#include "programs/regre1/regre1.hpp"

namespace kv {

namespace regre1 {

namespace {

constexpr int SEED = 9122104;
constexpr double ACCEPT = 0.555;  // largest total excess of the estimates
constexpr double FIRST_STEP = 0.01;
constexpr int PASSES = 2;
constexpr int MAXSHIFT = 9;
// The calibration has no pass limit of its own; it converges in a handful of
// passes on any usable data, so this only stops a data set that never will.
constexpr int MAXPRV = 1000;
// Failed attempts of one student before the run gives up on the data file.
constexpr int MAXATTEMPTS = 1000;
// INCOME below its floor of 200 is raised by 200 at a time; a value further
// down than this many raises comes from regressors out of scale.
constexpr int MAXRAISES = 1000;

double distance(const Exam& ex, const LsFit& f) {
  const double est[5] = {f.b[0], f.b[1], f.b[2], f.b[3], f.s2};
  double D = 0;
  PENDIST(est, ex.CTONDI, 5, D);
  return D;
}

// Residual e(t) of the fit `f` on row t of the rounded sample.
double residual(const Exam& ex, const LsFit& f, int t) {
  double fitted = 0;
  for (int i = 1; i <= K; ++i) fitted = fitted + f.b[i - 1] * ex.X(i, t);
  return ex.y(t) - fitted;
}

// A value the printed table cannot show ends the run, naming the series, the
// period and the student.
void roundRow(Exam& ex, int t, double dependent, const double* regressors) {
  ExamArgs& a = ex.a;
  const int bad = ROUNDROW(ex.sk.ROWBUF, rowLayout(), t, dependent,
                           std::span<const double>(regressors, static_cast<size_t>(a.NEXO)),
                           std::span<double>(ex.RS.col(t), static_cast<size_t>(1 + a.NEXO)));
  if (bad == 0) return;
  const std::string series = bad == 1 ? a.ENDNAM(1) : a.EXONAM(bad - 1);
  const double v = bad == 1 ? dependent : regressors[bad - 2];
  char value[32];
  std::snprintf(value, sizeof value, "%.6g", v);
  dimensionExit(ex.io, "*ERR* " + a.dataFile + ": student " + NUM3(ex.sk.ISTUD) + ", series " +
                           series + ", period " + std::to_string(a.NFIRST + t - 1) +
                           ": the value " + value +
                           " does not fit the printed table (F9.2); the data are out of scale");
}

void roundRowFromSample(Exam& ex, int t) { roundRow(ex, t, ex.RS(1, t), ex.RS.col(t) + 1); }

// The greedy search on HOURS, AGE and INCOME of the rounded sample.
class Search final : public SearchProblem {
 public:
  explicit Search(Exam& ex) : ex_(ex) {}
  int columns() const override { return 3; }
  // Columns: 1 HOURS = X(2,t), 2 AGE = X(3,t), 3 INCOME = y(t).
  double& value(int t, int column) override {
    return column == 3 ? ex_.RS(1, t) : ex_.RS(1 + column + 1, t);
  }
  void settle(int t, int column) override {
    if (column != 3) {
      // INCOME follows a moved regressor through the generating equation and
      // the row's stored disturbance.
      Matrix& RS = ex_.RS;
      const Vec<double>& C = ex_.a.COEF;
      RS(1, t) = C(2) * RS(3, t) + C(1) * RS(2, t) + C(3) * RS(4, t) + C(4) * RS(5, t) +
                 ex_.a.URES(1, t);
    }
    roundRowFromSample(ex_, t);
  }
  double trial() override {
    ex_.last = roundedFit(ex_, nullptr);
    return distance(ex_, ex_.last);
  }
  void kept(int t, int column) override {
    if (column == 3) ex_.a.URES(1, t) = residual(ex_, ex_.last, t);
  }
  void passMessage(int IGIRI, double DB) override {
    static const Layout layout("('IGIRI,MINIMUM DISTANCE=',I3,G20.10)");
    ex_.io.write(CONSOLE, layout, {IGIRI, DB});
    const LsFit& f = ex_.last;
    ex_.io.writeList(CONSOLE, {f.b[0], f.b[1], f.b[2], f.b[3], f.s2});
  }

 private:
  Exam& ex_;
};

// Round values of student ISTUD, later rules overriding earlier ones.
void roundValues(int ISTUD, double* c) {
  if (ISTUD % 2 == 0) {
    c[0] = 800, c[1] = 4, c[2] = 1, c[3] = 20;
  } else {
    c[0] = 900, c[1] = 5, c[2] = 2, c[3] = 15;
  }
  if (ISTUD % 3 == 0) {
    c[0] = 700, c[1] = 6, c[2] = 4, c[3] = 15, c[4] = 22500;
  } else {
    c[4] = 10000;
  }
  if (ISTUD % 7 == 0) c[4] = 40000;
  for (int k : {8, 16, 26, 38, 46, 58})
    if (ISTUD == k) c[4] = 62500;
}

// INCOME below 200 is raised by 200 as often as needed, in every column. A
// value thousands of raises below comes from regressors out of scale: the run
// ends naming the period and its values instead of raising for hours.
void floorIncome(Exam& ex) {
  ExamArgs& a = ex.a;
  for (int t = 1; t <= a.NOBS; ++t) {
    const double before = a.YSTOC(1, t);
    if (raiseToFloor(a.YSTOC(1, t), 200, 200, MAXRAISES)) continue;
    std::string values;
    char v[48];
    for (int j = 1; j <= a.NEXO; ++j) {
      const std::string& n = a.EXONAM(j);
      std::snprintf(v, sizeof v, " %.*s=%.2f", static_cast<int>(n.find_last_not_of(' ') + 1),
                    n.c_str(), a.XOBS(j, t));
      values += v;
    }
    std::snprintf(v, sizeof v, "%.6g", before);
    dimensionExit(ex.io, "*ERR* " + a.dataFile + ": period " + std::to_string(a.NFIRST + t - 1) +
                             ": the generated INCOME " + v + " lies more than " +
                             std::to_string(MAXRAISES) +
                             " raises of 200 below its floor; the regressors of this period" +
                             values + " are out of scale for this exam");
  }
}

// The rounded sample: every sample row of the working data through the
// printed layout, so the fit sees exactly the table the student gets.
void roundSample(Exam& ex) {
  for (int t = ex.a.NINIT; t <= ex.a.NFINSM; ++t) roundRow(ex, t, ex.a.YSTOC(1, t), ex.a.XOBS.col(t));
}

// One calibration pass: generate INCOME, fit, rescale the residuals into the
// next disturbances, shift the sample.
Pass calibrationPass(Exam& ex) {
  ExamArgs& a = ex.a;
  double CGEN[K];
  for (int i = 1; i <= K; ++i) CGEN[i - 1] = a.COEF(i);
  a.WEND(1, 1) = ex.scale;
  for (int t = a.NINIT; t <= a.NFINSM; ++t) {
    const double u = a.WEND(1, 1) * ex.ZDRAW(1, t);
    a.USTOC(1) = u;
    a.YSTOC(1, t) = CGEN[1] * a.XOBS(2, t) + CGEN[0] * a.XOBS(1, t) + CGEN[2] * a.XOBS(3, t) +
                    CGEN[3] * a.XOBS(4, t) + u;
  }
  floorIncome(ex);
  auto x = [&](int j, int t) { return a.XOBS(j, t); };
  auto y = [&](int t) { return a.YSTOC(1, t); };
  const LsFit f = OLSFIT(K, a.NINIT, a.NFINSM, x, y, ex.xtxinv(), ex.W,
                         ResidualForm::FittedFirst, &a.URES(1, 1));
  if (!f.ok())
    regressionInversionStop(ex.run, ex.sk.ISTUD, f.IERR,
                            "the fit of the generated " + trimmed(a.ENDNAM(1)), K, a.NINIT,
                            a.NFINSM, x);
  a.SIGU(1, 1) = f.s2;
  a.WEND(1, 1) = 1 / std::sqrt(a.SIGU(1, 1));
  for (int t = a.NINIT; t <= a.NFINSM; ++t) ex.ZDRAW(1, t) = a.WEND(1, 1) * a.URES(1, t);
  // The targets are met in the units of the data: each coefficient's miss
  // times the size of its regressor, and the standard deviation's miss,
  // against the size of the generated INCOME over the sample just fitted.
  const double size = seriesSize(a.YSTOC, 1, a.NINIT, a.NFINSM);
  bool met = meetsTarget(std::sqrt(f.s2), std::sqrt(ex.VT), 1, size, SDREL);
  for (int i = 1; i <= K; ++i)
    met = met && meetsTarget(f.b[i - 1], a.COEF(i), seriesSize(a.XOBS, i, a.NINIT, a.NFINSM), size,
                             COEFREL);
  a.NINIT = ex.sk.NINIT0 + ex.sk.ISHIFT;
  return met ? Pass::Converged : Pass::NotYet;
}

// One attempt of the current student.
Attempt attempt(Exam& ex) {
  ExamArgs& a = ex.a;
  Skeleton& sk = ex.sk;
  drawBatch(ex.run, ex.ZDRAW, a.NINIT, a.NFINSM, a.NSTOC);

  roundValues(sk.ISTUD, ex.CTONDI);
  for (int i = 1; i <= K; ++i) a.COEF(i) = ex.CTONDI[i - 1] + 0.0001;
  ex.VT = ex.CTONDI[4] + 0.0001;
  sk.ISHIFT = sk.ISTUD % 10;
  a.SIGU(1, 1) = ex.VT;
  ex.scale = std::sqrt(ex.VT);
  a.WEND(1, 1) = ex.scale;
  for (int t = 1; t <= a.NOBS; ++t)
    for (int i = 1; i <= a.NEND; ++i) a.YSTOC(i, t) = a.YOBS(i, t);

  if (calibrate(sk, MAXPRV, [&] { return calibrationPass(ex); }) != Calibration::Converged) {
    ex.io.writeList(CONSOLE, {"CALIBRATION DID NOT CONVERGE IN " + std::to_string(MAXPRV) +
                                  " PASSES. TRASH AND REPEAT"});
    return Attempt::Redo;
  }

  roundSample(ex);

  // The search starts from the fit on the rounded data, whose residuals the
  // dependent rule adds back.
  ex.last = roundedFit(ex, &a.URES(1, 1));
  double DB = distance(ex, ex.last);
  Search search(ex);
  GRDSRCH(search, PASSES, a.NINIT, a.NFINSM, FIRST_STEP, DB);

  const LsFit f = roundedFit(ex, ex.e);
  const double D2 = distance(ex, f);
  if (!(D2 < ACCEPT)) {
    ex.io.writeList(CONSOLE, {"NOT GOOD. TRASH AND REPEAT"});
    return Attempt::Redo;
  }
  // The key prints the round values: each must read, at the key's precision,
  // as the student's estimate from the printed table.
  if (!keyMatchesTable({{ex.CTONDI[0], f.b[0], 5, 1},
                        {ex.CTONDI[1], f.b[1], 5, 1},
                        {ex.CTONDI[2], f.b[2], 5, 1},
                        {ex.CTONDI[3], f.b[3], 5, 1},
                        {ex.CTONDI[4], f.s2, 8, 0}})) {
    ex.io.writeList(CONSOLE, {"KEY DIFFERS FROM THE PRINTED TABLE. TRASH AND REPEAT"});
    return Attempt::Redo;
  }
  static const Layout accepted("(4F15.10,G20.11)");
  ex.io.write(CONSOLE, accepted, {f.b[0], f.b[1], f.b[2], f.b[3], f.s2, DB});
  if (!output(ex, statistics(ex, f), true)) {
    ex.io.writeList(CONSOLE, {"AN ANSWER DOES NOT FIT ITS FIELD. TRASH AND REPEAT"});
    return Attempt::Redo;
  }
  return Attempt::Accepted;
}

// With no students: one exam on the data as read, rounded through the printed
// layout, so a teacher can check a data file before using it with a class.
[[noreturn]] void plainPass(Exam& ex) {
  ExamArgs& a = ex.a;
  a.NREPBL = 1;
  ex.sk.ISTUD = 1;
  floorIncome(ex);
  roundSample(ex);
  const LsFit f = roundedFit(ex, ex.e);
  // The block shows the estimates themselves in place of round values.
  for (int i = 1; i <= K; ++i) a.COEF(i) = f.b[i - 1];
  a.SIGU(1, 1) = f.s2;
  ex.sk.NPROVE = 0;
  output(ex, statistics(ex, f), false);
  finishRun(ex.io);
}

// Set-up checks beyond the dimension limits: the one shape of data this exam
// is built for, values that fit the printed table, a sample that stays long
// enough after the largest shift, and series that the exam can use over it.
void checkData(Exam& ex) {
  ExamArgs& a = ex.a;
  Units& io = ex.io;
  if (a.NEND != 1 || a.NSTOC != 1 || a.NEXO != K || a.NCOEF != K) {
    static const Layout text("(A)");
    io.write(CONSOLE, text,
             {" ESAME101: THE DATA FILE MUST HOLD 1 ENDOGENOUS, 1 RESIDUAL AND 4 EXOGENOUS SERIES "
              "AND 4 COEFFICIENTS"});
    dimensionExit(io, "*ERR* " + a.dataFile + ": NEND = " + std::to_string(a.NEND) +
                          ", NSTOC = " + std::to_string(a.NSTOC) + ", NEXO = " +
                          std::to_string(a.NEXO) + ", NCOEF = " + std::to_string(a.NCOEF));
  }

  // Every value is printed under F9.2; one that does not fit could not be
  // shown to the student. b1 is the intercept of the model the paper prints:
  // its series holds 1.
  static const Layout field("(F9.2)");
  checkSeriesField(ex.run, SeriesKind::Endogenous, 1, field, FieldRule::Fits);
  for (int j = 1; j <= a.NEXO; ++j) checkSeriesField(ex.run, SeriesKind::Exogenous, j, field, FieldRule::Fits);
  checkConstantSeries(ex.run, 1);

  const int maxShift = a.NSTUD < MAXSHIFT ? (a.NSTUD > 0 ? a.NSTUD : 0) : MAXSHIFT;
  const int shortest = a.NSIM - maxShift;
  if (shortest <= K + 2) {
    static const Layout tooShort(
        "(' ESAME101: SAMPLE TOO SHORT:',I4,' PERIODS,',I4,' AFTER A SHIFT OF',I2,"
        "'; MORE THAN',I2,' ARE NEEDED')");
    io.write(CONSOLE, tooShort, {a.NSIM, shortest, maxShift, K + 2});
    dimensionExit(io, "*ERR* " + a.dataFile + ": sample periods after the largest shift of " +
                          std::to_string(maxShift) + " (NFINPER - NINIPER + 1 - " +
                          std::to_string(maxShift) + ") = " + std::to_string(shortest) +
                          ", at least " + std::to_string(K + 3));
  }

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

}  // namespace regre1

void ESAME101(Run& run) {
  using namespace regre1;
  Exam ex(run);
  ExamArgs& a = ex.a;
  USRINIT();
  openSolutions(ex.io);
  readClassList(run);
  a.IDYN = 0;
  checkDimensions(ex.io, " ESAME101: INSUFFICIENT DIMENSIONS",
                  regressionLimits(a, MAXEXO, MAXOBS));
  checkData(ex);

  ex.ZDRAW.resize(3, a.NOBS);
  ex.RS.resize(1 + MAXEXO, MAXOBS);
  bookkeeping(run, ex.sk);
  a.ISEED = SEED;
  const StudentLoopSettings settings{
      RedoEntry::Resume, ExtendWhen::FirstStudent, MAXATTEMPTS,
      "CHECK THAT THE SAMPLE IS LONG ENOUGH AND THAT HOURS, AGE AND EDU VARY FROM PERSON TO "
      "PERSON IN THE RANGES THE README GIVES"};
  runStudents(run, ex.sk, settings, [&] { plainPass(ex); }, [&] { return attempt(ex); });
}

void shapeRegre1(Run& run) {
  checkSeriesNames(run, " ESAME101: THE DATA FILE MUST HOLD INCOME, THE CONSTANT, HOURS, AGE AND EDU",
                   "INCOME = b1 + b2 HOURS + b3 AGE + b4 EDU + u", {"INCOME"},
                   {"", "HOURS", "AGE", "EDU"});
}

}  // namespace kv
