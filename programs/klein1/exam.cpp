// KORVELAN-KLEIN1's exam routine: the set-up (options, solutions document,
// class list, checks of the data file, the equation of each disturbance, the
// seed and the start time), the student loop with its redo paths, the pass on
// the data as read, and the end of every student's turn.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "frame/driver.hpp"
#include "frame/examfiles.hpp"
#include "frame/exampaper.hpp"
#include "frame/kernels.hpp"
#include "frame/names.hpp"
#include "frame/random.hpp"
#include "frame/records.hpp"
#include "programs/klein1/klein1.hpp"

namespace klein {

EstList Exam::list(int NINIT) {
  return EstList{NINIT,       a.NFINSM,     sk.ISTUD,     a.YOBS,       a.NEND,
                 a.NOBS,      a.XOBS,       a.NEXO,       a.USTOC,      a.NSTOC,
                 a.YDET,      a.YPREV,      cells.A,      a.NCOEF,      cells.WINV,
                 a.VENDB,     a.VCOV,       a.VENDA,      a.URES,       a.SIGU,
                 a.NSTUD,     a.YSTOC,      a.YMAX,       a.IBLK,       0,
                 NCOMAX,      cells.XTY,    cells.WSUB,   cells.IEQ,    cells.IER,
                 a.COEF2,     a.NCOEF2,     cells.IEXO,   cells.NIEXO,  cells.ILAG,
                 cells.NILAG, cells.Z,      cells.YHAT,   cells.PIHAT,  cells.ZTY,
                 cells.NINSTR, a.COEF,      var.NCOEU,    var.NCOUSUM,  blocks,
                 io};
}

namespace {

// Failed attempts of one student before the run gives up on the data file.
// Most attempts of the sample data end within a millisecond (a variant too
// large for its equations, generated data out of range); students there need
// about 160 attempts on average and up to 1500 in a class of 300.
constexpr int MAXATTEMPTS = 5000;

std::string trimmed(const std::string& s) {
  const auto end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string("(no name)") : s.substr(0, end + 1);
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// Ends the run on a data file the exams cannot use: the message, the closing
// lines of the solutions document, an error status.
[[noreturn]] void refuse(Exam& ex, const std::string& why) {
  kv::dimensionExit(ex.io, "*ERR* " + ex.a.dataFile + ": " + why);
}

// The four option records after the coefficient blocks.
// Reads option record k, one value: a blank record is not skipped, or every
// option after it would be taken from the record after its own.
void readOption(Exam& ex, int k, const char* what, kv::In value) {
  const std::string option = "option record " + std::to_string(k) + " of 4, " + what;
  ex.io.expect(1, option);
  kv::ListCount count;
  ex.io.readList(1, {value}, count);
  ex.io.expect(1, "");
  if (count.records > 1)
    ex.io.fatal(count.where + ": a blank record where " + option +
                " belongs; the four option records after the coefficient blocks hold one value "
                "each");
}

void readOptions(Exam& ex) {
  int nonl = 0, iest = 0, klonly = 0;
  double rho = 0;
  readOption(ex, 1, "NONLSKIP (0: the nonlinear exercises are run, 1: they are left out)", nonl);
  readOption(ex, 2, "IESTRND (the estimates made round: 1 OLS, 2 2SLS, 3 3SLS)", iest);
  readOption(ex, 3, "KLONLY (greater than 0: the pure Klein-I model for every student)", klonly);
  readOption(ex, 4, "RHOSIMUL (the disturbances' autocorrelation, between -1 and 1)", rho);
  ex.opt.NONLSKIP = normaliseNonlskip(nonl);
  ex.opt.IESTRND = normaliseIestrnd(iest);
  ex.opt.KLONLY = klonly;
  ex.opt.RHOSIMUL = rho;
  if (!(std::abs(rho) < 1)) {
    ex.io.writeList(kv::CONSOLE, {"RHOSIMUL=", rho, "; MUST BE < 1"});
    ex.io.writeList(kv::CONSOLE, {"*ERR* " + ex.io.where(1) + ": RHOSIMUL = " + number(rho) +
                                      ", must lie strictly between -1 and 1"});
    ex.io.stop(1);  // the solutions document is not open yet
  }
}

// With students, each sample starts 30 to 39 periods after the data file's.
void checkSampleLength(Exam& ex) {
  kv::ExamArgs& a = ex.a;
  if (a.NFINSM - a.NINIT > 50) return;
  static const kv::Layout tooShort(
      "('NINIT=',I3,'; NFINSM=',I3,'; Sample period too short.',/,"
      "'Remember that the first 30 or more observations are suppressed.')");
  ex.io.write(kv::CONSOLE, tooShort, {a.NINIT, a.NFINSM});
  ex.io.writeList(kv::CONSOLE,
                  {"*ERR* " + a.dataFile + ": the sample " + std::to_string(a.NINIPER) + ".." +
                   std::to_string(a.NFIRST + a.NFINSM - 1) + " gives NFINSM - NINIT = " +
                   std::to_string(a.NFINSM - a.NINIT) + ", at least 51 with students"});
  ex.io.stop(1);  // without the closing lines
}

void checkDimensionLimits(Exam& ex) {
  kv::ExamArgs& a = ex.a;
  const std::string& dat = a.dataFile;
  const std::string_view message = " KORVELAN-KLEIN1: INSUFFICIENT DIMENSIONS";
  using L = kv::Limit;
  kv::checkDimensions(
      ex.io, message,
      {{dat, "exogenous series (NEXO)", a.NEXO, L::AtMost, NXKLEIN},
       {dat, "period columns (NOBS)", a.NOBS, L::AtMost, MAXOBS},
       {dat, "coefficients (NCOEF)", a.NCOEF, L::AtMost, NEQ * NSLOT},
       {dat, "endogenous series (NEND)", a.NEND, L::AtMost, 8},
       {dat, "NCOEF + NSTOC(NSTOC+1)/2", a.NCOEF + a.NSTOC * (a.NSTOC + 1) / 2, L::AtMost, 37},
       {dat, "residual series (NSTOC)", a.NSTOC, L::AtMost, NEQ},
       {"NAMES.TXT", "names", a.NSTUD, L::AtMost, MAXNAMES},
       // The model indexes exactly these: fewer would be read out of bounds.
       {dat, "exogenous series (NEXO)", a.NEXO, L::AtLeast, NXKLEIN},
       {dat,
        ex.opt.NONLSKIP == 0 ? "endogenous series (NEND) with the nonlinear exercises"
                             : "endogenous series (NEND)",
        a.NEND, L::AtLeast, ex.opt.NONLSKIP == 0 ? 8 : NKLEIN},
       {dat, "residual series (NSTOC)", a.NSTOC, L::AtLeast, NEQ},
       {dat, "coefficients (NCOEF)", a.NCOEF, L::AtLeast, NEQ * NSLOT}});
  kv::checkDimensions(ex.io, message,
                      {{dat, "coefficients in block 1", a.IBLK(1), L::AtLeast, NSLOT},
                       {dat, "coefficients in block 1", a.IBLK(1), L::AtMost, NSLOT},
                       {dat, "coefficients in block 2", a.IBLK(2), L::AtLeast, NSLOT},
                       {dat, "coefficients in block 2", a.IBLK(2), L::AtMost, NSLOT},
                       {dat, "coefficients in block 3", a.IBLK(3), L::AtLeast, NSLOT}});
}

// What the model and its exercises need of the data as read.
void checkData(Exam& ex) {
  kv::ExamArgs& a = ex.a;
  // The key prints the series' names: each in characters it sets.
  auto printable = [&](const char* kind, int j, const std::string& name) {
    if (const std::string list = kv::keyCannotSet(name); !list.empty())
      refuse(ex, std::string(kind) + " series " + std::to_string(j) + " is named \"" +
                     trimmed(name) + "\", with characters the solutions document cannot print: " +
                     list + "; name it in Latin letters");
  };
  for (int i = 1; i <= a.NEND; ++i) printable("endogenous", i, a.ENDNAM(i));
  for (int j = 1; j <= a.NEXO; ++j) printable("exogenous", j, a.EXONAM(j));
  const std::string first = std::to_string(a.NFIRST);
  const std::string NFINPER = std::to_string(a.NFIRST + a.NFINSM - 1);
  if (a.NINIT < 2)
    refuse(ex, "the sample starts at " + std::to_string(a.NINIPER) +
                   ", the first period of the data; the model takes its lags from the period "
                   "before the sample, so the data must begin before it");
  if (a.NFINSM + 2 > a.NOBS)
    refuse(ex, "the data end at " + std::to_string(a.NLAST) + " and the sample at " + NFINPER +
                   "; the forecasts need the two periods after the sample, so the data must "
                   "end at " + std::to_string(a.NFIRST + a.NFINSM + 1) + " or later");
  const int t0 = a.IU1(1) - a.NFIRST + 1;
  if (a.IU2(1) >= a.IU1(1) && t0 == 1)
    refuse(ex, "residual series 1 starts at " + std::to_string(a.IU1(1)) +
                   ", the first period of the data; the equation of each disturbance is found "
                   "with the lags of the period before it, so it must start after " + first);
  for (int j = 1; j <= a.NEXO; ++j)
    if (a.IX2(j) <= a.IX1(j) || a.IX1(j) > a.NINIPER)
      refuse(ex, "exogenous series " + std::to_string(j) + " " + trimmed(a.EXONAM(j)) +
                     " covers periods " + std::to_string(a.IX1(j)) + ".." +
                     std::to_string(a.IX2(j)) +
                     "; to extend it over the data period it must cover at least two periods "
                     "and start no later than the sample, " + std::to_string(a.NINIPER));
  for (int i = 1; i <= a.NEND; ++i)
    if (a.IY2(i) < a.IY1(i))
      refuse(ex, "endogenous series " + std::to_string(i) + " " + trimmed(a.ENDNAM(i)) +
                     " covers no period (" + std::to_string(a.IY1(i)) + ".." +
                     std::to_string(a.IY2(i)) + ")");
  // Every value is printed in the data table's fields of 13 columns with six
  // decimals; one that does not fit could not be shown to the student.
  static const kv::Layout field("(F13.6)");
  auto fits = [&](bool endogenous, int i) {
    const kv::Matrix& m = endogenous ? a.YOBS : a.XOBS;
    const int p1 = endogenous ? a.IY1(i) : a.IX1(i), p2 = endogenous ? a.IY2(i) : a.IX2(i);
    for (int p = p1; p <= p2; ++p) {
      const double v = m(i, p - a.NFIRST + 1);
      if (kv::firstOverflow(field, {v}) != 0)
        refuse(ex, "series " + trimmed(endogenous ? a.ENDNAM(i) : a.EXONAM(i)) + ", period " +
                       std::to_string(p) + ": the value " + number(v) +
                       " does not fit the printed table (F13.6)");
    }
  };
  for (int i = 1; i <= a.NEND; ++i) fits(true, i);
  for (int j = 1; j <= a.NEXO; ++j) fits(false, j);
  // Exogenous series 1 is the intercept's regressor of every equation.
  kv::checkConstantSeries(ex.run, 1);
  // Series whose logarithms the model takes must be positive in every
  // observed period: the extension repeats the observed values.
  auto positive = [&](bool endogenous, int i, const char* why) {
    const kv::Matrix& m = endogenous ? a.YOBS : a.XOBS;
    const int p1 = endogenous ? a.IY1(i) : a.IX1(i), p2 = endogenous ? a.IY2(i) : a.IX2(i);
    for (int p = p1; p <= p2; ++p) {
      const double v = m(i, p - a.NFIRST + 1);
      if (!(v > 0))
        refuse(ex, "series " + trimmed(endogenous ? a.ENDNAM(i) : a.EXONAM(i)) + ", period " +
                       std::to_string(p) + ": the value " + number(v) +
                       " is not positive; " + why);
    }
  };
  // Without students the exam is written on the data as read: its table, the
  // sample with the period before it, must lie within the years every series
  // of the model was observed. Beyond them the series are extended by
  // repeating observed values, rows on which the identities do not hold.
  if (a.NSTUD <= 0) {
    int from = a.NFIRST, to = a.NLAST;
    for (int i = 1; i <= std::min(a.NEND, NKLEIN); ++i)
      from = std::max(from, a.IY1(i)), to = std::min(to, a.IY2(i));
    for (int j = 1; j <= a.NEXO; ++j) from = std::max(from, a.IX1(j)), to = std::min(to, a.IX2(j));
    if (a.NINIPER - 1 < from || a.NFIRST + a.NFINSM - 1 > to)
      refuse(ex, "the data as read are observed " + std::to_string(from) + ".." +
                     std::to_string(to) + " but the sample runs " + std::to_string(a.NINIPER) +
                     ".." + NFINPER + " (its lags from " + std::to_string(a.NINIPER - 1) +
                     "); without students the exam is written on the observed data, so the "
                     "sample must lie within those years");
  }
  positive(true, 1, "the exams take the logarithm of consumption");
  if (ex.opt.NONLSKIP == 0) {
    const char* why = "the nonlinear consumption exercises take its logarithm";
    positive(false, 3, why);  // T
    positive(false, 7, why);  // Sc
    if (a.NSTUD <= 0) {       // the pass on the data as read takes their logarithms too
      positive(true, 5, why);  // P
      positive(true, 7, why);  // W
    }
  }
}

// The observed columns of every series and the copies the extension reads.
void copyObserved(Exam& ex) {
  kv::ExamArgs& a = ex.a;
  Observed& o = ex.obs;
  o.xFirst.resize(a.NEXO), o.xLast.resize(a.NEXO);
  o.yFirst.resize(a.NEND), o.yLast.resize(a.NEND);
  ex.XHIS.resize(a.NEXO, a.NOBS);
  for (int j = 1; j <= a.NEXO; ++j) {
    o.xFirst(j) = a.IX1(j) - a.NFIRST + 1;
    o.xLast(j) = a.IX2(j) - a.NFIRST + 1;
    for (int t = o.xFirst(j); t <= o.xLast(j); ++t) ex.XHIS(j, t) = a.XOBS(j, t);
  }
  for (int i = 1; i <= a.NEND; ++i) {
    o.yFirst(i) = a.IY1(i) - a.NFIRST + 1;
    o.yLast(i) = a.IY2(i) - a.NFIRST + 1;
    for (int t = o.yFirst(i); t <= o.yLast(i); ++t) a.YSUM(i, t) = a.YOBS(i, t);
  }
}

// The last three limits, after the disturbance map: the size exit, and one
// line naming the value and the limit.
void checkSizes(Exam& ex) {
  kv::ExamArgs& a = ex.a;
  auto fail = [&](const std::string& what, int value, int bound) {
    static const kv::Layout text("(2/,' DIMENSION INSUFFICIENT.',/,' COMPUT.IMPOSSIBLE',2/)");
    ex.io.write(kv::CONSOLE, text);
    refuse(ex, what + " = " + std::to_string(value) + ", at most " + std::to_string(bound));
  };
  if (ex.NCOMAX > NEQ * NSLOT) fail("coefficients of one equation", ex.NCOMAX, NEQ * NSLOT);
  if (a.NEXO + a.NEND > 20) fail("NEXO + NEND", a.NEXO + a.NEND, 20);
  if (a.NEXO + a.NEND > a.NCOEF) fail("NEXO + NEND (at most NCOEF)", a.NEXO + a.NEND, a.NCOEF);
}

// The variant phase: the student's draws, or the data file's own model in the
// pass on the data as read; the targets, the sample shift, the size test and
// the working data.
Step variantPhase(Exam& ex) {
  kv::ExamArgs& a = ex.a;
  if (!ex.historical) {
    auto normals = [&](double* z, int n, int room) {
      kv::NORRND(ex.run.norrnd, a.ISEED, std::span<double>(z, static_cast<size_t>(room)), n);
    };
    auto uniform = [&] {
      double u = 0;
      kv::UNIRND(a.ISEED, u);
      return u;
    };
    const Stream stream{normals, uniform};
    drawDisturbances(stream, ex.var.EPSN, ex.sk.NINIT0, ex.sk.NFINSM0, ex.opt.RHOSIMUL);
    ex.var.RHOSIMC = ex.opt.RHOSIMUL;
    drawModel(stream, ex.sk.ISTUD, ex.opt.KLONLY, a.COEF, a.SIGU);
  } else {
    pureKlein(ex.opt.KLONLY, a.COEF);
  }
  setTargets(ex.var, a.COEF, a.NCOEF, a.SIGU, a.NSTOC);
  ex.sk.ISHIFT = sampleShift(ex.sk.ISTUD, ex.historical);
  a.NINIT = ex.sk.NINIT0 + ex.sk.ISHIFT;
  if (!sizeTest(a.COEF, a.IBLK, a.NSTOC, ex.var.NCOEU, ex.var.NCOUSUM)) return Step::Redo;
  // The residual covariance of the estimates on the data, a covariance of
  // more periods than equations, is positive definite: a round covariance
  // that is not (two unit variances with their unit covariance, 30% of the
  // draws) can never be met, and the search would spend its whole limit on
  // it. Nothing of the search draws random numbers, so the next attempt is
  // the one it would have come to.
  if (!ex.historical && !positiveDefinite(a.SIGU, a.NSTOC)) {
    ex.io.writeList(kv::CONSOLE,
                    {"ROUND COVARIANCE NOT POSITIVE DEFINITE, NEVER MET. TRASH AND REPEAT"});
    return Step::Redo;
  }
  workingData(a.XOBS, ex.var.XEXT, a.YSTOC, a.YOBS, ex.var.LOGC, ex.blocks, ex.io);
  return Step::Continue;
}

// The end of a student's turn: the solutions document is closed and opened
// again for appending, so it is complete on disk between two students; the
// progress line, the time since the start, and the page break before the
// next student.
void endOfTurn(Exam& ex) {
  kv::Units& io = ex.io;
  kv::reopenSolutions(io);
  kv::writeProgress(io, ex.sk.ISTUD, ex.sk.NPROVE);
  static const kv::Layout elapsed("(' Exec.time ==> ',F13.3)");
  const long long hundredths = elapsedHundredths(ex.ITSTART, readClock());
  io.write(kv::CONSOLE, elapsed, {static_cast<double>(hundredths) / 100});
  if (ex.sk.ISTUD < ex.a.NSTUD) {
    static const kv::Layout pageBreak("('\\end{verbatim}',/,'\\newpage',/,'\\begin{verbatim}')");
    io.write(kv::SOLUTIONS, pageBreak);
  }
}

// The key prints the estimates that were made round, with two decimals: each
// must read as its round value, so the student's package shows the figure
// the exercise was built on.
bool keyShowsRoundValues(Exam& ex) {
  const kv::ExamArgs& a = ex.a;
  const int chosen = ex.opt.IESTRND;
  const ResultSet& r = chosen == 1 ? ex.res.OLS : chosen == 2 ? ex.res.TSLS : ex.res.THSLS;
  for (int k = 1; k <= a.NCOEF; ++k)
    if (ex.var.CTONDI(k) != 0 && !kv::keyMatchesTable({{ex.var.CTONDI(k), r.A(k), 6, 2}}))
      return false;
  int m = a.NCOEF;
  for (int j = 1; j <= a.NSTOC; ++j)
    for (int i = j; i <= a.NSTOC; ++i)
      if (!kv::keyMatchesTable({{ex.var.CTONDI(++m), r.SIG(i, j), 6, 2}})) return false;
  return true;
}

// One attempt of the current student, from the variant draw to the output.
kv::Attempt attempt(Exam& ex) {
  ex.cells.IER = 0;
  ex.sk.NPROVE = 0;
  if (variantPhase(ex) == Step::Redo) return kv::Attempt::Redo;
  if (!ex.historical && searchPhase(ex) == Step::Redo) return kv::Attempt::Redo;
  if (ex.historical && historicalData(ex) == Step::Redo) return kv::Attempt::Redo;
  if (estimationStage(ex) == Step::Redo) return kv::Attempt::Redo;
  if (!ex.historical && !keyShowsRoundValues(ex)) {
    ex.io.writeList(kv::CONSOLE, {"KEY DIFFERS FROM THE PRINTED TABLE. TRASH AND REPEAT"});
    return kv::Attempt::Redo;
  }
  // The nonlinear keys must be the least sums of squares a package finds on
  // the printed table from its usual starts, not a nearer stationary point.
  if (!nonlinearKeysAreBest(ex)) return kv::Attempt::Redo;
  if (!writePaperAndBlock(ex, !ex.historical)) {
    ex.io.writeList(kv::CONSOLE, {"AN ANSWER DOES NOT FIT ITS FIELD. TRASH AND REPEAT"});
    return kv::Attempt::Redo;
  }
  endOfTurn(ex);
  return kv::Attempt::Accepted;
}

void extend(Exam& ex) {
  extendData(ex.a.XOBS, ex.var.XEXT, ex.XHIS, ex.a.YOBS, ex.a.YSUM, ex.obs);
}

// The pass on the data as read: one exam, numbered 001, of the data file's
// own pure Klein-I model, without random numbers and without the search. A
// failure of the pass writes no exam and ends the run with an error.
[[noreturn]] void historicalPass(Exam& ex) {
  kv::ExamArgs& a = ex.a;
  ex.historical = true;
  for (int k = 1; k <= a.NCOEF; ++k) ex.cells.A(k) = a.COEF(k);
  kv::VCOPY(ex.cells.A.data(), a.NCOEF, a.COEF2.data());
  a.NINIT = ex.sk.NINIT0;
  a.NFINSM = ex.sk.NFINSM0;
  ex.sk.ISTUD = 1;
  extend(ex);
  if (attempt(ex) == kv::Attempt::Accepted) kv::finishRun(ex.io);
  ex.io.writeList(kv::CONSOLE,
                  {"*ERR* " + a.dataFile + ": THE DATA AS READ GIVE NO EXAM (SEE THE LINES ABOVE)"});
  kv::writeClosingLines(ex.io);
  ex.io.stop(1);
}

}  // namespace

}  // namespace klein

namespace kv {

void KLEXAM(Run& run) {
  using namespace klein;
  Exam ex(run);
  ExamArgs& a = ex.a;
  Units& io = ex.io;

  readOptions(ex);
  ex.MAXPRV = ex.opt.IESTRND == 1 ? 149 : 99;
  USRINIT();
  openSolutions(io);
  // The students' blocks are up to 180 characters wide (a five-decimal
  // coefficient line of 19 values): 5.2-point type sets 183 on the 17.8 cm of
  // the page, and 120 lines on its height, so a block's page stays one page.
  static const Layout cleardouble(
      "('\\end{verbatim}',/,'\\cleardoublepage',/,'\\fontsize{5.2}{6.4}\\selectfont',/,"
      "'\\begin{verbatim}')");
  static const Layout newpage("('\\end{verbatim}',/,'\\newpage',/,'\\begin{verbatim}')");
  io.write(SOLUTIONS, cleardouble);
  io.write(SOLUTIONS, newpage);
  if (a.NSTUD == 0) ex.opt.IESTRND = 1;
  if (a.NSTUD != 0) {
    checkSampleLength(ex);
    RDNAMES(io, run.names, 2, a.NSTUD);
  }
  for (int i = 1; i <= NKLEIN; ++i) ex.LAGNAM(i) = lagName(a.ENDNAM(i));
  ex.blocks.NENDK = NKLEIN;
  checkDimensionLimits(ex);
  checkData(ex);

  ex.var.allocate(a.NEXO, a.NOBS, a.NCOEF, a.NSTOC);
  ex.cells.allocate(a.NOBS);
  ex.search.allocate(a.NCOEF, a.NOBS);
  copyObserved(ex);
  for (int k = 1; k <= a.NCOEF; ++k) ex.cells.A(k) = a.COEF(k);
  for (int j = 1; j <= a.NSTOC; ++j) a.USTOC(j) = 0;
  VCOPY(ex.cells.A.data(), a.NCOEF, a.COEF2.data());

  disturbanceProbe(run, ex.sk, ex.KLEINLIN);
  ex.NCOMAX = ex.sk.MAXBLK;
  for (int j = 1; j <= a.NSTOC; ++j) ex.cells.IEQ(j) = ex.sk.IEQ(j);
  checkSizes(ex);

  a.ISEED = SEED;
  ex.sk.NINIT0 = a.NINIT;
  ex.sk.NFINSM0 = a.NFINSM;
  ex.ITSTART = readClock();
  ex.sk.ISTUD = 0;
  if (a.NSTUD <= 0) historicalPass(ex);

  const StudentLoopSettings settings{
      RedoEntry::Restart, ExtendWhen::FirstStudent, MAXATTEMPTS,
      "THE GENERATED DATA KEEP FAILING THEIR CHECKS: CHECK THE SERIES OF THE DATA FILE AGAINST "
      "THE SAMPLE FILE (SCALE, SIGNS, A SAMPLE OF 52 OR MORE PERIODS)"};
  studentLoop(run, ex.sk, settings, [&] { return attempt(ex); }, [&] { extend(ex); });
}

void shapeKlein1(Run& run) {
  // The names only label the paper: the counts tell the shape. The option
  // records after the coefficients are read only from a file of this shape.
  using namespace klein;
  const ExamArgs& a = run.args;
  const std::string& dat = a.dataFile;
  checkShape(run.io, " KORVELAN-KLEIN1: INSUFFICIENT DIMENSIONS",
             "8 endogenous series (7 without the nonlinear exercises), 3 residual series, 7 "
             "exogenous series and 24 coefficients in three blocks of 8, followed by the four "
             "option records",
             {{dat, "endogenous series (NEND)", a.NEND, Limit::AtLeast, NKLEIN},
              {dat, "endogenous series (NEND)", a.NEND, Limit::AtMost, 8},
              {dat, "residual series (NSTOC)", a.NSTOC, Limit::AtLeast, NEQ},
              {dat, "residual series (NSTOC)", a.NSTOC, Limit::AtMost, NEQ},
              {dat, "exogenous series (NEXO)", a.NEXO, Limit::AtLeast, NXKLEIN},
              {dat, "exogenous series (NEXO)", a.NEXO, Limit::AtMost, NXKLEIN},
              {dat, "coefficients (NCOEF)", a.NCOEF, Limit::AtLeast, NEQ * NSLOT},
              {dat, "coefficients (NCOEF)", a.NCOEF, Limit::AtMost, NEQ * NSLOT}});
}

}  // namespace kv
