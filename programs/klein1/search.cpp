// The round-number search of a student's data set. The generating
// coefficients and covariance are moved towards the targets until the
// estimates of the data, generated from the student's draws and rounded to
// the printed six decimals, meet them; then single disturbances of the sample
// are moved, one at a time, while the estimates come closer to the round
// values from beyond, away from zero; the sample is made once more from the
// disturbances kept and checked.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "frame/kernels.hpp"
#include "frame/names.hpp"
#include "programs/klein1/checks.hpp"
#include "programs/klein1/klein1.hpp"
#include "programs/klein1/ols.hpp"
#include "programs/klein1/tsls.hpp"

namespace klein {

const kv::Layout& rowLayout() {
  static const kv::Layout layout("(I5,16F13.6)");
  return layout;
}

namespace {

constexpr double DAMPING = 0.7;     // share of an estimate's miss taken off the generating value
constexpr double TOL = 9e-7;        // the calibration ends when no estimate misses by more
constexpr double FIRST_STEP = 1e-6; // first move of a disturbance in the polishing
constexpr double ACCEPT = 100 * TOL;  // the largest distance of an accepted student, 9e-5
// A direction of the polishing ends after this many doublings of its step
// (a move of 1e-6 * 2^60, beyond any data), so no sequence of improvements
// can run on without end.
constexpr int MAXDOUBLINGS = 60;

std::string trimmed(const std::string& s) {
  const auto end = s.find_last_not_of(' ');
  return end == std::string::npos ? s : s.substr(0, end + 1);
}

struct Search {
  Exam& ex;
  kv::ExamArgs& a;
  Variant& v;
  SearchState& s;
  kv::Units& io;

  // Values of one part of row t through the printed layout: `n` values from
  // `first`. False, with a line naming the series, the period and the
  // student, when one does not fit its field.
  bool roundRow(int t, double* first, int n, const kv::Vec<std::string>& names) {
    const int bad = kv::ROUNDROW(ex.sk.ROWBUF, rowLayout(), t, first[0],
                                 std::span<const double>(first + 1, static_cast<size_t>(n - 1)),
                                 std::span<double>(first, static_cast<size_t>(n)));
    if (bad == 0) return true;
    char value[32];
    std::snprintf(value, sizeof value, "%.6g", first[bad - 1]);
    const std::string who = ex.historical ? "THE DATA AS READ" : "STUDENT " + kv::NUM3(ex.sk.ISTUD);
    io.writeList(kv::CONSOLE, {who + ", SERIES " +
                                   trimmed(names(bad)) + ", PERIOD " +
                                   std::to_string(a.NFIRST + t - 1) + ": THE VALUE " + value +
                                   " DOES NOT FIT THE PRINTED TABLE (F13.6). TRASH AND REPEAT"});
    return false;
  }
  bool roundEndogenous(int t) { return roundRow(t, a.YSTOC.col(t), a.NEND, a.ENDNAM); }
  bool roundExogenous(int t) { return roundRow(t, a.XOBS.col(t), a.NEXO, a.EXONAM); }

  // Generates period t with the disturbances in USTOC: the linear model
  // solved directly, with the lags of period t - 1 of YSTOC.
  bool solve(int t, double tol) {
    int& IER = ex.cells.IER;
    ex.GAUSLIN(a.YSTOC.data(), a.YSTOC.data(), a.NEND, a.NOBS, a.XOBS.data(), a.NEXO,
               a.USTOC.data(), a.NSTOC, t, a.YSTOC.col(t), a.YPREV.data(), IER, a.COEF2.data(),
               tol, a.NCOEF2, ex.KLEINLIN);
    return IER == 0;
  }

  // The disturbances of period t: the student's draws times the factor T.
  void drawnDisturbances(int t) {
    kv::VECMAT(v.EPSN.col(t), a.WEND.data(), a.NEND, a.USTOC.data(), a.NSTOC);
  }

  // The coefficients the data are generated with: A := c(1..NCOEF), and the
  // model's copy of them.
  void generatingCoefficients(const kv::Vec<double>& c) {
    for (int k = 1; k <= a.NCOEF; ++k) ex.cells.A(k) = c(k);
    kv::VCOPY(ex.cells.A.data(), a.NCOEF, a.COEF2.data());
  }

  // Estimates with the estimator the option chooses, and collects the
  // estimates and the residual covariance into CEST.
  bool estimate() {
    EstList L = ex.list(a.NINIT);
    L.IER = 0;
    Estim estim = OLSEQ;
    if (ex.opt.IESTRND != 1) {
      estim = ex.opt.IESTRND == 2 ? TSLS : THSLS;
      INSTRUM(L, ex.GAUSLIN, ex.KLEINLIN);
    }
    if (L.IER == 0) ESTCOV(L, ex.GAUSLIN, ex.KLEINLIN, estim, ex.cells.WK);
    if (L.IER != 0) {
      static const kv::Layout text("('Estim 3SLS or similar no converge')");
      io.write(kv::CONSOLE, text);
      return false;
    }
    for (int k = 1; k <= a.NCOEF; ++k) v.CEST(k) = L.A(k);
    int k = a.NCOEF;
    for (int j = 1; j <= a.NSTOC; ++j)
      for (int i = j; i <= a.NSTOC; ++i) v.CEST(++k) = L.SIGMA(i, j);
    return true;
  }

  double distance() const { return DEVSIGN(v.CEST.data(), v.CTONDI.data(), v.CEST.size()); }

  // One calibration pass: the generating values moved by the last miss, the
  // data of every period from NINIT0 made and rounded, the estimates.
  kv::Pass calibrationPass() {
    const int L = v.CEST.size();
    for (int k = 1; k <= L; ++k) v.CGEN(k) = v.CGEN(k) - DAMPING * (v.CEST(k) - v.CTARGT(k));
    generatingCoefficients(v.CGEN);
    int k = a.NCOEF;
    for (int j = 1; j <= a.NSTOC; ++j)
      for (int i = j; i <= a.NSTOC; ++i) {
        a.SIGU(i, j) = v.CGEN(++k);
        a.SIGU(j, i) = a.SIGU(i, j);
      }
    CHOLDEC(a.SIGU.data(), a.WEND.data(), a.NEND, a.NSTOC);
    for (int t = ex.sk.NINIT0; t <= a.NFINSM; ++t) {
      drawnDisturbances(t);
      if (!solve(t, 1e-12)) {
        io.writeList(kv::CONSOLE, {"GAUSLIN NON CONVERGE"});
        static const kv::Layout text("('Gausnonl no converge')");
        io.write(kv::CONSOLE, text);
        return kv::Pass::Failed;
      }
      int flag = 0;
      CHKRANGE(a.YSTOC.col(t), ex.blocks.NENDK, flag, io);
      if (flag != 0) return kv::Pass::Failed;
      if (!roundEndogenous(t)) return kv::Pass::Failed;
    }
    if (!estimate()) return kv::Pass::Failed;
    // A miss that is not a number is kept, so that it never looks converged.
    DIFMAX = 0;
    DIFMAXG = 0;
    for (int m = 1; m <= L; ++m) {
      const double d = std::abs(v.CEST(m) - v.CTARGT(m)), g = std::abs(v.CEST(m) - v.CTONDI(m));
      if (!(d <= DIFMAX)) DIFMAX = d;
      if (!(g <= DIFMAXG)) DIFMAXG = g;
    }
    if (std::isnan(DIFMAX)) return kv::Pass::Failed;
    return DIFMAX > TOL ? kv::Pass::NotYet : kv::Pass::Converged;
  }
  double DIFMAX = 0, DIFMAXG = 0;

  // Makes the sample periods from..NFINSM from the kept disturbances UGEN,
  // each row rounded as printed.
  bool regenerate(int from) {
    generatingCoefficients(s.CFINAL);
    for (int t = from; t <= a.NFINSM; ++t) {
      for (int j = 1; j <= a.NSTOC; ++j) a.USTOC(j) = s.UGEN(j, t);
      // The coefficients are those the calibration solved every period with.
      if (!solve(t, 1e-15)) return false;
      if (!roundEndogenous(t)) return false;
    }
    return true;
  }

  void notConverging() {
    static const kv::Layout text("('After ',I5,' NPROVE, this model does not converge')");
    io.write(kv::CONSOLE, text, {ex.sk.NPROVE});
  }

  Step run();
};

Step Search::run() {
  // The exogenous rows are rounded once: rounding a printed value again
  // leaves it as it is.
  for (int t = ex.sk.NINIT0; t <= a.NFINSM; ++t)
    if (!roundExogenous(t)) return Step::Redo;

  // The calibration loop.
  const kv::Calibration c = kv::calibrate(ex.sk, ex.MAXPRV, [&] { return calibrationPass(); });
  if (c == kv::Calibration::LimitReached) {
    notConverging();
    return Step::Redo;
  }
  if (c == kv::Calibration::Failed) return Step::Redo;
  io.writeList(kv::CONSOLE, {"DIFMAX=", DIFMAX, "; DIFMAXG=", DIFMAXG});
  io.writeList(kv::CONSOLE, {"Coeff. tondi ottenuti dopo iterazioni", ex.sk.NPROVE});

  // The first regeneration: the data of the converged pass, their
  // disturbances kept.
  for (int k = 1; k <= v.CGEN.size(); ++k) s.CFINAL(k) = v.CGEN(k);
  generatingCoefficients(s.CFINAL);
  for (int t = ex.sk.NINIT0; t <= a.NFINSM; ++t) {
    drawnDisturbances(t);
    for (int j = 1; j <= a.NSTOC; ++j) {
      a.URES(j, t) = a.USTOC(j);
      s.UGEN(j, t) = a.USTOC(j);
    }
    if (!solve(t, 1e-15) || !roundEndogenous(t)) return Step::Redo;
  }
  if (!estimate()) return Step::Redo;
  s.DBEST = distance();

  // The polishing sweep. A trial regenerates the sample from the period of
  // the disturbance moved: the rows before it depend only on disturbances
  // that did not move and are made exactly as before; `valid` is the first
  // period whose row is not that of the disturbances as they stand.
  int valid = a.NINIT;
  double D = s.DBEST;
  for (int p = a.NINIT; p <= a.NFINSM; ++p)
    for (int j = 1; j <= a.NSTOC; ++j) {
      double kept = s.UGEN(j, p);
      for (int d = -1; d <= 1; d += 2) {
        double step = d * FIRST_STEP;
        for (int doublings = 0; doublings <= MAXDOUBLINGS; ++doublings) {
          s.UGEN(j, p) = kept + step;
          if (!regenerate(std::min(valid, p)) || !estimate()) return Step::Redo;
          D = distance();
          if (!(D < s.DBEST)) {
            valid = p;
            break;
          }
          kept = s.UGEN(j, p);
          s.DBEST = D;
          valid = a.NFINSM + 1;
          step = 2 * step;
        }
      }
      s.UGEN(j, p) = kept;
    }
  io.writeList(kv::CONSOLE, {D, s.DBEST});

  // Every estimate at or beyond its round value, away from zero, by at most
  // 9e-5.
  if (s.DBEST > ACCEPT) {
    io.writeList(kv::CONSOLE, {"TARGET TOO LARGE=", s.DBEST});
    notConverging();
    return Step::Redo;
  }

  // The final data: the sample made once more from the kept disturbances and
  // checked period by period. The logarithm of consumption is taken from the
  // printed value, as the student takes it.
  generatingCoefficients(s.CFINAL);
  for (int t = a.NINIT; t <= a.NFINSM; ++t) {
    for (int j = 1; j <= a.NSTOC; ++j) a.USTOC(j) = s.UGEN(j, t);
    if (!solve(t, 1e-15)) return Step::Redo;
    CHKYSTOC(a.YSTOC.col(t), t, a.NEND, ex.cells.IER, io);
    if (ex.cells.IER != 0) return Step::Redo;
    if (!roundEndogenous(t)) return Step::Redo;
    v.LOGC(t) = SAFELOG(a.YSTOC(1, t), ex.blocks, io);
  }
  v.LOGC(a.NINIT - 1) = SAFELOG(a.YSTOC(1, a.NINIT - 1), ex.blocks, io);
  for (int j = 1; j <= a.NSTOC; ++j) a.USTOC(j) = 0;
  return Step::Continue;
}

}  // namespace

Step searchPhase(Exam& ex) {
  Search s{ex, ex.a, ex.var, ex.search, ex.io};
  return s.run();
}

Step historicalData(Exam& ex) {
  kv::ExamArgs& a = ex.a;
  Search s{ex, a, ex.var, ex.search, ex.io};
  for (int t = a.NINIT - 1; t <= a.NFINSM; ++t) {
    if (!s.roundEndogenous(t) || !s.roundExogenous(t)) return Step::Redo;
    ex.var.LOGC(t) = SAFELOG(a.YSTOC(1, t), ex.blocks, ex.io);
  }
  return Step::Continue;
}

}  // namespace klein
