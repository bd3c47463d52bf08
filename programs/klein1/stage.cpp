// The estimation stage of a student's data: OLS, 2SLS and 3SLS of the linear
// model, each with its solutions, forecasts and multipliers; the t-ratios; the
// rank-condition and iteration matrices of the model with the estimates that
// were made round; and, unless the option skips them, the consumption
// equation in logarithms, in exponential form and with an AR(1) error.
#include <cmath>
#include <string>

#include "frame/records.hpp"
#include "programs/klein1/identify.hpp"
#include "programs/klein1/klein1.hpp"
#include "programs/klein1/nls.hpp"
#include "programs/klein1/ols.hpp"
#include "programs/klein1/tsls.hpp"

namespace klein {

namespace {

// An exercise failed in an exam for a class list: the student is redone.
Step examFailure(Exam& ex) {
  static const kv::Layout text("('Gausnonl no converge')");
  ex.io.write(kv::CONSOLE, text);
  return Step::Redo;
}

// In the pass on the data as read the exercises go on through failed
// solutions (their lines are on the console). A failed estimator gives no
// exam: its results would be printed as if they were estimates. The OLS, 2SLS
// and log-linear exercises also end the pass when their last solution failed,
// with the computation-impossible records. Continue, or the redo that ends
// the pass with an error.
Step historicalCheck(Exam& ex, const char* exercise, const SimFailures& f, int IER,
                     bool stopOnSolution) {
  if (f.estimator == 0 && !(stopOnSolution && IER != 0)) return Step::Continue;
  if (f.estimator == 0) {
    static const kv::Layout text("(2/,' DIMENSION INSUFFICIENT.',/,' COMPUT.IMPOSSIBLE',2/)");
    ex.io.write(kv::CONSOLE, text);
  }
  const std::string what = f.estimator != 0 ? "ITS ESTIMATES FAILED" : "ITS SOLUTION FAILED";
  ex.io.writeList(kv::CONSOLE, {"*ERR* " + ex.a.dataFile + ": THE DATA AS READ: THE " +
                                    std::string(exercise) + " EXERCISE: " + what});
  return Step::Redo;
}

// The estimates of the unrestricted slots, packed: BPACK.
void packEstimates(const kv::Vec<double>& A, const kv::Vec<double>& COEF, int NCOEF,
                   double* BPACK) {
  int m = 0;
  for (int k = 1; k <= NCOEF; ++k)
    if (COEF(k) != 0) BPACK[m++] = A(k);
}

// The t-ratios of the OLS, 2SLS and log-linear exercises: the estimate over
// the root of VC(m, m) * SIGMA(e, e), the residual variance with divisor n.
void tRatios(const EstList& L, kv::Vec<double>& t) {
  double BPACK[24];
  packEstimates(L.A, L.A0, L.NCOEF, BPACK);
  int m = 0;
  for (int e = 1; e <= L.NSTOC; ++e)
    for (int k = 1; k <= L.NCOEU(e); ++k) {
      ++m;
      const double s = L.VC(m, m) * L.SIGMA(e, e);
      t(m) = s > 0 ? BPACK[m - 1] / std::sqrt(s) : 0;
    }
}

// The exercise's coefficients and residual covariance into its result set.
void keep(const EstList& L, ResultSet& r) {
  for (int k = 1; k <= L.NCOEF; ++k) r.A(k) = L.A(k);
  for (int i = 1; i <= L.NSTOC; ++i)
    for (int j = 1; j <= L.NSTOC; ++j) r.SIG(i, j) = L.SIGMA(i, j);
}

// The standard errors of the first n packed estimates: roots of VC's diagonal.
void standardErrors(const EstList& L, int n, kv::Vec<double>& se) {
  for (int m = 1; m <= n; ++m) se(m) = L.VC(m, m) > 0 ? std::sqrt(L.VC(m, m)) : 0;
}

}  // namespace

Step estimationStage(Exam& ex) {
  kv::ExamArgs& a = ex.a;
  StageResults& res = ex.res;
  const bool exam = a.NSTUD != 0;
  const int chosen = ex.opt.IESTRND;
  EstList L = ex.list(a.NINIT);
  kv::Matrix& WK = ex.cells.WK;

  // 1. The instruments of the data as they stand. (The search's last call
  // found them on the data of its last trial, which the polishing may have
  // rejected: the lagged instruments would then not be those of the table.)
  INSTRUM(L, ex.GAUSLIN, ex.KLEINLIN);
  if (L.IER != 0) {
    if (!exam) {
      ex.io.writeList(kv::CONSOLE, {"*ERR* " + a.dataFile +
                                        ": THE DATA AS READ: THE MODEL CANNOT BE SOLVED FOR "
                                        "ITS INSTRUMENTS"});
      return Step::Redo;
    }
    return examFailure(ex);
  }

  // 2-3. OLS and 2SLS.
  struct Linear {
    const char* name;
    Estim estim;
    ResultSet& r;
  };
  for (const Linear& x : {Linear{"OLS", OLSEQ, res.OLS}, Linear{"2SLS", TSLS, res.TSLS}}) {
    const SimFailures f = SIMEVAL(L, x.r.sim, ex.GAUSLIN, ex.KLEINLIN, x.estim, WK);
    if (exam && L.IER != 0) return examFailure(ex);
    if (!exam && historicalCheck(ex, x.name, f, L.IER, true) == Step::Redo) return Step::Redo;
    tRatios(L, x.r.prec);
    keep(L, x.r);
  }

  // 4. 3SLS, with both sets of t-ratios.
  {
    const SimFailures f = SIMEVAL(L, res.THSLS.sim, ex.GAUSLIN, ex.KLEINLIN, THSLS, WK);
    if (exam && L.IER != 0) return examFailure(ex);
    if (!exam && historicalCheck(ex, "3SLS", f, L.IER, false) == Step::Redo) return Step::Redo;
    double BPACK[24];
    packEstimates(L.A, L.A0, L.NCOEF, BPACK);
    for (int m = 1; m <= L.NCOUSUM; ++m) {
      res.THSLS.prec(m) = L.VC(m, m) > 0 ? BPACK[m - 1] / std::sqrt(L.VC(m, m)) : 0;
      res.THSLS.prec2(m) = WK(m, m) > 0 ? BPACK[m - 1] / std::sqrt(WK(m, m)) : 0;
    }
    keep(L, res.THSLS);
  }

  // 5-8. The matrices of the model with the estimates that were made round.
  ex.blocks.NBETGAM = ex.blocks.NENDK + ex.cells.NINSTR;
  const ResultSet& round = chosen == 1 ? res.OLS : chosen == 2 ? res.TSLS : res.THSLS;
  for (int k = 1; k <= a.NCOEF; ++k) L.A(k) = round.A(k);
  IDRANK(L, ex.GAUSLIN, ex.KLEINLIN);
  if (L.IER != 0) return Step::Redo;
  ITERMAT(L, ex.iteration, ex.GAUSLIN, ex.KLEINLIN);
  if (L.IER != 0) return Step::Redo;

  // 9. The nonlinear consumption exercises.
  if (ex.opt.NONLSKIP != 0) return Step::Continue;

  // 10. The logarithm of consumption as the eighth variable.
  for (int t = a.NINIT - 1; t <= a.NFINSM; ++t) a.YSTOC(8, t) = ex.var.LOGC(t);

  // 11. Consumption in logarithms, by OLS.
  {
    const SimFailures f = SIMEVAL(L, res.LN.sim, ex.GAUSNONL, ex.KLEINLN, OLSEQ, WK);
    if (exam && L.IER != 0) return examFailure(ex);
    if (!exam && historicalCheck(ex, "LOG-LINEAR", f, L.IER, true) == Step::Redo)
      return Step::Redo;
    tRatios(L, res.LN.prec);
    keep(L, res.LN);
  }

  // 12. The exponential form, from the log-linear estimates.
  {
    const SimFailures f = SIMEVAL(L, res.EX.sim, ex.GAUSNONL, ex.KLEINEX, NLSEXP, WK);
    if (exam && L.IER != 0) return examFailure(ex);
    if (!exam && historicalCheck(ex, "EXPONENTIAL", f, L.IER, false) == Step::Redo)
      return Step::Redo;
    standardErrors(L, ex.var.NCOEU(1), res.EX.prec);
    keep(L, res.EX);
  }

  // 13. With an AR(1) error, from the log-linear estimates, one period later.
  {
    for (int k = 1; k <= a.NCOEF; ++k) L.A(k) = res.LN.A(k);
    EstList LAR = ex.list(a.NINIT + 1);
    const SimFailures f = SIMEVAL(LAR, res.AR.sim, ex.GAUSNONL, ex.KLEINAR, NLSAR, WK);
    if (exam && LAR.IER != 0) return examFailure(ex);
    if (!exam && historicalCheck(ex, "AR(1)", f, LAR.IER, false) == Step::Redo)
      return Step::Redo;
    const double RHO = ex.blocks.RHO;
    if (!(std::abs(RHO) < 0.99)) {
      if (!exam)
        ex.io.writeList(kv::CONSOLE, {"*ERR* " + a.dataFile + ": THE DATA AS READ: THE "
                                          "ESTIMATED AR(1) COEFFICIENT IS 0.99 OR MORE IN SIZE"});
      return examFailure(ex);
    }
    if (0.8 * std::abs(ex.var.RHOSIMC) > std::abs(RHO)) {
      ex.io.writeList(kv::CONSOLE, {"Estimated Rho too small to produce different results"});
      return examFailure(ex);
    }
    keep(LAR, res.AR);
    const int K = ex.var.NCOEU(1);
    standardErrors(LAR, K + 1, res.AR.prec);
    res.RHO = RHO;
    res.SERHO = res.AR.prec(K + 1);
  }
  return Step::Continue;
}

}  // namespace klein
