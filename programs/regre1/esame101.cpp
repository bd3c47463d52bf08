// KORVELAN-REGRE1: cross-section regression exams,
//   INCOME(i) = b1 + b2*HOURS(i) + b3*AGE(i) + b4*EDU(i) + u(i).
// For every student the disturbances are replaced by rescaled residuals until
// least squares reproduces round coefficients and variance; the sample is then
// rounded to the two printed decimals and single HOURS, AGE and INCOME values are
// nudged until the estimates on the printed data lie on or just above the round
// values. The answers are computed from the printed table the student sees.
#include "programs/regre1/esame101.hpp"

#include <cmath>
#include <string>

#include "frame/examfiles.hpp"
#include "frame/kernels.hpp"
#include "frame/names.hpp"
#include "frame/random.hpp"
#include "frame/records.hpp"
#include "frame/skeleton.hpp"

namespace kv {

namespace {

constexpr int K = 4;          // regressors: constant, HOURS, AGE, EDU
constexpr int MAXOBS = 161;   // observations the rounded sample holds
constexpr int MAXEXO = 6;     // regressors the rounded sample holds
constexpr int SEED = 9122104;
constexpr double ACCEPT = 0.555;   // largest total excess of the estimates
constexpr double TOL = 1e-11;      // calibration tolerance
constexpr double FIRST_STEP = 0.01;
constexpr int PASSES = 2;
constexpr int MAXSHIFT = 9;

// The two persons of the forecast and the equal-income test
// (constant, HOURS, AGE, EDU).
constexpr double X0[K] = {1, 40, 23, 16};
constexpr double X1[K] = {1, 40, 60, 5};

const Layout& rowLayout() {
  static const Layout layout("(I5,2X,5F9.2)");
  return layout;
}

// A least-squares fit on all K regressors.
struct Fit {
  double b[K] = {};
  double RSS = 0;
  double s2 = 0;
};

// The routine's own state, kept for the whole run.
struct State {
  Skeleton sk;
  double CTONDI[5] = {};  // b1..b4 and the variance, as printed
  double VT = 0;          // variance target
  double scale = 0;       // generating scale sqrt(VT)
  Matrix ZDRAW;           // (3, NOBS): draws, then rescaled residuals
  Matrix RS;              // (1 + MAXEXO, MAXOBS): rounded sample, y(t) then X(1..NEXO, t)
  double W[27] = {};      // MATINV work
  Fit last;               // the most recent fit on the rounded sample
  double e[MAXOBS] = {};  // residuals of the final fit, e[t - 1] for observation t
};

State& st() {
  static State s;
  return s;
}

[[noreturn]] void inversionError(int ierr) {
  static const Layout layout("(' INVERSION ERROR=',I8)");
  write(CONSOLE, layout, {ierr});
  stop(1);  // no closing lines: the run ends here
}

// The fit on data y(t) (stride ystride) and X(j, t) (leading dimension ldx),
// over t = NINIT..NFINSM. X'X and its inverse go to VCOV; the residual of
// observation t goes to resid[t - 1] when `resid` is given.
Fit leastSquares(ExamArgs& a, const double* y, int ystride, const double* X, int ldx,
                 double* resid) {
  auto Y = [&](int t) { return y[static_cast<long>(t - 1) * ystride]; };
  auto XX = [&](int j, int t) { return X[(j - 1) + static_cast<long>(t - 1) * ldx]; };
  MatView V{a.VCOV.data(), a.NCOEF};
  double xy[K] = {};
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) V(i, j) = 0;
  for (int t = a.NINIT; t <= a.NFINSM; ++t)
    for (int i = 1; i <= K; ++i) {
      xy[i - 1] = xy[i - 1] + XX(i, t) * Y(t);
      for (int j = 1; j <= K; ++j) V(i, j) = V(i, j) + XX(i, t) * XX(j, t);
    }
  int ierr = 0;
  MATINV(V.p, V.ld, K, st().W, ierr);
  if (ierr != 0) inversionError(ierr);
  Fit f;
  for (int i = 1; i <= K; ++i) {
    double b = 0;
    for (int j = 1; j <= K; ++j) b = b + V(i, j) * xy[j - 1];
    f.b[i - 1] = b;
  }
  for (int t = a.NINIT; t <= a.NFINSM; ++t) {
    double fitted = 0;
    for (int i = 1; i <= K; ++i) fitted = fitted + f.b[i - 1] * XX(i, t);
    const double et = Y(t) - fitted;
    if (resid) resid[t - 1] = et;
    f.RSS = f.RSS + et * et;
  }
  const int n = a.NFINSM - a.NINIT + 1;
  f.s2 = f.RSS / (n - K);
  return f;
}

// The fit on the rounded sample.
Fit roundedFit(ExamArgs& a, double* resid) {
  Matrix& RS = st().RS;
  return leastSquares(a, RS.col(1), RS.ld(), RS.col(1) + 1, RS.ld(), resid);
}

double distance(const Fit& f) {
  const double est[5] = {f.b[0], f.b[1], f.b[2], f.b[3], f.s2};
  double D = 0;
  PENDIST(est, st().CTONDI, 5, D);
  return D;
}

// Residual e(t) of the fit `f` on row t of the rounded sample.
double residual(const Fit& f, int t) {
  const Matrix& RS = st().RS;
  double fitted = 0;
  for (int i = 1; i <= K; ++i) fitted = fitted + f.b[i - 1] * RS(1 + i, t);
  return RS(1, t) - fitted;
}

void roundRowFromSample(ExamArgs& a, int t) {
  Matrix& RS = st().RS;
  const std::span<double> row(RS.col(t), static_cast<size_t>(1 + a.NEXO));
  ROUNDROW(rowLayout(), t, row[0], row.subspan(1), row);
}

// The greedy search on HOURS, AGE and INCOME of the rounded sample.
class Search final : public SearchProblem {
 public:
  explicit Search(ExamArgs& a) : a_(a) {}
  int columns() const override { return 3; }
  // Columns: 1 HOURS = X(2,t), 2 AGE = X(3,t), 3 INCOME = y(t).
  double& value(int t, int column) override {
    Matrix& RS = st().RS;
    return column == 3 ? RS(1, t) : RS(1 + column + 1, t);
  }
  void settle(int t, int column) override {
    if (column != 3) {
      // INCOME follows a moved regressor through the generating equation and
      // the row's stored disturbance.
      Matrix& RS = st().RS;
      const Vec<double>& C = a_.COEF;
      RS(1, t) = C(2) * RS(3, t) + C(1) * RS(2, t) + C(3) * RS(4, t) + C(4) * RS(5, t) +
                 a_.URES(1, t);
    }
    roundRowFromSample(a_, t);
  }
  double trial() override {
    st().last = roundedFit(a_, nullptr);
    return distance(st().last);
  }
  void kept(int t, int column) override {
    if (column == 3) a_.URES(1, t) = residual(st().last, t);
  }
  void passMessage(int IGIRI, double DB) override {
    static const Layout layout("('IGIRI,MINIMUM DISTANCE=',I3,G20.10)");
    write(CONSOLE, layout, {IGIRI, DB});
    const Fit& f = st().last;
    writeList(CONSOLE, {f.b[0], f.b[1], f.b[2], f.b[3], f.s2});
  }

 private:
  ExamArgs& a_;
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

// INCOME below 200 is raised by 200 as often as needed, in every column.
void floorIncome(ExamArgs& a) {
  for (int t = 1; t <= a.NOBS; ++t)
    while (a.YSTOC(1, t) < 200) a.YSTOC(1, t) = a.YSTOC(1, t) + 200;
}

// The rounded sample: every sample row of the working data through the
// printed layout, so the fit sees exactly the table the student gets.
void roundSample(ExamArgs& a) {
  State& s = st();
  for (int t = a.NINIT; t <= a.NFINSM; ++t)
    ROUNDROW(rowLayout(), t, a.YSTOC(1, t),
             std::span<const double>(a.XOBS.col(t), static_cast<size_t>(a.NEXO)),
             std::span<double>(s.RS.col(t), static_cast<size_t>(1 + a.NEXO)));
}

// One calibration pass; true once the estimates meet the targets.
bool calibrationPass(ExamArgs& a) {
  State& s = st();
  double CGEN[K];
  for (int i = 1; i <= K; ++i) CGEN[i - 1] = a.COEF(i);
  a.WEND(1, 1) = s.scale;
  for (int t = a.NINIT; t <= a.NFINSM; ++t) {
    const double u = a.WEND(1, 1) * s.ZDRAW(1, t);
    a.USTOC(1) = u;
    a.YSTOC(1, t) = CGEN[1] * a.XOBS(2, t) + CGEN[0] * a.XOBS(1, t) + CGEN[2] * a.XOBS(3, t) +
                    CGEN[3] * a.XOBS(4, t) + u;
  }
  floorIncome(a);
  const Fit f = leastSquares(a, a.YSTOC.data(), a.YSTOC.ld(), a.XOBS.data(), a.XOBS.ld(),
                             &a.URES(1, 1));
  a.SIGU(1, 1) = f.s2;
  a.WEND(1, 1) = 1 / std::sqrt(a.SIGU(1, 1));
  for (int t = a.NINIT; t <= a.NFINSM; ++t) s.ZDRAW(1, t) = a.WEND(1, 1) * a.URES(1, t);
  a.NINIT = s.sk.NINIT0 + s.sk.ISHIFT;
  for (int i = 1; i <= K; ++i)
    if (!(std::abs(f.b[i - 1] - a.COEF(i)) <= TOL)) return false;
  return std::abs(a.SIGU(1, 1) - s.VT) <= TOL;
}

// The answers of the exam, computed from the rounded sample after the final fit.
struct Answers {
  int n = 0;
  double varN = 0, t[K] = {}, t4unilat = 0, F = 0, Rrss = 0, Urss = 0, LR = 0;
  double forec = 0, seFor = 0, resetF = 0, equalF = 0;
};

Answers statistics(ExamArgs& a, const Fit& f) {
  State& s = st();
  const Matrix& RS = s.RS;
  auto y = [&](int t) { return RS(1, t); };
  auto X = [&](int j, int t) { return RS(1 + j, t); };
  MatView V{a.VCOV.data(), a.NCOEF};
  Answers r;
  r.n = a.NFINSM - a.NINIT + 1;
  r.Urss = f.RSS;
  r.varN = f.RSS / r.n;

  // Forecast for person x0 and its standard error.
  for (int i = 1; i <= K; ++i) r.forec = r.forec + f.b[i - 1] * X0[i - 1];
  double q = 0;
  for (int i = 1; i <= K; ++i)
    for (int k = 1; k <= K; ++k) q = q + X0[i - 1] * V(i, k) * X0[k - 1];
  r.seFor = std::sqrt((q + 1) * f.s2);

  // RESET: y on x(t), yhat(t)^2 and yhat(t)^3.
  {
    constexpr int LDZ = 27;
    static double ZZ[LDZ * LDZ];
    MatView Z{ZZ, LDZ};
    const int m = K + 2;
    double zy[K + 2] = {};
    double z[K + 2];
    for (int i = 1; i <= m; ++i)
      for (int j = 1; j <= m; ++j) Z(i, j) = 0;
    auto row = [&](int t) {
      const double yhat = y(t) - s.e[t - 1];
      for (int j = 1; j <= K; ++j) z[j - 1] = X(j, t);
      z[K] = yhat * yhat;
      z[K + 1] = yhat * yhat * yhat;
    };
    for (int t = a.NINIT; t <= a.NFINSM; ++t) {
      row(t);
      for (int i = 1; i <= m; ++i) {
        zy[i - 1] = zy[i - 1] + z[i - 1] * y(t);
        for (int j = 1; j <= m; ++j) Z(i, j) = Z(i, j) + z[i - 1] * z[j - 1];
      }
    }
    int ierr = 0;
    MATINV(ZZ, LDZ, m, s.W, ierr);
    if (ierr != 0) inversionError(ierr);
    double c[K + 2];
    for (int i = 1; i <= m; ++i) {
      c[i - 1] = 0;
      for (int j = 1; j <= m; ++j) c[i - 1] = c[i - 1] + Z(i, j) * zy[j - 1];
    }
    double RSSa = 0;
    for (int t = a.NINIT; t <= a.NFINSM; ++t) {
      row(t);
      double fitted = 0;
      for (int i = 1; i <= m; ++i) fitted = fitted + c[i - 1] * z[i - 1];
      RSSa = RSSa + (y(t) - fitted) * (y(t) - fitted);
    }
    r.resetF = ((r.Urss - RSSa) * 0.5) / (RSSa / (r.n - K - 2));
  }

  // t-ratios and the one-sided test of b4 = 30.
  double se[K];
  for (int j = 1; j <= K; ++j) {
    se[j - 1] = std::sqrt(f.s2 * V(j, j));
    r.t[j - 1] = f.b[j - 1] / se[j - 1];
  }
  r.t4unilat = (f.b[3] + (-30.0)) / se[3];

  // Restricted fit without AGE and EDU.
  {
    double s11 = 0, s21 = 0, s22 = 0, g1 = 0, g2 = 0;
    for (int t = a.NINIT; t <= a.NFINSM; ++t) {
      s11 = s11 + X(1, t) * X(1, t);
      s21 = s21 + X(1, t) * X(2, t);
      s22 = s22 + X(2, t) * X(2, t);
      g1 = g1 + y(t) * X(1, t);
      g2 = g2 + y(t) * X(2, t);
    }
    V(1, 1) = s11, V(2, 1) = s21, V(1, 2) = s21, V(2, 2) = s22;
    int ierr = 0;
    MATINV(V.p, V.ld, 2, s.W, ierr);
    if (ierr != 0) inversionError(ierr);
    const double c1 = g2 * V(1, 2) + g1 * V(1, 1);
    const double c2 = g2 * V(2, 2) + g1 * V(2, 1);
    for (int t = a.NINIT; t <= a.NFINSM; ++t) {
      const double u = y(t) - c1 * X(1, t) - c2 * X(2, t);
      r.Rrss = r.Rrss + u * u;
    }
    r.LR = r.n * std::log(r.Rrss / r.Urss);
    r.F = ((r.Rrss - r.Urss) * 0.5) / (r.Urss / (r.n - a.NCOEF2));
  }

  // Equal expected INCOME for x0 and x1: y on (1, HOURS, w).
  {
    auto w = [&](int t) { return X(3, t) - ((X0[2] - X1[2]) * X(4, t)) / (X0[3] - X1[3]); };
    auto zrow = [&](int t, double* z) {
      z[0] = X(1, t);
      z[1] = X(2, t);
      z[2] = w(t);
    };
    double g[3] = {};
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) V(i, j) = 0;
    double z[3];
    for (int t = a.NINIT; t <= a.NFINSM; ++t) {
      zrow(t, z);
      for (int i = 1; i <= 3; ++i) {
        g[i - 1] = g[i - 1] + y(t) * z[i - 1];
        for (int j = 1; j <= i; ++j) V(i, j) = V(i, j) + z[i - 1] * z[j - 1];
      }
    }
    for (int i = 1; i <= 3; ++i)
      for (int j = i + 1; j <= 3; ++j) V(i, j) = V(j, i);
    int ierr = 0;
    MATINV(V.p, V.ld, 3, s.W, ierr);
    if (ierr != 0) inversionError(ierr);
    double c[3];
    for (int i = 1; i <= 3; ++i) {
      c[i - 1] = 0;
      for (int j = 1; j <= 3; ++j) c[i - 1] = c[i - 1] + V(i, j) * g[j - 1];
    }
    double RSSg = 0;
    for (int t = a.NINIT; t <= a.NFINSM; ++t) {
      const double u = y(t) - c[0] * X(1, t) - c[1] * X(2, t) - c[2] * w(t);
      RSSg = RSSg + u * u;
    }
    r.equalF = ((RSSg - r.Urss) / 1) / (r.Urss / (r.n - a.NCOEF2));
  }
  return r;
}

// The exam file, the solution block and the progress line of student ISTUD.
void output(ExamArgs& a, const Answers& r) {
  State& s = st();
  const int ISTUD = s.sk.ISTUD;
  openExamFile(ISTUD);
  static const Layout title(
      "(1X,A3,1X,A40,8X,' Linear regression - cross-section data',/)");
  static const Layout model("(' INCOME(i) = b1 + b2*HOURS(i) + b3*AGE(i)',' + b4*EDU(i) + u(i)')");
  static const Layout heading("(/,'    i',5X,A8,3X,A7,1X,A7,3X,A8,1X,A8)");
  write(EXAMFILE, title, {NUM3(ISTUD), STNAME(ISTUD)});
  writeCitationBox(EXAMFILE);
  write(EXAMFILE, model);
  write(EXAMFILE, heading,
        {std::span<const std::string>(a.ENDNAM.data(), static_cast<size_t>(a.NEND)),
         std::span<const std::string>(a.EXONAM.data(), static_cast<size_t>(a.NEXO))});
  for (int t = a.NINIT; t <= a.NFINSM; ++t)
    write(EXAMFILE, rowLayout(),
          {t - a.NINIT + 1, s.RS(1, t),
           std::span<const double>(s.RS.col(t) + 1, static_cast<size_t>(a.NEXO))});

  static const Layout block1(
      "(/,1X,A3,1X,A40,/,'     b1=',F5.1,'; b2=',F5.1,'; b3=',F5.1,'; b4=',F5.1,'; n=',I3,"
      "'; Var.=',F8.0,'; Var(n)=',F9.2,/,'     t=',F6.2,3F10.2,'; t4unilat=',F6.2,/,"
      "'     F(2,',I2,')=',F6.2,'; Rrss=',F9.0,'; Urss=',F9.0,'; LR=',F6.2)");
  static const Layout block2(
      "('     Forec=',F8.2,'; se.for=',F7.2,'; Reset-F(2,',I2,')=',F5.2,'; Ug.sal-F(1,',I2,"
      "')=',F6.2)");
  write(SOLUTIONS, block1,
        {NUM3(ISTUD), STNAME(ISTUD), a.COEF(1), a.COEF(2), a.COEF(3), a.COEF(4), r.n,
         a.SIGU(1, 1), r.varN, r.t[0], r.t[1], r.t[2], r.t[3], r.t4unilat, r.n - a.NCOEF2, r.F,
         r.Rrss, r.Urss, r.LR});
  write(SOLUTIONS, block2, {r.forec, r.seFor, r.n - K - 2, r.resetF, r.n - a.NCOEF2, r.equalF});
  closeExamFile();
  static const Layout progress("(' STUDENT N.',I3,';  NPROVE=',I6)");
  write(CONSOLE, progress, {ISTUD, s.sk.NPROVE});
}

// One attempt of the current student; true when accepted and written out.
bool attempt(ExamArgs& a) {
  State& s = st();
  Skeleton& sk = s.sk;
  drawBatch(a.ISEED, s.ZDRAW, a.NINIT, a.NFINSM, a.NSTOC);

  roundValues(sk.ISTUD, s.CTONDI);
  for (int i = 1; i <= K; ++i) a.COEF(i) = s.CTONDI[i - 1] + 0.0001;
  s.VT = s.CTONDI[4] + 0.0001;
  sk.ISHIFT = sk.ISTUD % 10;
  a.SIGU(1, 1) = s.VT;
  s.scale = std::sqrt(s.VT);
  a.WEND(1, 1) = s.scale;
  for (int t = 1; t <= a.NOBS; ++t)
    for (int i = 1; i <= a.NEND; ++i) a.YSTOC(i, t) = a.YOBS(i, t);
  sk.NPROVE = 0;

  if (!calibrate(sk, 0, [&] { return calibrationPass(a); })) {
    writeList(CONSOLE, {"CALIBRATION DID NOT CONVERGE. TRASH AND REPEAT"});
    return false;
  }

  roundSample(a);

  // The search starts from the fit on the rounded data, whose residuals the
  // dependent rule adds back.
  s.last = roundedFit(a, &a.URES(1, 1));
  double DB = distance(s.last);
  Search search(a);
  GRDSRCH(search, PASSES, a.NINIT, a.NFINSM, FIRST_STEP, DB);

  const Fit f = roundedFit(a, s.e);
  const double D2 = distance(f);
  if (!(D2 < ACCEPT)) {
    writeList(CONSOLE, {"NOT GOOD. TRASH AND REPEAT"});
    return false;
  }
  static const Layout accepted("(4F15.10,G20.11)");
  write(CONSOLE, accepted, {f.b[0], f.b[1], f.b[2], f.b[3], f.s2, DB});
  output(a, statistics(a, f));
  return true;
}

// With no students: one exam on the data as read, rounded through the printed
// layout, so a teacher can check a data file before using it with a class.
[[noreturn]] void plainPass(ExamArgs& a) {
  State& s = st();
  a.NREPBL = 1;
  s.sk.ISTUD = 1;
  floorIncome(a);
  roundSample(a);
  const Fit f = roundedFit(a, s.e);
  // The block shows the estimates themselves in place of round values.
  for (int i = 1; i <= K; ++i) a.COEF(i) = f.b[i - 1];
  a.SIGU(1, 1) = f.s2;
  s.sk.NPROVE = 0;
  output(a, statistics(a, f));
  finishRun();
}

// Set-up checks beyond the dimension limits: the one shape of data this exam
// is built for, values that fit the printed table, a sample that stays long
// enough after the largest shift, and series that the exam can use over it.
void checkData(ExamArgs& a) {
  if (a.NEND != 1 || a.NSTOC != 1 || a.NEXO != K || a.NCOEF != K)
    dimensionExit(
        " ESAME101: THE DATA FILE MUST HOLD 1 ENDOGENOUS, 1 RESIDUAL AND 4 EXOGENOUS SERIES "
        "AND 4 COEFFICIENTS");

  // Every value is printed under F9.2; one that does not fit could not be
  // shown to the student (and an absurd INCOME would never clear the floor).
  auto checkRange = [&](const Matrix& m, int row, int p1, int p2, const std::string& name) {
    for (int p = p1; p <= p2; ++p) {
      const double x = m(row, p - a.NFIRST + 1);
      if (!(x > -99999.995 && x < 999999.995))
        dimensionExit("*ERR* " + a.dataFile + ": series " + name + ", period " +
                      std::to_string(p) + ": the value does not fit the printed table (F9.2)");
    }
  };
  checkRange(a.YOBS, 1, a.IY1(1), a.IY2(1), a.ENDNAM(1));
  for (int j = 1; j <= a.NEXO; ++j) checkRange(a.XOBS, j, a.IX1(j), a.IX2(j), a.EXONAM(j));

  const int maxShift = a.NSTUD < MAXSHIFT ? (a.NSTUD > 0 ? a.NSTUD : 0) : MAXSHIFT;
  const int shortest = a.NSIM - maxShift;
  if (shortest <= K + 2) {
    static const Layout tooShort(
        "(' ESAME101: SAMPLE TOO SHORT:',I4,' PERIODS,',I4,' AFTER A SHIFT OF',I2,"
        "'; MORE THAN',I2,' ARE NEEDED')");
    write(CONSOLE, tooShort, {a.NSIM, shortest, maxShift, K + 2});
    writeClosingLines();
    stop(1);
  }

  if (a.NSTUD >= 1) {
    checkExtendable(a);  // the students' data are extended over every column
  } else {
    // The data as read are used as they stand: every series must cover the sample.
    const int NFINPER = a.NFIRST + a.NFINSM - 1;
    auto covers = [&](int p1, int p2, const std::string& name) {
      if (p1 > a.NINIPER || p2 < NFINPER)
        dimensionExit("*ERR* " + a.dataFile + ": series " + name + " covers periods " +
                      std::to_string(p1) + ".." + std::to_string(p2) + ", not the sample " +
                      std::to_string(a.NINIPER) + ".." + std::to_string(NFINPER));
    };
    covers(a.IY1(1), a.IY2(1), a.ENDNAM(1));
    for (int j = 1; j <= a.NEXO; ++j) covers(a.IX1(j), a.IX2(j), a.EXONAM(j));
  }
}

}  // namespace

void ESAME101(ExamArgs& a) {
  State& s = st();
  USRINIT();
  openSolutions();
  readClassList(a);
  a.IDYN = 0;
  const bool fits = a.NEXO <= MAXEXO && a.NOBS <= MAXOBS && a.NCOEF <= 21 && a.NEND <= 8 &&
                    a.NSTOC * (a.NSTOC + 1) / 2 + a.NCOEF <= 27 &&
                    a.NCOEF * (a.NCOEF + 1) / 2 <= 231 && a.NSTOC <= 3 && a.NSTUD <= MAXSTUD;
  if (!fits) dimensionExit(" ESAME101: INSUFFICIENT DIMENSIONS");
  checkData(a);

  s.ZDRAW.resize(3, a.NOBS);
  s.RS.resize(1 + MAXEXO, MAXOBS);
  bookkeeping(a, s.sk);
  a.ISEED = SEED;
  s.sk.NINIT0 = a.NINIT;
  s.sk.NFINSM0 = a.NFINSM;
  if (a.NSTUD < 1) plainPass(a);
  s.sk.ISTUD = 0;
  studentLoop(a, s.sk, StudentLoopSettings{RedoEntry::Resume, false},
              [&] { return attempt(a); });
}

}  // namespace kv
