// KORVELAN-PANEL: random-effects panel exams,
//   PRODUCT(i,t) = b1 + b2*RESEARCH(i,t) + b3*FUNDS(i,t) + b4*DUMMYVAR(i,t) + u(i) + eps(i,t),
// for firms observed over four years. For every student the idiosyncratic
// deviates are replaced by rescaled GLS residuals until iterated feasible GLS
// (the maximum-likelihood estimator of the balanced panel) reproduces round
// coefficients and variance components; the t-ratios come from the numerical
// Hessian of the full likelihood, and the panel is accepted by the Hausman
// statistic that compares fixed and random effects.
#include "programs/panel/exam.hpp"

#include <cmath>
#include <string>

#include "frame/examfiles.hpp"
#include "frame/kernels.hpp"
#include "frame/names.hpp"
#include "frame/records.hpp"
#include "frame/skeleton.hpp"
#include "frame/solvers.hpp"
#include "programs/panel/output.hpp"

namespace kv {

namespace {

using namespace panel;

constexpr int MAXOBS = 561;     // observation columns
constexpr int MAXEND = 8;
constexpr int MAXUNITS = 102;   // firms the fixed-effects fit takes
constexpr int MAXSHIFT = 9;     // firms a student's sample drops at most
constexpr int MINUNITS = 5;     // more firms than regressors, for the effects
constexpr int MAXBLK = 21;
constexpr double MAXERR = 1e-6; // accuracy the fixed-effects inverse must have
constexpr int MAXATTEMPTS = 200;

const char* const DIMENSIONS = " KORVELAN-PANEL: INSUFFICIENT OR WRONG DIMENSIONS";

// The Part's dimension message, then one line naming the file, the value and
// the limit; closing lines; error end.
[[noreturn]] void dimensionFailure(const ExamArgs& a, const std::string& detail) {
  writeList(CONSOLE, {DIMENSIONS});
  dimensionExit("*ERR* " + a.dataFile + ": " + detail);
}

std::string trimmed(const std::string& s) {
  const auto end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string("(no name)") : s.substr(0, end + 1);
}

// The dimension limits, in order.
void checkDimensions(const ExamArgs& a) {
  auto need = [&](bool ok, const std::string& detail) {
    if (!ok) dimensionFailure(a, detail);
  };
  need(a.NEXO == KREG, "NEXO = " + std::to_string(a.NEXO) +
                           " exogenous series; the model has exactly 4 (the intercept, "
                           "RESEARCH, FUNDS, DUMMYVAR)");
  need(a.NCOEF == KREG, "NCOEF = " + std::to_string(a.NCOEF) +
                            " coefficients; the model has exactly 4");
  need(a.NSTOC == 1, "NSTOC = " + std::to_string(a.NSTOC) +
                         " residual series; the model has exactly 1");
  need(a.NEND == 1, "NEND = " + std::to_string(a.NEND) +
                        " endogenous series; the model has exactly 1 (PRODUCT)");
  need(a.NOBS <= MAXOBS, "the data period holds " + std::to_string(a.NOBS) +
                             " observations; at most " + std::to_string(MAXOBS));
  need(a.NSTUD <= MAXSTUD, "NAMES.TXT holds " + std::to_string(a.NSTUD) +
                               " names; at most " + std::to_string(MAXSTUD));
}

// Whether x is exactly what the layout prints for it.
bool printsExactly(double x, const Layout& layout) {
  RecordBuffer buffer;
  buffer.write(layout, {x});
  if (buffer.text().find('*') != std::string_view::npos) return false;
  double back = 0;
  buffer.read(layout, {back});
  return back == x;
}

// Set-up checks on the data beyond the dimension limits: the firms the
// students' samples hold, series the exam can extend or use as they stand,
// regressors that print exactly with their two decimals.
void checkData(ExamArgs& a, PanelState& s) {
  const int students = a.NSTUD > 0 ? a.NSTUD : 0;
  if (s.NU > MAXUNITS)
    dimensionFailure(a, "the sample holds " + std::to_string(s.NU) +
                            " firms (blocks of four observations); at most " +
                            std::to_string(MAXUNITS));
  const int maxShift = students < MAXSHIFT ? students : MAXSHIFT;
  const int needed = students > 0 ? (maxShift + 2 > MINUNITS ? maxShift + 2 : MINUNITS) : 2;
  if (s.NU < needed)
    dimensionFailure(a, "the sample holds " + std::to_string(s.NU) + " firms; " +
                            (students > 0 ? "a class of " + std::to_string(students) +
                                                " students needs at least "
                                          : std::string("the fixed effects need at least ")) +
                            std::to_string(needed) +
                            (students > 0 ? " (each student's sample drops up to " +
                                                std::to_string(maxShift) +
                                                " firms and keeps at least 2)"
                                          : std::string("")));

  for (int j = 1; j <= a.NEXO; ++j) {
    if (students > 0 && (a.IX1(j) != a.NFIRST || a.IX2(j) < a.IX1(j)))
      dimensionExit("*ERR* " + a.dataFile + ": exogenous series " + std::to_string(j) + " " +
                    trimmed(a.EXONAM(j)) + " covers periods " + std::to_string(a.IX1(j)) + ".." +
                    std::to_string(a.IX2(j)) +
                    "; the panel repeats it from the first period " + std::to_string(a.NFIRST) +
                    ", so it must start there");
    static const Layout printed("(F10.2)");
    for (int p = a.IX1(j); p <= a.IX2(j); ++p) {
      const double x = a.XOBS(j, p - a.NFIRST + 1);
      if (!printsExactly(x, printed))
        dimensionExit("*ERR* " + a.dataFile + ": series " + trimmed(a.EXONAM(j)) + ", period " +
                      std::to_string(p) + ": " + formatList({x})[0] +
                      " is not a value the exam prints exactly with two decimals (F10.2)");
    }
  }
  if (students > 0) {
    if (a.IY2(1) < a.IY1(1))
      dimensionExit("*ERR* " + a.dataFile + ": endogenous series " + trimmed(a.ENDNAM(1)) +
                    " covers no period (" + std::to_string(a.IY1(1)) + ".." +
                    std::to_string(a.IY2(1)) + ")");
  } else {
    // The data as read are used as they stand: every series must cover the
    // sample, and PRODUCT must fit its printed field.
    const int NINIPER = a.NFIRST + s.NINIT0 - 1, NFINPER = a.NFIRST + s.NFINSM0 - 1;
    auto covers = [&](int p1, int p2, const std::string& name) {
      if (p1 > NINIPER || p2 < NFINPER)
        dimensionExit("*ERR* " + a.dataFile + ": series " + trimmed(name) + " covers periods " +
                      std::to_string(p1) + ".." + std::to_string(p2) + ", not the sample " +
                      std::to_string(NINIPER) + ".." + std::to_string(NFINPER));
    };
    covers(a.IY1(1), a.IY2(1), a.ENDNAM(1));
    for (int j = 1; j <= a.NEXO; ++j) covers(a.IX1(j), a.IX2(j), a.EXONAM(j));
    static const Layout printedY("(F20.13)");
    for (int t = s.NINIT0; t <= s.NFINSM0; ++t) {
      RecordBuffer buffer;
      buffer.write(printedY, {a.YSTOC(1, t)});
      if (buffer.text().find('*') != std::string_view::npos)
        dimensionExit("*ERR* " + a.dataFile + ": series " + trimmed(a.ENDNAM(1)) + ", period " +
                      std::to_string(a.NFIRST + t - 1) +
                      ": the value does not fit the printed table (F20.13)");
    }
  }
}

// Checks on the regressors as the exams use them (extended for a class):
// FUNDS must differ between firms (the effects are tied to it), the firms'
// regressor sums must be independent (the effects are made orthogonal to
// them), and every slope regressor must change within the firms of the
// smallest student sample (fixed effects cannot estimate a coefficient
// otherwise).
void checkRegressors(ExamArgs& a, PanelState& s, int firstUnit) {
  unitSums(a, s);
  if (a.NSTUD > 0) {
    if (!(s.s3 > 0))
      dimensionExit("*ERR* " + a.dataFile + ": series " + trimmed(a.EXONAM(3)) +
                    " has the same total in every firm of the sample; the exams tie the "
                    "firm effects to its spread");
    double XXs[KREG * KREG] = {};
    MatView XX{XXs, KREG};
    for (int iu = s.IUFIRST; iu <= s.IULAST; ++iu)
      for (int j = 1; j <= KREG; ++j)
        for (int k = 1; k <= KREG; ++k) XX(j, k) = XX(j, k) + s.XSUMU(j, iu) * s.XSUMU(k, iu);
    int ierr = 0;
    MATINV(XXs, KREG, KREG, s.W, ierr);
    if (ierr != 0)
      dimensionExit("*ERR* " + a.dataFile +
                    ": the firms' totals of the four regressors are linearly dependent "
                    "(inversion code " + std::to_string(ierr) + ")");
  }
  for (int j = 2; j <= KREG; ++j) {
    double within = 0, total = 0;
    for (int t = s.NINIT0 + TPER * (firstUnit - 1); t <= s.NFINSM0; t += TPER) {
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
      dimensionExit("*ERR* " + a.dataFile + ": series " + trimmed(a.EXONAM(j)) +
                    " does not change within the firms of periods " +
                    std::to_string(a.NFIRST + s.NINIT0 - 1 + TPER * (firstUnit - 1)) + ".." +
                    std::to_string(a.NFIRST + s.NFINSM0 - 1) +
                    "; fixed effects cannot estimate its coefficient");
  }
}

// Estimation and acceptance of the panel on the current sample, with b the
// random-effects coefficients the block prints: ML covariance and t-ratios,
// fixed effects and the Hausman statistic. True when the panel is accepted;
// otherwise the reason is on the console.
bool estimateAndAccept(ExamArgs& a, PanelState& s, const double b[KREG]) {
  const Sample smp = sampleOf(a, a.NINIT, a.NFINSM);
  MatView V{s.VML.data(), s.VML.ld()};
  const int hessIerr = HESSML(smp, s.CEST, s.VARU, s.VARE, V, s.W);
  if (hessIerr != 0) {
    writeList(CONSOLE, {"HESSIAN INV.: IER=", hessIerr});
    return false;
  }
  for (int j = 1; j <= KREG; ++j) {
    // A variance that is not positive means the likelihood has no maximum
    // here: the t-ratio would be meaningless.
    if (!(V(j, j) > 0) || !std::isfinite(V(j, j))) {
      writeList(CONSOLE, {" ML VARIANCE NOT POSITIVE. CHANGE MODEL"});
      return false;
    }
    s.TRAT[j - 1] = b[j - 1] / std::sqrt(V(j, j));
  }

  const int ierr = LSDVFE(smp, s.fe);
  if (ierr != 0) {
    writeList(CONSOLE, {"LSDV INV.: IER=", ierr});
    return false;
  }
  if (s.fe.ERRMAX > MAXERR) {
    writeList(CONSOLE, {"ERRMAX=", s.fe.ERRMAX});
    writeList(SOLUTIONS, {"ERRMAX=", s.fe.ERRMAX});
    return false;
  }
  const HausmanResult hr = HAUSMAN(s.fe, V, b);
  if (hr.IERR != 0) {
    writeList(CONSOLE, {"HAUSMAN INV.: IER=", hr.IERR});
    return false;
  }
  s.HSTAT = hr.HSTAT;
  if (!(s.HSTAT > 0 && s.HSTAT <= 300)) {
    writeList(CONSOLE, {" HAUSMAN ABSURD VALUES. CHANGE MODEL"});
    return false;
  }
  return true;
}

// One attempt of student K: draws, targets, calibration, acceptance, output.
bool attempt(ExamArgs& a, PanelState& s) {
  const int K = s.ISTUD;
  unitSums(a, s);
  drawDeviates(a.ISEED, s);
  const int ierr = prepareEffects(s);
  bool spread = ierr == 0;
  for (int iu = s.IUFIRST; iu <= s.IULAST; ++iu) spread = spread && std::isfinite(s.UEFF(iu));
  setTargets(a, s, K);
  s.ISHIFT = TPER * (K % 10);
  for (int t = 1; t <= a.NOBS; ++t)
    for (int i = 1; i <= a.NEND; ++i) a.YSTOC(i, t) = a.YOBS(i, t);
  if (!spread) {
    writeList(CONSOLE, {" FIRM EFFECTS WITHOUT SPREAD. CHANGE MODEL"});
    return false;
  }

  s.NPROVE = 0;
  for (;;) {
    s.NPROVE = s.NPROVE + 1;
    if (s.NPROVE > MAXPRV) {
      writeList(CONSOLE, {" QUESTO MODELLO NON CONVERGE. SI CAMBIA"});
      return false;
    }
    const PassResult r = calibrationPass(a, s);
    if (!r.glsConverged) writeList(CONSOLE, {" GLS ITERATO, NON CONVERGE!"});
    if (r.outcome == PassOutcome::Converged) break;
    if (r.outcome == PassOutcome::Failed) {
      switch (r.why) {
        case PassFailure::GlsInversion:
          writeList(CONSOLE, {"GLS INV.: IER=", r.code});
          break;
        case PassFailure::ZeroVariance:
          writeList(CONSOLE, {" ZERO VARIANCE OF EPS. CHANGE MODEL"});
          break;
        default:
          writeList(CONSOLE, {" NON-FINITE ESTIMATES. CHANGE MODEL"});
          break;
      }
      return false;
    }
  }

  double b[KREG];
  for (int j = 1; j <= KREG; ++j) b[j - 1] = a.COEF(j);
  if (!estimateAndAccept(a, s, b)) return false;
  writeExam(a, s, K);
  return true;
}

// With no students: one exam on the data as read, so a teacher can look at a
// data set before a class gets it. The block shows the estimates themselves.
[[noreturn]] void plainPass(ExamArgs& a, PanelState& s) {
  VCOPY(a.COEF.data(), a.NCOEF, a.COEF2.data());
  a.NINIT = s.NINIT0;
  a.NFINSM = s.NFINSM0;
  const Sample smp = sampleOf(a, a.NINIT, a.NFINSM);
  Components c;
  double bBetween[KREG];
  int ierr = VCBETW(smp, bBetween, s.VARU, s.VARE, c, s.work);
  if (ierr != 0) {
    writeList(CONSOLE, {"BETWEEN INV.: IER=", ierr});
    writeClosingLines();
    writeList(CONSOLE, {"*ERR* " + a.dataFile +
                        ": the between regression on the firms' totals cannot be computed; "
                        "no exam written"});
    stop(1);
  }
  for (double& b : s.CEST) b = 0;
  s.gls = GLSITER(smp, s.CEST, s.VARU, s.VARE, CALTOL, s.work);
  if (!s.gls.converged && s.gls.IERR == 0) writeList(CONSOLE, {" GLS ITERATO, NON CONVERGE!"});
  if (s.VARU <= 0) s.VARU = 0;
  if (s.VARE <= 0) s.VARE = 0;
  bool ok = s.gls.IERR == 0 && std::isfinite(s.VARU) && std::isfinite(s.VARE) && s.VARE > 0;
  for (double b : s.CEST) ok = ok && std::isfinite(b);
  if (ok) {
    // The block and the tests use this pass's own estimates.
    for (int j = 1; j <= KREG; ++j) a.COEF(j) = s.CEST[j - 1];
    ok = estimateAndAccept(a, s, s.CEST);
  } else if (s.gls.IERR != 0) {
    writeList(CONSOLE, {"GLS INV.: IER=", s.gls.IERR});
  }
  if (!ok) {
    writeClosingLines();
    writeList(CONSOLE, {"*ERR* " + a.dataFile +
                        ": the data as read give no acceptable random-effects estimates; "
                        "no exam written"});
    stop(1);
  }
  s.ISTUD = 1;
  s.NPROVE = 0;
  writeExam(a, s, 1);
  finishRun();
}

[[noreturn]] void studentLoop(ExamArgs& a, PanelState& s) {
  int failed = 0;  // failed attempts of the current student
  for (;;) {
    if (s.ISTUD >= a.NSTUD) finishRun();
    a.NINIT = s.NINIT0;
    a.NFINSM = s.NFINSM0;
    s.ISTUD = s.ISTUD + 1;
    if (s.ISTUD == 1) extendPanel(a, s.XC);
    if (attempt(a, s)) {
      failed = 0;
      continue;
    }
    failed = failed + 1;
    if (failed >= MAXATTEMPTS) {
      writeList(CONSOLE, {"*ERR* " + a.dataFile + ": STUDENT " + NUM3(s.ISTUD) +
                          ": NO ACCEPTABLE PANEL IN " + std::to_string(MAXATTEMPTS) +
                          " ATTEMPTS; THE DATA FILE CANNOT GIVE THIS EXAM"});
      writeClosingLines();
      stop(1);
    }
    s.ISTUD = s.ISTUD - 1;  // redo: the loop head takes the same student again
  }
}

}  // namespace

void ESAME06(ExamArgs& a) {
  static PanelState s;
  USRINIT();
  openSolutions();
  readClassList(a);
  checkDimensions(a);

  // Copies of the series as read, over each series' observed columns: the
  // sources of the extension.
  s.XC.resize(KREG, a.NOBS);
  for (int i = 1; i <= a.NEXO; ++i)
    for (int p = a.IX1(i); p <= a.IX2(i); ++p) s.XC(i, p - a.NFIRST + 1) = a.XOBS(i, p - a.NFIRST + 1);
  for (int i = 1; i <= a.NEND; ++i)
    for (int p = a.IY1(i); p <= a.IY2(i); ++p) {
      a.YSUM(i, p - a.NFIRST + 1) = a.YOBS(i, p - a.NFIRST + 1);
      a.YSTOC(i, p - a.NFIRST + 1) = a.YOBS(i, p - a.NFIRST + 1);
    }

  VCOPY(a.COEF.data(), a.NCOEF, a.COEF2.data());
  Skeleton sk;
  disturbanceProbe(a, sk, LINMOD<KREG>, MAXBLK);
  a.ISEED = SEED;

  s.NINIT0 = a.NINIT;
  s.NFINSM0 = a.NFINSM;
  if (s.NINIT0 % TPER != 1 || s.NFINSM0 % TPER != 0) {
    writeList(CONSOLE, {" ESAME06: CHECK NINIT AND NFINSM FOR MULTIPLES OF 4"});
    dimensionExit("*ERR* " + a.dataFile + ": the sample covers columns " +
                  std::to_string(s.NINIT0) + ".." + std::to_string(s.NFINSM0) +
                  " of the data period; it must start on a firm's first year (column 1, 5, "
                  "9, ...) and end on a last year (column 4, 8, 12, ...)");
  }
  s.IUFIRST = (s.NINIT0 - 1) / TPER + 1;
  s.IULAST = s.NFINSM0 / TPER;
  s.NU = s.IULAST - s.IUFIRST + 1;
  checkData(a, s);
  s.size(a.NOBS);
  for (int i = 1; i <= a.NEXO; ++i)
    for (int p = a.IX1(i); p <= a.IX2(i); ++p) s.XC(i, p - a.NFIRST + 1) = a.XOBS(i, p - a.NFIRST + 1);

  const int students = a.NSTUD > 0 ? a.NSTUD : 0;
  const int maxShift = students < MAXSHIFT ? students : MAXSHIFT;
  if (students > 0) extendPanel(a, s.XC);
  checkRegressors(a, s, 1 + maxShift);

  if (a.NSTUD < 1) plainPass(a, s);
  s.ISTUD = 0;
  studentLoop(a, s);
}

}  // namespace kv
