// KORVELAN-PANEL: for every student the idiosyncratic deviates are replaced by
// rescaled GLS residuals until iterated feasible GLS (the maximum-likelihood
// estimator of the balanced panel) reproduces round coefficients and variance
// components; the t-ratios come from the numerical Hessian of the full
// likelihood, and the panel is accepted by the Hausman statistic that compares
// fixed and random effects.
#include <cmath>
#include <string>

#include "frame/driver.hpp"
#include "frame/examfiles.hpp"
#include "frame/kernels.hpp"
#include "frame/names.hpp"
#include "frame/random.hpp"
#include "frame/solvers.hpp"
#include "programs/panel/panel.hpp"

namespace kv {

namespace panel {

namespace {

constexpr int MAXOBS = 561;    // observation columns
constexpr int MAXUNITS = 102;  // firms the fixed-effects fit takes (3 + 102 parameters)
constexpr int MAXSHIFT = 9;    // firms a student's sample drops at most
constexpr int MINUNITS = 5;    // more firms than regressors: the effects are made orthogonal to four
constexpr int MAXBLK = 21;     // the longest coefficient block of the size check
// Failed attempts of one student before the run gives up on the data file. On
// usable data a student is redone now and then (about one attempt in fifteen
// on the sample); an attempt takes at most MAXPRV passes, some milliseconds.
constexpr int MAXATTEMPTS = 200;
// GLS iterations one attempt may spend. On usable data a pass takes one or
// two (33 at most on the sample); data out of scale keep every pass at the
// 200 of a GLS that never converges, and this ends such an attempt early.
constexpr int MAXGLSIT = 10 * MAXPRV;

const char* const DIMENSIONS = " KORVELAN-PANEL: INSUFFICIENT OR WRONG DIMENSIONS";

// Unit sums of the regressors over the base sample, and FUNDS' mean and
// spread over its firms.
void unitSums(Exam& ex) {
  const ExamArgs& a = ex.a;
  for (int iu = ex.IUFIRST; iu <= ex.IULAST; ++iu)
    for (int j = 1; j <= KREG; ++j) {
      double sum = 0;
      for (int m = 1; m <= TPER; ++m) sum = sum + a.XOBS(j, TPER * (iu - 1) + m);
      ex.XSUMU(j, iu) = sum;
    }
  double sum = 0, sumsq = 0;
  for (int iu = ex.IUFIRST; iu <= ex.IULAST; ++iu) sum = sum + ex.XSUMU(3, iu);
  for (int iu = ex.IUFIRST; iu <= ex.IULAST; ++iu) sumsq = sumsq + ex.XSUMU(3, iu) * ex.XSUMU(3, iu);
  ex.m3 = sum / ex.NU;
  ex.s3 = std::sqrt(sumsq / ex.NU - ex.m3 * ex.m3);
}

// The attempt's deviates from the continuing stream, in this order: one
// NORRND call of count 1 per base-sample column (its partner deviate goes to
// row 2), then one call of count IULAST into the firm effects.
void drawDeviates(Exam& ex) {
  for (int t = ex.sk.NINIT0; t <= ex.sk.NFINSM0; ++t)
    NORRND(ex.run.norrnd, ex.a.ISEED, ex.EPS.column(t), 1);
  NORRND(ex.run.norrnd, ex.a.ISEED, ex.UEFF.span(), ex.IULAST);
}

// Makes the drawn effects UEFF(IUFIRST..IULAST) orthogonal to the firms'
// regressor sums and standardises them. False when they cannot be (no spread
// left, or the sums' cross-product is singular).
bool prepareEffects(Exam& ex) {
  double XXs[KREG * KREG] = {}, XU[KREG] = {};
  MatView XX{XXs, KREG};
  for (int iu = ex.IUFIRST; iu <= ex.IULAST; ++iu)
    for (int j = 1; j <= KREG; ++j) {
      for (int k = 1; k <= KREG; ++k) XX(j, k) = XX(j, k) + ex.XSUMU(j, iu) * ex.XSUMU(k, iu);
      XU[j - 1] = XU[j - 1] + ex.XSUMU(j, iu) * ex.UEFF(iu);
    }
  int ierr = 0;
  MATINV(XXs, KREG, KREG, ex.W, ierr);
  if (ierr != 0) return false;
  double g[KREG];
  for (int j = 1; j <= KREG; ++j) {
    double gj = 0;
    for (int k = 1; k <= KREG; ++k) gj = gj + XX(j, k) * XU[k - 1];
    g[j - 1] = gj;
  }
  for (int iu = ex.IUFIRST; iu <= ex.IULAST; ++iu) {
    double fit = 0;
    for (int j = 1; j <= KREG; ++j) fit = fit + g[j - 1] * ex.XSUMU(j, iu);
    ex.UEFF(iu) = ex.UEFF(iu) - fit;
  }
  double sum = 0, sumsq = 0;
  for (int iu = ex.IUFIRST; iu <= ex.IULAST; ++iu) sum = sum + ex.UEFF(iu);
  for (int iu = ex.IUFIRST; iu <= ex.IULAST; ++iu) sumsq = sumsq + ex.UEFF(iu) * ex.UEFF(iu);
  const double mU = sum / ex.NU;
  const double sU = std::sqrt(sumsq / ex.NU - mU * mU);
  if (!(sU > 0) || !std::isfinite(sU)) return false;
  for (int iu = ex.IUFIRST; iu <= ex.IULAST; ++iu) ex.UEFF(iu) = (ex.UEFF(iu) - mU) / sU;
  return true;
}

// The targets of student K into COEF and the state, with the FUNDS tie where
// the rule asks for it.
void setTargets(Exam& ex, int K) {
  ex.tg = targetsFor(K);
  if (ex.tg.tieToFunds)
    for (int iu = ex.IUFIRST; iu <= ex.IULAST; ++iu)
      ex.UEFF(iu) =
          std::sqrt(2.0) * (0.5 * ex.UEFF(iu) + 0.5 * (ex.XSUMU(3, iu) - ex.m3) / ex.s3);
  for (int j = 1; j <= KREG; ++j) ex.a.COEF(j) = ex.tg.b[j - 1];
  ex.SQSU = std::sqrt(ex.tg.VARUT);
  ex.SQSE = std::sqrt(ex.tg.VARET);
}

// One calibration pass: PRODUCT from the targets and the current deviates, the
// floors, GLS, the deviates replaced by the rescaled residuals, the sample
// start moved. Converged when this pass's estimates meet the targets on the
// sample the exam prints.
Pass calibrationPass(Exam& ex) {
  ExamArgs& a = ex.a;
  Units& io = ex.io;
  for (int j = 1; j <= KREG; ++j) ex.CEST[j - 1] = a.COEF(j);
  VCOPY(a.COEF.data(), a.NCOEF, a.COEF2.data());

  // PRODUCT of column t: the effect of its firm's position in the current
  // sample and its own deviate.
  for (int t = a.NINIT; t <= a.NFINSM; ++t) {
    const int k = (t - a.NINIT) / TPER + 1;
    a.USTOC(1) = ex.SQSE * ex.EPS(1, t) + ex.SQSU * ex.UEFF(k);
    int ierr = 0;
    VSGAUS<VsgausFlag::ZeroAfter>(LINMOD<KREG>, a.YOBS.data(), a.YSTOC.data(), a.NEND, a.NOBS,
                                  a.XOBS.data(), a.NEXO, a.USTOC.data(), a.NSTOC, t,
                                  a.YSTOC.col(t), a.YPREV.data(), ierr, a.COEF2.data(), 0.0,
                                  a.NCOEF);
  }
  // Floors in every column: at least 5 in a firm's first year, never negative.
  for (int t = 1; t <= a.NOBS; ++t) {
    double& y = a.YSTOC(1, t);
    if (y < 5 && t % TPER == 1)
      y = 5;
    else if (y < 0)
      y = 0;
  }

  ex.VARU = ex.tg.VARUT;
  ex.VARE = ex.tg.VARET;
  const int passNINIT = a.NINIT;
  ex.gls = GLSITER(sampleOf(a, a.NINIT, a.NFINSM), ex.CEST, ex.VARU, ex.VARE, GLSTOL, ex.work);
  if (ex.gls.IERR != 0) {
    io.writeList(CONSOLE, {"GLS INV.: IER=", ex.gls.IERR});
    return Pass::Failed;
  }
  if (!ex.gls.converged) io.writeList(CONSOLE, {" GLS ITERATO, NON CONVERGE!"});
  ex.glsIterations = ex.glsIterations + ex.gls.iterations;
  if (ex.glsIterations > MAXGLSIT) {
    io.writeList(CONSOLE,
                 {" GLS ITERATIONS EXHAUSTED (" + std::to_string(MAXGLSIT) + "). CHANGE MODEL"});
    return Pass::Failed;
  }
  if (ex.VARU <= 0) ex.VARU = 0;
  if (ex.VARE <= 0) ex.VARE = 0;
  bool finite = std::isfinite(ex.VARU) && std::isfinite(ex.VARE);
  for (double b : ex.CEST) finite = finite && std::isfinite(b);
  if (!finite) {
    io.writeList(CONSOLE, {" ESTIMATES NOT FINITE. CHANGE MODEL"});
    return Pass::Failed;
  }
  if (ex.VARE == 0) {  // no within-firm deviation left to rescale
    io.writeList(CONSOLE, {" ZERO VARIANCE OF EPS. CHANGE MODEL"});
    return Pass::Failed;
  }

  const double sdU = std::sqrt(ex.VARU), sdE = std::sqrt(ex.VARE);
  for (int t = a.NINIT; t <= a.NFINSM; ++t) {
    const int k = (t - a.NINIT) / TPER + 1;
    ex.EPS(1, t) = (ex.work.E[t - 1] - sdU * ex.UEFF(k)) / sdE;
  }
  a.NINIT = ex.sk.NINIT0 + ex.sk.ISHIFT;

  // The estimates count only when this pass's sample is the one the exam
  // prints (a first pass on the unshifted sample never is, for a shifted one).
  // They meet the targets in the units of the data: each coefficient's miss
  // times the size of its regressor, and the misses of the two standard
  // deviations, against the size of the generated PRODUCT.
  bool met = passNINIT == a.NINIT;
  const double size = seriesSize(a.YSTOC, 1, passNINIT, a.NFINSM);
  for (int j = 1; j <= KREG; ++j)
    met = met && meetsTarget(ex.CEST[j - 1], a.COEF(j), seriesSize(a.XOBS, j, passNINIT, a.NFINSM),
                             size, COEFREL);
  met = met && meetsTarget(std::sqrt(ex.VARE), ex.SQSE, 1, size, SDREL) &&
        meetsTarget(std::sqrt(ex.VARU), ex.SQSU, 1, size, SDREL);
  return met ? Pass::Converged : Pass::NotYet;
}

// One attempt of the current student: draws, targets, calibration,
// acceptance, output.
Attempt attempt(Exam& ex) {
  ExamArgs& a = ex.a;
  Skeleton& sk = ex.sk;
  const int K = sk.ISTUD;
  unitSums(ex);
  drawDeviates(ex);
  const bool spread = prepareEffects(ex);
  setTargets(ex, K);
  sk.ISHIFT = TPER * (K % 10);
  for (int t = 1; t <= a.NOBS; ++t)
    for (int i = 1; i <= a.NEND; ++i) a.YSTOC(i, t) = a.YOBS(i, t);
  if (!spread) {
    ex.io.writeList(CONSOLE, {" FIRM EFFECTS WITHOUT SPREAD. CHANGE MODEL"});
    return Attempt::Redo;
  }

  ex.glsIterations = 0;
  switch (calibrate(sk, MAXPRV, [&] { return calibrationPass(ex); })) {
    case Calibration::Converged: break;
    case Calibration::LimitReached:
      ex.io.writeList(CONSOLE, {" QUESTO MODELLO NON CONVERGE. SI CAMBIA"});
      return Attempt::Redo;
    case Calibration::Failed: return Attempt::Redo;
  }
  // The key prints the round values: each must read, at the key's precision,
  // as the estimate of the panel.
  if (!keyMatchesTable({{ex.tg.b[0], ex.CEST[0], 3, 0},
                        {ex.tg.b[1], ex.CEST[1], 3, 0},
                        {ex.tg.b[2], ex.CEST[2], 3, 0},
                        {ex.tg.b[3], ex.CEST[3], 3, 0},
                        {ex.tg.VARUT, ex.VARU, 3, 0},
                        {ex.tg.VARET, ex.VARE, 3, 0}})) {
    ex.io.writeList(CONSOLE, {" KEY DIFFERS FROM THE PRINTED TABLE. CHANGE MODEL"});
    return Attempt::Redo;
  }
  if (!estimateAndAccept(ex, ex.tg.b)) return Attempt::Redo;
  if (!writeExam(ex, K, true)) {
    ex.io.writeList(CONSOLE, {" A VALUE DOES NOT FIT ITS FIELD. CHANGE MODEL"});
    return Attempt::Redo;
  }
  return Attempt::Accepted;
}

// With no students: one exam on the data as read, so a teacher can look at a
// data set before a class gets it. The block shows this pass's own estimates,
// and the t-ratios and the Hausman statistic are taken with them.
[[noreturn]] void plainPass(Exam& ex) {
  ExamArgs& a = ex.a;
  auto noExam = [&](const std::string& why) {
    dimensionExit(ex.io, "*ERR* " + a.dataFile + ": " + why + "; no exam written");
  };
  VCOPY(a.COEF.data(), a.NCOEF, a.COEF2.data());
  ex.sk.ISTUD = 1;
  const Sample smp = sampleOf(a, a.NINIT, a.NFINSM);
  Components c;
  double between[KREG];
  const int ierr = VCBETW(smp, between, ex.VARU, ex.VARE, c, ex.work);
  if (ierr != 0) {
    ex.io.writeList(CONSOLE, {"BETWEEN INV.: IER=", ierr});
    noExam("the firms' totals of the regressors are linearly dependent");
  }
  for (double& b : ex.CEST) b = 0;
  ex.gls = GLSITER(smp, ex.CEST, ex.VARU, ex.VARE, GLSTOL, ex.work);
  if (ex.gls.IERR != 0) {
    ex.io.writeList(CONSOLE, {"GLS INV.: IER=", ex.gls.IERR});
    noExam("the GLS estimates of the data as read cannot be computed");
  }
  if (!ex.gls.converged) ex.io.writeList(CONSOLE, {" GLS ITERATO, NON CONVERGE!"});
  if (ex.VARU <= 0) ex.VARU = 0;
  if (ex.VARE <= 0) ex.VARE = 0;
  bool ok = std::isfinite(ex.VARU) && ex.VARE > 0 && std::isfinite(ex.VARE);
  for (double b : ex.CEST) ok = ok && std::isfinite(b);
  if (!ok) noExam("the data as read give no idiosyncratic variance or estimates that are not finite");
  for (int j = 1; j <= KREG; ++j) a.COEF(j) = ex.CEST[j - 1];
  if (!estimateAndAccept(ex, ex.CEST))
    noExam("the data as read give no acceptable random-effects estimates");
  ex.sk.NPROVE = 0;
  writeExam(ex, 1, false);
  finishRun(ex.io);
}

// Set-up checks on the data beyond the dimension limits: the firms the
// students' samples hold, series the exam can extend or use as they stand,
// regressors that print exactly with their two decimals.
void checkData(Exam& ex) {
  ExamArgs& a = ex.a;
  Units& io = ex.io;
  const std::string& dat = a.dataFile;
  const int students = a.NSTUD > 0 ? a.NSTUD : 0;
  const int maxShift = students < MAXSHIFT ? students : MAXSHIFT;
  const int needed = students > 0 ? std::max(maxShift + 2, MINUNITS) : 2;
  const std::string keeps =
      students > 0 ? "firms in the sample (each of " + std::to_string(students) +
                         " students' samples drops up to " + std::to_string(maxShift) +
                         " and keeps at least 2, and the effects need 5)"
                   : std::string("firms in the sample (the fixed effects need 2)");
  checkDimensions(io, DIMENSIONS,
                  {{dat, "firms in the sample (blocks of four observations)", ex.NU,
                    Limit::AtMost, MAXUNITS},
                   {dat, keeps, ex.NU, Limit::AtLeast, needed}});

  static const Layout printed("(F10.2)");
  for (int j = 1; j <= a.NEXO; ++j) {
    if (students > 0 && (a.IX1(j) != a.NFIRST || a.IX2(j) < a.IX1(j)))
      dimensionExit(io, "*ERR* " + dat + ": exogenous series " + std::to_string(j) + " " +
                            trimmed(a.EXONAM(j)) + " covers periods " + periods(a.IX1(j), a.IX2(j)) +
                            "; the panel repeats it from the first period " +
                            std::to_string(a.NFIRST) + ", so it must start there");
    checkSeriesField(ex.run, SeriesKind::Exogenous, j, printed, FieldRule::PrintsExactly);
  }
  // The first regressor is the intercept's: it holds 1.
  checkConstantSeries(ex.run, 1);
  if (students > 0) {
    if (a.IY2(1) < a.IY1(1))
      dimensionExit(io, "*ERR* " + dat + ": endogenous series " + trimmed(a.ENDNAM(1)) +
                            " covers no period (" + periods(a.IY1(1), a.IY2(1)) +
                            "), so it cannot be extended over the data period");
    return;
  }
  // The data as read are used as they stand: every series must cover the
  // sample, and PRODUCT must fit its printed field.
  checkSampleCovered(ex.run, a.NFIRST + ex.sk.NINIT0 - 1, a.NFIRST + ex.sk.NFINSM0 - 1);
  static const Layout printedY("(F20.13)");
  for (int t = ex.sk.NINIT0; t <= ex.sk.NFINSM0; ++t)
    if (firstOverflow(printedY, {a.YSTOC(1, t)}) != 0)
      dimensionExit(io, "*ERR* " + dat + ": series " + trimmed(a.ENDNAM(1)) + ", period " +
                            std::to_string(a.NFIRST + t - 1) +
                            ": the value does not fit the printed table (F20.13)");
}

// Checks on the regressors as the exams use them (extended, for a class):
// FUNDS must differ between firms (the effects are tied to its spread), the
// firms' regressor sums must be independent (the effects are made orthogonal
// to them), and every slope regressor must change within the firms of the
// smallest sample a student gets (fixed effects cannot estimate it otherwise).
void checkRegressors(Exam& ex, int firstUnit) {
  ExamArgs& a = ex.a;
  const std::string& dat = a.dataFile;
  unitSums(ex);
  if (a.NSTUD > 0) {
    if (!(ex.s3 > 0))
      dimensionExit(ex.io, "*ERR* " + dat + ": series " + trimmed(a.EXONAM(3)) +
                               " has the same total in every firm of the sample; the exams tie "
                               "the firm effects to its spread");
    double XXs[KREG * KREG] = {};
    MatView XX{XXs, KREG};
    for (int iu = ex.IUFIRST; iu <= ex.IULAST; ++iu)
      for (int j = 1; j <= KREG; ++j)
        for (int k = 1; k <= KREG; ++k) XX(j, k) = XX(j, k) + ex.XSUMU(j, iu) * ex.XSUMU(k, iu);
    int ierr = 0;
    MATINV(XXs, KREG, KREG, ex.W, ierr);
    if (ierr != 0)
      dimensionExit(ex.io, "*ERR* " + dat +
                               ": the firms' totals of the four regressors are linearly "
                               "dependent (inversion code " +
                               std::to_string(ierr) + ")");
  }
  const int t1 = ex.sk.NINIT0 + TPER * (firstUnit - 1), t2 = ex.sk.NFINSM0;
  for (int j = 2; j <= KREG; ++j) {
    double within = 0, total = 0;
    for (int t = t1; t <= t2; t += TPER) {
      double mean = 0;
      for (int m = 0; m < TPER; ++m) mean = mean + a.XOBS(j, t + m);
      mean = mean / TPER;
      for (int m = 0; m < TPER; ++m) {
        const double d = a.XOBS(j, t + m) - mean;
        within = within + d * d;
        total = total + a.XOBS(j, t + m) * a.XOBS(j, t + m);
      }
    }
    if (!(within > 1e-12 * total))
      dimensionExit(ex.io, "*ERR* " + dat + ": series " + trimmed(a.EXONAM(j)) +
                               " does not change within the firms of periods " +
                               periods(a.NFIRST + t1 - 1, a.NFIRST + t2 - 1) +
                               "; fixed effects cannot estimate its coefficient");
  }
}

}  // namespace

Targets targetsFor(int K) {
  Targets t;
  auto setB = [&t](double b1, double b2, double b3, double b4) {
    t.b[0] = b1, t.b[1] = b2, t.b[2] = b3, t.b[3] = b4;
  };
  // Later rules overwrite what earlier ones set.
  if (K % 2 == 0)
    setB(2, 1, 1, 9);
  else
    setB(1, 3, 1, 8);
  if (K % 3 == 0) {
    setB(3, 3, 1, 5);
    t.VARUT = 81;
    t.VARET = 36;
    t.tieToFunds = true;
  } else {
    t.VARUT = 64;
    t.VARET = 81;
  }
  if (K % 5 == 0) {
    t.b[0] = 3;
    t.VARUT = 49;
  }
  if (K % 7 == 0) t.VARET = 64;
  return t;
}

void extendPanel(ExamArgs& a, const Matrix& XC) {
  for (int i = 1; i <= a.NEXO; ++i) {
    const int f = a.IX1(i) - a.NFIRST + 1, l = a.IX2(i) - a.NFIRST + 1;
    int k = 1;
    for (int t = 1; t <= a.NOBS; ++t) {
      a.XOBS(i, t) = XC(i, k);
      k = k + 1;
      if (k < f || k > l) k = 1;
    }
  }
  for (int i = 1; i <= a.NEND; ++i) {
    const int f = a.IY1(i) - a.NFIRST + 1, l = a.IY2(i) - a.NFIRST + 1;
    const int n = l - f + 1;
    const int r = (f - 1) % n;
    int k = r == 0 ? f : l + 1 - r;
    for (int t = 1; t <= a.NOBS; ++t) {
      a.YOBS(i, t) = a.YSUM(i, k);
      k = k + 1;
      if (k > l) k = f;
    }
  }
}

Sample sampleOf(const ExamArgs& a, int NINIT, int NFINSM) {
  return Sample{a.YSTOC.data(), a.XOBS.data(), NINIT, NFINSM};
}

}  // namespace panel

void ESAME06(Run& run) {
  using namespace panel;
  Exam ex(run);
  ExamArgs& a = ex.a;
  Skeleton& sk = ex.sk;
  USRINIT();
  openSolutions(ex.io);
  readClassList(run);
  const std::string& dat = a.dataFile;
  checkDimensions(ex.io, DIMENSIONS,
                  {{dat, "exogenous series (NEXO)", a.NEXO, Limit::AtLeast, KREG},
                   {dat, "exogenous series (NEXO)", a.NEXO, Limit::AtMost, KREG},
                   {dat, "coefficients (NCOEF)", a.NCOEF, Limit::AtLeast, KREG},
                   {dat, "coefficients (NCOEF)", a.NCOEF, Limit::AtMost, KREG},
                   {dat, "residual series (NSTOC)", a.NSTOC, Limit::AtLeast, 1},
                   {dat, "residual series (NSTOC)", a.NSTOC, Limit::AtMost, 1},
                   {dat, "endogenous series (NEND)", a.NEND, Limit::AtLeast, 1},
                   {dat, "endogenous series (NEND)", a.NEND, Limit::AtMost, 1},
                   {dat, "observations (NOBS)", a.NOBS, Limit::AtMost, MAXOBS},
                   {"NAMES.TXT", "names", a.NSTUD, Limit::AtMost, MAXSTUD}});

  // The series as read, over each one's observed columns: XSAVE holds the
  // regressors the extension repeats, YSUM and YSTOC the endogenous series.
  bookkeeping(run, sk);
  VCOPY(a.COEF.data(), a.NCOEF, a.COEF2.data());
  disturbanceProbe(run, sk, LINMOD<KREG>);
  sizeCheck(run, sk, MAXBLK);
  a.ISEED = SEED;

  sk.NINIT0 = a.NINIT;
  sk.NFINSM0 = a.NFINSM;
  if (sk.NINIT0 % TPER != 1 || sk.NFINSM0 % TPER != 0) {
    ex.io.writeList(CONSOLE, {" ESAME06: CHECK NINIT AND NFINSM FOR MULTIPLES OF 4"});
    dimensionExit(ex.io, "*ERR* " + dat + ": the sample covers columns " +
                             periods(sk.NINIT0, sk.NFINSM0) +
                             " of the data period; it must start on a firm's first year (column "
                             "1, 5, 9, ...) and end on a last year (column 4, 8, 12, ...)");
  }
  ex.IUFIRST = (sk.NINIT0 - 1) / TPER + 1;
  ex.IULAST = sk.NFINSM0 / TPER;
  ex.NU = ex.IULAST - ex.IUFIRST + 1;
  checkData(ex);

  ex.XSUMU.resize(KREG, ex.IULAST);
  ex.EPS.resize(2, a.NOBS);
  ex.UEFF.resize(ex.IULAST + 1);
  ex.VML.resize(NPAR, NPAR);
  ex.fe.size(ex.NU);
  ex.work.size(a.NOBS, ex.NU);

  // The checks see the regressors as the exams will: extended for a class
  // (the extension changes nothing when it runs again for the first student).
  const int students = a.NSTUD > 0 ? a.NSTUD : 0;
  if (students > 0) extendPanel(a, sk.XSAVE);
  checkRegressors(ex, 1 + (students < MAXSHIFT ? students : MAXSHIFT));

  if (a.NSTUD < 1) plainPass(ex);
  sk.ISTUD = 0;
  const StudentLoopSettings settings{
      RedoEntry::Restart, ExtendWhen::FirstStudent, MAXATTEMPTS,
      "CHECK THAT RESEARCH, FUNDS AND DUMMYVAR VARY BOTH BETWEEN AND WITHIN THE FIRMS AND THAT "
      "FUNDS STAYS IN A MODEST RANGE (SEE THE README)"};
  studentLoop(run, sk, settings, [&] { return attempt(ex); }, [&] { extendPanel(a, sk.XSAVE); });
}

void shapePanel(Run& run) {
  checkSeriesNames(
      run, " KORVELAN-PANEL: THE DATA FILE MUST HOLD PRODUCT, THE CONSTANT, RESEARCH, FUNDS AND DUMMYVAR",
      "PRODUCT = b1 + b2 RESEARCH + b3 FUNDS + b4 DUMMYVAR + u + eps", {"PRODUCT"},
      {"", "RESEARCH", "FUNDS", "DUMMYVAR"});
}

}  // namespace kv
