// KORVELAN-REGRE2: time-series regression exams,
//   REALINV(t) = b1 + b2*REALGNP(t) + b3*REALINT(t) + u(t).
// For every student the disturbances are drawn (white, or a moving average of
// order one or two), REALINV is generated from the data file's regressors with
// round coefficients, and the disturbances are then replaced, pass after pass,
// by the estimation residuals recoloured to the target variance until least
// squares reproduces the targets. The sample is rounded to the two printed
// decimals and single REALGNP, REALINT and REALINV values are nudged until the
// estimates on the printed data lie just beyond the round values (b3 below its
// round value, the others above). The answers come from the printed table.
#include <cmath>
#include <string>

#include "frame/cholrev.hpp"
#include "frame/examfiles.hpp"
#include "frame/kernels.hpp"
#include "frame/names.hpp"
#include "frame/numols.hpp"
#include "frame/records.hpp"
#include "frame/skeleton.hpp"
#include "programs/regre2/exam.hpp"
#include "programs/regre2/output.hpp"
#include "programs/regre2/statistics.hpp"

namespace kv {

namespace {

using regre2::Answers;
using regre2::Fit;
using regre2::K;
using regre2::Sample;

constexpr int MAXOBS = 161;  // periods the rounded sample holds
constexpr int MAXEXO = 6;    // regressors the rounded sample holds
constexpr int SEED = 3062007;
constexpr double TOL = 1e-11;     // calibration tolerance
constexpr double ACCEPT = 0.01;   // largest distance of an accepted student
constexpr double DWMAX = 2.1;     // largest Durbin-Watson value of an accepted student
constexpr double DRAWC = 0.05;    // constant of the draw check
constexpr double FIRST_STEP = 0.01;
constexpr int PASSES = 6;
constexpr int MAXSHIFT = 9;
constexpr int MAXPRV = 50;        // calibration passes of one attempt
constexpr int MAXATT = 200;       // attempts of one student
constexpr int MAXPRC = 100000;    // disturbance batches of one attempt
constexpr double FLOOR = 10;      // REALINV below this is raised by it

const Layout& rowLayout() {
  static const Layout layout("(I5,2X,5F9.2)");
  return layout;
}

// The evaluator of this exam: LINMOD with its terms added in the order
// b2*REALGNP + b1*CONSTANT + b3*REALINT + u.
void linmod(const double*, const double* X, int NEXO, int, int IT, const double*, int,
            const double* USTOC, const double* COEF, double* YOUT, int&, int, int) {
  const double* x = X + static_cast<long>(IT - 1) * NEXO;
  YOUT[0] = COEF[1] * x[1] + COEF[0] * x[0] + COEF[2] * x[2] + USTOC[0];
}

// The routine's own state, kept for the whole run.
struct State {
  Skeleton sk;
  double CTONDI[4] = {};  // b1, b2, b3 and the variance, as printed
  double PHIMA[2] = {};   // moving-average weights of the disturbances
  double TCOV = 0;        // target variance of the disturbances
  double TFAC = 0;        // its factor
  double CEST[K] = {};    // the current estimates
  Matrix ZDRAW;           // (3, NOBS): draws, then recoloured residuals
  Vec<double> ZRAW;       // (NOBS): the draws before the moving average
  Matrix FBASE;           // (NEND, NOBS): fitted values of the derivative pass
  NumOlsWork ols;
  Matrix RS;              // (1 + MAXEXO, MAXOBS): rounded sample, y(t) then X(1..NEXO, t)
  double W[27] = {};      // MATINV work
  Fit last;               // the most recent fit on the rounded sample
  double DB = 0;          // best distance of the search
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

Sample sample(const ExamArgs& a) { return Sample{st().RS, a.NINIT, a.NFINSM}; }

MatView vcov(ExamArgs& a) { return MatView{a.VCOV.data(), a.NCOEF}; }

// The fit on the rounded sample; a singular X'X ends the run.
Fit roundedFit(ExamArgs& a, bool storeResiduals) {
  Fit f;
  const std::span<double> e =
      storeResiduals ? std::span<double>(&a.URES(1, 1), static_cast<size_t>(a.NOBS))
                     : std::span<double>();
  const int ierr = regre2::leastSquares(sample(a), vcov(a), st().W, f, e);
  if (ierr != 0) inversionError(ierr);
  return f;
}

double distance(const Fit& f) {
  const double est[4] = {f.b[0], f.b[1], f.b[2], f.s2};
  return DISTR2A(est, st().CTONDI);
}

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

// REALINV below 10 is raised by 10 as often as needed, in every column.
void floorRealinv(ExamArgs& a) {
  for (int t = 1; t <= a.NOBS; ++t)
    while (a.YSTOC(1, t) < FLOOR) a.YSTOC(1, t) = a.YSTOC(1, t) + FLOOR;
}

NumModel numModel(ExamArgs& a) {
  return NumModel{linmod, a.XOBS, a.USTOC.span(),
                  std::span<const int>(a.IBLK.data(), static_cast<size_t>(a.NSTOC)),
                  st().sk.IEQ.span(), st().sk.MAXBLK};
}

// The estimation of the generated data: least squares from numerical
// derivatives at CEST, then the residuals and their variance.
void estimateGenerated(ExamArgs& a) {
  State& s = st();
  a.USTOC.fill(0.0);
  const NumModel m = numModel(a);
  OLSNUM(m, a.NINIT, a.NFINSM, a.YSTOC, s.CEST, a.COEF2.span(), a.VCOV, s.FBASE, s.ols);
  RESCOV(m, a.NINIT, a.NFINSM, a.YSTOC, a.IDYN == 0 ? a.YOBS : a.YSTOC, s.CEST, a.COEF2.span(),
         a.NCOEF2, a.URES, a.SIGU, s.ols);
}

// One calibration pass; true once the estimates meet the targets.
bool calibrationPass(ExamArgs& a, bool& failed) {
  State& s = st();
  for (int k = 1; k <= K; ++k) s.CEST[k - 1] = a.COEF(k);
  a.WEND(1, 1) = s.TFAC;
  VCOPY(s.CEST, K, a.COEF2.data());
  for (int t = a.NINIT; t <= a.NFINSM; ++t) {
    VECMAT(s.ZDRAW.col(t), a.WEND.data(), a.NEND, a.USTOC.data(), a.NSTOC);
    int ierr = 0;
    GAUSSD(linmod, a.YOBS.data(), a.YSTOC.data(), a.NEND, a.NOBS, a.XOBS.data(), a.NEXO,
           a.USTOC.data(), a.NSTOC, t, a.YSTOC.col(t), a.YPREV.data(), ierr, a.COEF2.data(),
           1e-15, a.NCOEF2);
    if (ierr != 0) {
      writeList(CONSOLE, {"*ERR* " + a.dataFile + ": STUDENT " + NUM3(s.sk.ISTUD) + ", PERIOD " +
                          std::to_string(t + a.NFIRST - 1) +
                          ": REALINV CANNOT BE GENERATED FROM THESE REGRESSORS"});
      stop(1);  // no closing lines, as every fatal numerical failure
    }
  }
  floorRealinv(a);
  estimateGenerated(a);

  // Whiten the residuals with their own factor; the next pass colours them
  // with the target factor.
  if (CHOLREV(a.SIGU.data(), a.NSTOC, a.WEND.data(), a.NEND, a.NSTOC) != 0) {
    failed = true;
    return false;
  }
  int ierr = 0;
  MATINV(a.WEND.data(), a.NEND, a.NSTOC, s.W, ierr);
  for (int t = a.NINIT; t <= a.NFINSM; ++t) s.ZDRAW(1, t) = 0 + a.WEND(1, 1) * a.URES(1, t);
  a.NINIT = s.sk.NINIT0 + s.sk.ISHIFT;
  for (int k = 1; k <= K; ++k)
    if (!(std::abs(s.CEST[k - 1] - a.COEF(k)) <= TOL)) return false;
  return std::abs(a.SIGU(1, 1) - s.TCOV) <= TOL;
}

// Row t of the rounded sample through the printed layout.
void roundRow(ExamArgs& a, int t) {
  Matrix& RS = st().RS;
  const std::span<double> row(RS.col(t), static_cast<size_t>(1 + a.NEXO));
  ROUNDROW(rowLayout(), t, row[0], row.subspan(1), row);
}

// Every sample row of the generated data through the printed layout.
void roundSample(ExamArgs& a) {
  State& s = st();
  for (int t = a.NINIT; t <= a.NFINSM; ++t)
    ROUNDROW(rowLayout(), t, a.YSTOC(1, t),
             std::span<const double>(a.XOBS.col(t), static_cast<size_t>(a.NEXO)),
             std::span<double>(s.RS.col(t), static_cast<size_t>(1 + a.NEXO)));
}

// The residual of the fit f on row t of the rounded sample.
double residual(const Fit& f, int t) {
  const Matrix& RS = st().RS;
  return RS(1, t) - (f.b[0] * RS(2, t) + f.b[1] * RS(3, t) + f.b[2] * RS(4, t));
}

// A kept move: COEF follows the estimates, and the row's residual is that of
// the new fit.
void keep(ExamArgs& a, int t) {
  State& s = st();
  for (int k = 1; k <= K; ++k) a.COEF(k) = s.last.b[k - 1];
  a.URES(1, t) = residual(s.last, t);
}

double trial(ExamArgs& a) {
  st().last = roundedFit(a, false);
  return distance(st().last);
}

// The greedy search on REALGNP, REALINT and REALINV of the rounded sample. A
// moved regressor takes REALINV along through the current coefficients and
// the row's stored residual; a move that does not improve restores both
// values of the row as they were.
void search(ExamArgs& a) {
  State& s = st();
  Matrix& RS = s.RS;
  static const Layout passMessage("('IGIRI,MINIMUM DISTANCE=',I3,G20.10)");
  for (int IGIRI = 1; IGIRI <= PASSES; ++IGIRI) {
    for (int t = a.NINIT; t <= a.NFINSM; ++t) {
      for (int j = 2; j <= 3; ++j) {
        double& x = RS(1 + j, t);
        double& y = RS(1, t);
        const double start = x;
        double best = start, besty = y;
        for (int d = -1; d <= 1; d += 2) {
          double step = d * FIRST_STEP;
          x = start + step;
          for (;;) {
            roundRow(a, t);
            y = a.COEF(2) * RS(3, t) + a.COEF(1) * RS(2, t) + a.COEF(3) * RS(4, t) +
                a.URES(1, t);
            roundRow(a, t);
            const double D = trial(a);
            if (D < s.DB) {
              keep(a, t);
              best = x;
              besty = y;
              s.DB = D;
              x = best + step;
              step = 2 * step;
            } else {
              x = best;
              y = besty;
              roundRow(a, t);
              break;
            }
          }
        }
      }
      double& y = RS(1, t);
      const double start = y;
      double besty = start;
      for (int d = -1; d <= 1; d += 2) {
        double step = d * FIRST_STEP;
        y = start + step;
        for (;;) {
          roundRow(a, t);
          const double D = trial(a);
          if (D < s.DB) {
            keep(a, t);
            besty = y;
            s.DB = D;
            y = besty + step;
            step = 2 * step;
          } else {
            y = besty;
            roundRow(a, t);
            break;
          }
        }
      }
    }
    write(CONSOLE, passMessage, {IGIRI, s.DB});
  }
}

// The statistics and the output of an accepted fit; false when the
// Durbin-Watson value rejects the student (nothing is written then).
bool finish(ExamArgs& a, const Fit& f, bool dwTest) {
  State& s = st();
  Answers r;
  const Sample smp = sample(a);
  const std::span<double> e(&a.URES(1, 1), static_cast<size_t>(a.NOBS));
  regre2::basicStatistics(smp, f, vcov(a), e, r);
  if (dwTest && r.DW > DWMAX) return false;
  const int ierr = regre2::lmTest(smp, e, vcov(a), s.W, r);
  if (ierr != 0) inversionError(ierr);
  regre2::writeExam(a, smp, f, r, {s.sk.ISTUD, s.sk.NPROVC, s.sk.NPROVE});
  return true;
}

// One attempt of the current student; true when accepted and written out.
bool attempt(ExamArgs& a) {
  State& s = st();
  Skeleton& sk = s.sk;
  const int n = a.NFINSM - a.NINIT + 1;
  sk.NPROVC = 0;
  do {
    sk.NPROVC = sk.NPROVC + 1;
    if (sk.NPROVC > MAXPRC) {
      writeList(CONSOLE, {"NO DISTURBANCES PASS THE DRAW CHECK. TRASH AND REPEAT"});
      return false;
    }
    drawBatch(a.ISEED, s.ZDRAW, a.NINIT, a.NFINSM, a.NSTOC);
  } while (!DRAWCHK(s.ZDRAW, a.NINIT, a.NFINSM, DRAWC, n));

  roundValues(sk.ISTUD, s.CTONDI, s.PHIMA);
  a.COEF(1) = s.CTONDI[0] + 0.0001;
  a.COEF(2) = s.CTONDI[1] + 0.0001;
  a.COEF(3) = s.CTONDI[2] - 0.0001;
  s.TCOV = s.CTONDI[3] + 0.0001;

  // The moving average of the draws; the first period has no past.
  for (int t = a.NINIT; t <= a.NFINSM; ++t) s.ZRAW(t) = s.ZDRAW(1, t);
  for (int t = a.NINIT; t <= a.NFINSM; ++t) {
    const double z1 = t - 1 >= a.NINIT ? s.ZRAW(t - 1) : 0;
    const double z2 = t - 2 >= a.NINIT ? s.ZRAW(t - 2) : 0;
    s.ZDRAW(1, t) = s.ZRAW(t) + s.PHIMA[0] * z1 + s.PHIMA[1] * z2;
  }
  sk.ISHIFT = sk.ISTUD % 10;

  a.SIGU(1, 1) = s.TCOV;
  CHOLREV(a.SIGU.data(), a.NSTOC, a.WEND.data(), a.NEND, a.NSTOC);  // TCOV > 100
  s.TFAC = a.WEND(1, 1);
  for (int t = 1; t <= a.NOBS; ++t)
    for (int i = 1; i <= a.NEND; ++i) a.YSTOC(i, t) = a.YOBS(i, t);
  sk.NPROVE = 0;

  bool failed = false;
  if (!calibrate(sk, MAXPRV, [&] { return calibrationPass(a, failed) || failed; }) || failed) {
    writeList(CONSOLE, {"CALIBRATION DID NOT CONVERGE. TRASH AND REPEAT"});
    return false;
  }

  roundSample(a);
  s.last = roundedFit(a, true);
  s.DB = distance(s.last);
  search(a);

  const Fit f = roundedFit(a, false);
  writeList(CONSOLE, {f.b[0], f.b[1], f.b[2], f.s2});
  const double D2 = distance(f);
  writeList(CONSOLE, {"DISTAN=", D2});
  if (!(D2 < ACCEPT)) {
    writeList(CONSOLE, {"NOT GOOD. TRASH AND REPEAT"});
    return false;
  }
  static const Layout accepted("(4F15.10,G20.11)");
  write(CONSOLE, accepted, {f.b[0], f.b[1], f.b[2], f.s2, s.DB});
  return finish(a, f, true);
}

// With no students: one exam on the data as read, rounded through the printed
// layout, so a teacher can check a data file before using it with a class.
[[noreturn]] void plainPass(ExamArgs& a) {
  State& s = st();
  a.NREPBL = 1;
  s.sk.ISTUD = 1;
  floorRealinv(a);
  estimateGenerated(a);
  roundSample(a);
  const Fit f = roundedFit(a, true);
  finish(a, f, false);
  finishRun();
}

// Set-up checks beyond the dimension limits: the one shape of data this exam
// is built for, values that fit the printed table, a sample that stays long
// enough after the largest shift, and series the exam can use over it.
void checkData(ExamArgs& a) {
  auto refuse = [&](const std::string& why) {
    static const Layout text("(A)");
    write(CONSOLE, text, {" KORVELAN-REGRE2: INSUFFICIENT DIMENSIONS"});
    dimensionExit("*ERR* " + a.dataFile + ": " + why);
  };
  auto count = [](const char* name, int v) { return std::string(name) + " = " + std::to_string(v); };
  if (a.NEND != 1) refuse(count("NEND", a.NEND) + "; the exam explains 1 series, REALINV");
  if (a.NEXO != K)
    refuse(count("NEXO", a.NEXO) + "; the exam needs 3 regressors, CONSTANT, REALGNP, REALINT");
  if (a.NCOEF != K)
    refuse(count("NCOEF", a.NCOEF) + "; the exam needs one block of 3 coefficients");
  if (a.IBLK(1) != K)
    refuse("the first coefficient block holds " + std::to_string(a.IBLK(1)) +
           " coefficients; the exam needs one block of 3");

  auto checkRange = [&](const Matrix& m, int row, int p1, int p2, const std::string& name) {
    for (int p = p1; p <= p2; ++p) {
      const double x = m(row, p - a.NFIRST + 1);
      if (!(x > -99999.995 && x < 999999.995))
        refuse("series " + name + ", period " + std::to_string(p) +
               ": the value does not fit the printed table (F9.2)");
    }
  };
  checkRange(a.YOBS, 1, a.IY1(1), a.IY2(1), a.ENDNAM(1));
  for (int j = 1; j <= a.NEXO; ++j) checkRange(a.XOBS, j, a.IX1(j), a.IX2(j), a.EXONAM(j));

  const int maxShift = a.NSTUD < MAXSHIFT ? (a.NSTUD > 0 ? a.NSTUD : 0) : MAXSHIFT;
  const int shortest = a.NSIM - maxShift;
  if (shortest <= regre2::KA)
    refuse("the sample " + std::to_string(a.NINIPER) + ".." +
           std::to_string(a.NFIRST + a.NFINSM - 1) + " has " + std::to_string(a.NSIM) +
           " periods, " + std::to_string(shortest) + " after a shift of " +
           std::to_string(maxShift) + "; more than " + std::to_string(regre2::KA) +
           " are needed");

  if (a.NSTUD >= 1) {
    checkExtendable(a);
  } else {
    const int NFINPER = a.NFIRST + a.NFINSM - 1;
    auto covers = [&](int p1, int p2, const std::string& name) {
      if (p1 > a.NINIPER || p2 < NFINPER)
        refuse("series " + name + " covers periods " + std::to_string(p1) + ".." +
               std::to_string(p2) + ", not the sample " + std::to_string(a.NINIPER) + ".." +
               std::to_string(NFINPER));
    };
    covers(a.IY1(1), a.IY2(1), a.ENDNAM(1));
    for (int j = 1; j <= a.NEXO; ++j) covers(a.IX1(j), a.IX2(j), a.EXONAM(j));
  }
}

}  // namespace

void EXAMRG2(ExamArgs& a) {
  State& s = st();
  USRINIT();
  openSolutions();
  if (a.NSTUD != 0) {
    readClassList(a);
    writeList(CONSOLE, {a.NSTUD});
  }
  a.IDYN = 0;
  const bool fits = a.NEXO <= MAXEXO && a.NOBS <= MAXOBS && a.NCOEF <= 21 && a.NEND <= 8 &&
                    a.NSTOC * (a.NSTOC + 1) / 2 + a.NCOEF <= 27 &&
                    a.NCOEF * (a.NCOEF + 1) / 2 <= 231 && a.NSTOC <= 3 && a.NSTUD <= MAXSTUD &&
                    a.NINIT - 1 >= 2 && a.NEXO + 2 <= 30;
  if (!fits) dimensionExit(" KORVELAN-REGRE2: INSUFFICIENT DIMENSIONS");
  checkData(a);

  bookkeeping(a, s.sk);
  for (int k = 1; k <= K; ++k) s.CEST[k - 1] = a.COEF(k);
  VCOPY(s.CEST, K, a.COEF2.data());
  disturbanceProbe(a, s.sk, linmod, 21);

  s.ZDRAW.resize(3, a.NOBS);
  s.ZRAW.resize(a.NOBS);
  s.FBASE.resize(a.NEND, a.NOBS);
  s.ols.allocate(a.NCOEF, s.sk.MAXBLK, a.NSTOC, a.NEND);
  s.RS.resize(1 + MAXEXO, MAXOBS);
  a.ISEED = SEED;
  s.sk.NINIT0 = a.NINIT;
  s.sk.NFINSM0 = a.NFINSM;
  if (a.NSTUD < 1) plainPass(a);
  s.sk.ISTUD = 0;
  studentLoop(a, s.sk, StudentLoopSettings{RedoEntry::Resume, false, MAXATT},
              [&] { return attempt(a); });
}

}  // namespace kv
