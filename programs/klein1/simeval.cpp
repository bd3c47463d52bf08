#include "programs/klein1/simeval.hpp"

#include <cmath>

#include "frame/kernels.hpp"
#include "programs/klein1/checks.hpp"
#include "programs/klein1/ols.hpp"

namespace klein {

void RMSECOMP(kv::Vec<double>& R, int N1, int N2, int NEND, const kv::Matrix& YH,
              const kv::Matrix& YS) {
  const double n = static_cast<double>(N2 - N1 + 1);
  for (int i = 1; i <= NEND; ++i) {
    double s = 0;
    for (int t = N1; t <= N2; ++t) {
      const double d = YS(i, t) - YH(i, t);
      s = s + d * d;
    }
    R(i) = std::sqrt(s / n);
  }
}

void MAPECOMP(kv::Vec<double>& R, int N1, int N2, int NEND, const kv::Matrix& YH,
              const kv::Matrix& YS) {
  const double n = static_cast<double>(N2 - N1 + 1);
  bool nonPositive[8] = {};
  for (int i = 1; i <= NEND && i <= 8; ++i)
    for (int t = N1; t <= N2; ++t)
      if (YH(i, t) <= 0) nonPositive[i - 1] = true;
  for (int i = 1; i <= NEND && i <= 8; ++i) {
    R(i) = -99.99;
    if (nonPositive[i - 1]) continue;
    double s = 0;
    for (int t = N1; t <= N2; ++t) s = s + std::abs(YS(i, t) - YH(i, t)) * 100.0 / YH(i, t);
    R(i) = s / n;
  }
}

namespace {

// The state of one SIMEVAL call: the list, the routines and the mode.
struct Sim {
  EstList& L;
  SimResults& R;
  Solver SOLVER;
  Model MODEL;
  SimFailures failed;
  bool strict() const { return L.KSTOP != 0; }

  // Solves period t from the start values in YSTART (column t) with lags from
  // YLAG, into column t of OUT. False when the call must end: a solver failure
  // or a failed check in strict mode. In lenient mode a failure is noted.
  bool solve(kv::Matrix& YSTART, kv::Matrix& YLAG, kv::Matrix& OUT, int t, double tol,
             bool periodLine) {
    SOLVER(YSTART.data(), YLAG.data(), L.NEND, L.NOBS, L.XOBS.data(), L.NEXO, L.U.data(),
           L.NSTOC, t, OUT.col(t), L.F.data(), L.IER, L.AM.data(), tol, L.NA, MODEL);
    if (L.IER != 0) {
      failed.solver = true;
      if (strict()) {
        if (periodLine) L.io.writeList(kv::CONSOLE, {t});
        return false;
      }
    }
    if (strict()) {
      CHKYDET(OUT.col(t), t, L.NEND, L.IER, L.io);
      if (L.IER != 0) return false;
    }
    return true;
  }

  // Columns N0..NFINSM of M := those of YHIS.
  void copyData(kv::Matrix& M) {
    for (int t = L.NINIT - 1; t <= L.NFINSM; ++t)
      for (int i = 1; i <= L.NEND; ++i) M(i, t) = L.YHIS(i, t);
  }

  // Column t of M and of YHIS := column NFINSM of YHIS.
  void holdLast(kv::Matrix& M, int t) {
    for (int i = 1; i <= L.NEND; ++i) {
      M(i, t) = L.YHIS(i, L.NFINSM);
      L.YHIS(i, t) = L.YHIS(i, L.NFINSM);
    }
  }

  // V(i) += sum over j, and within it over k, of D(i,k) D(i,j) SIGMA(k,j).
  void addQuadraticForm(const double D[8][3], double* V) {
    for (int i = 1; i <= L.NEND; ++i) {
      double v = 0;
      for (int j = 1; j <= L.NSTOC; ++j)
        for (int k = 1; k <= L.NSTOC; ++k)
          v = v + D[i - 1][k - 1] * D[i - 1][j - 1] * L.SIGMA(k, j);
      V[i - 1] = V[i - 1] + v;
    }
  }
};

}  // namespace

SimFailures SIMEVAL(EstList& L, SimResults& R, Solver SOLVER, Model MODEL, Estim ESTIM,
                    kv::Matrix& WK) {
  Sim s{L, R, SOLVER, MODEL, {}};
  kv::Matrix& YHIS = L.YHIS;
  kv::Matrix& YSIM = L.YSIM;
  kv::Matrix& FT = L.FT;
  const int P1 = L.NFINSM + 1, P2 = L.NFINSM + 2;
  // The arrays hold columns N0..P2, at most 8 endogenous variables and 3
  // disturbances: anything else is a call this program never makes.
  if (L.NINIT < 2 || P2 > L.NOBS || L.NEND > 8 || L.NSTOC > 3 || L.NEXO > 7) {
    L.IER = 1;
    s.failed.estimator = 1;
    return s.failed;
  }

  // 1. Estimate. A failed estimator ends the call in either mode: the pass on
  // the data as read gives no exam then, and what the estimator left (an
  // equation map of a disturbance it could not place, estimates that are not
  // numbers) must not be solved or printed.
  L.IER = 0;
  ESTIM(L, SOLVER, MODEL, WK);
  if (L.IER != 0) {
    s.failed.estimator = L.IER;
    return s.failed;
  }
  // 2. Residuals and their covariance; the evaluator's copy of the estimates.
  RESSIG(L, MODEL);
  kv::VCOPY(L.A.data(), L.NCOEF, L.AM.data());
  // 3. No disturbances.
  for (int j = 1; j <= L.NSTOC; ++j) L.U(j) = 0;
  s.copyData(YSIM);

  // 4-5. The static solution: every period from the data of the period before.
  for (int t = L.NINIT; t <= L.NFINSM; ++t)
    if (!s.solve(YHIS, YHIS, YSIM, t, 1e-10, true)) return s.failed;
  L.io.writeList(kv::CONSOLE, {"End of static solution"});
  RMSECOMP(R.RMSES, L.NINIT, L.NFINSM, L.NEND, YHIS, YSIM);
  MAPECOMP(R.MAPES, L.NINIT, L.NFINSM, L.NEND, YHIS, YSIM);

  // 6-8. The dynamic solution: lags from the solution itself.
  s.copyData(YSIM);
  for (int t = L.NINIT; t <= L.NFINSM; ++t)
    if (!s.solve(YHIS, YSIM, YSIM, t, 1e-10, true)) return s.failed;
  L.io.writeList(kv::CONSOLE, {"End of dynamic solution"});
  RMSECOMP(R.RMSED, L.NINIT, L.NFINSM, L.NEND, YHIS, YSIM);
  MAPECOMP(R.MAPED, L.NINIT, L.NFINSM, L.NEND, YHIS, YSIM);

  // 9. The dynamic fit may not be far worse than the static one (investment
  // and the auxiliary eighth variable untested).
  for (int i : {1, 3, 4, 5, 6, 7}) {
    if (R.RMSED(i) > 50.0 * R.RMSES(i)) {
      L.io.writeList(kv::CONSOLE, {"RMSE Dynam horrible!. Change model?"});
      L.IER = 1;
      if (s.strict()) return s.failed;
      break;
    }
  }

  // 10-11. Forecasts, the exogenous variables held at their last values.
  s.copyData(YSIM);
  for (int t = P1; t <= P2; ++t) {
    s.holdLast(YSIM, t);
    for (int k = 1; k <= L.NEXO; ++k) L.XOBS(k, t) = L.XOBS(k, L.NFINSM);
    if (!s.solve(YHIS, YSIM, YSIM, t, 1e-12, false)) return s.failed;
  }
  for (int i = 1; i <= L.NEND; ++i) {
    R.FORC1(i) = YSIM(i, P1);
    R.FORC2(i) = YSIM(i, P2);
  }

  // 12. The standard errors the disturbances give the forecasts: each
  // disturbance moved by a small step, the responses weighted by SIGMA. No
  // flag is looked at here.
  double h[3];
  for (int j = 1; j <= L.NSTOC; ++j)
    h[j - 1] = L.SIGMA(j, j) == 0 ? 1e-5 : 1e-5 * std::sqrt(L.SIGMA(j, j));
  auto solveQuietly = [&](int t) {
    SOLVER(YHIS.data(), YSIM.data(), L.NEND, L.NOBS, L.XOBS.data(), L.NEXO, L.U.data(),
           L.NSTOC, t, YSIM.col(t), L.F.data(), L.IER, L.AM.data(), 1e-12, L.NA, MODEL);
  };
  double V1[8] = {}, V2[8] = {}, D[8][3] = {};
  for (int t = P1; t <= P2; ++t)
    for (int i = 1; i <= L.NEND; ++i) YHIS(i, t) = YSIM(i, t);
  for (int j = 1; j <= L.NSTOC; ++j) {
    L.U(j) = h[j - 1];
    solveQuietly(P1);
    L.U(j) = 0;
    for (int i = 1; i <= L.NEND; ++i) D[i - 1][j - 1] = (YSIM(i, P1) - R.FORC1(i)) / h[j - 1];
  }
  s.addQuadraticForm(D, V1);
  for (int i = 1; i <= L.NEND; ++i) R.RDFST1(i) = V1[i - 1] > 0 ? std::sqrt(V1[i - 1]) : 0;
  solveQuietly(P1);
  solveQuietly(P2);
  for (int j = 1; j <= L.NSTOC; ++j) {  // a disturbance in the second period
    L.U(j) = h[j - 1];
    solveQuietly(P2);
    L.U(j) = 0;
    for (int i = 1; i <= L.NEND; ++i) D[i - 1][j - 1] = (YSIM(i, P2) - R.FORC2(i)) / h[j - 1];
  }
  s.addQuadraticForm(D, V2);
  for (int j = 1; j <= L.NSTOC; ++j) {  // one in the first, seen in the second
    L.U(j) = h[j - 1];
    solveQuietly(P1);
    L.U(j) = 0;
    solveQuietly(P2);
    for (int i = 1; i <= L.NEND; ++i) D[i - 1][j - 1] = (YSIM(i, P2) - R.FORC2(i)) / h[j - 1];
  }
  s.addQuadraticForm(D, V2);
  for (int i = 1; i <= L.NEND; ++i) R.RDFST2(i) = V2[i - 1] > 0 ? std::sqrt(V2[i - 1]) : 0;

  // 13. The base forecasts again.
  for (int t = P1; t <= P2; ++t) {
    s.holdLast(YSIM, t);
    if (!s.solve(YHIS, YSIM, YSIM, t, 1e-12, false)) return s.failed;
  }

  // 14. Multipliers: each exogenous variable moved for one period.
  for (int k = 1; k <= L.NEXO; ++k) {
    s.copyData(FT);
    const double x = L.XOBS(k, P1);
    const double d = x == 0 ? 1e-4 : 1e-4 * x;
    L.XOBS(k, P1) = x + d;
    for (int t = P1; t <= P2; ++t) {
      s.holdLast(FT, t);
      if (!s.solve(YHIS, FT, FT, t, 1e-12, false)) return s.failed;
    }
    L.XOBS(k, P1) = x;
    for (int i = 1; i <= L.NEND; ++i) {
      R.IMPMLT(i, k) = (FT(i, P1) - YSIM(i, P1)) / d;
      R.LAG1MLT(i, k) = (FT(i, P2) - YSIM(i, P2)) / d;
    }
  }

  // 15. The signs of the impact multipliers of taxes (exogenous 3) and of
  // government spending (exogenous 5).
  for (int i = 1; i <= L.NEND; ++i)
    if (R.IMPMLT(i, 3) > 0) {
      L.io.writeList(kv::CONSOLE, {"Multipl of Taxes not acceptable. Change model?"});
      if (s.strict()) {
        L.IER = 1;
        return s.failed;
      }
    }
  for (int i = 1; i <= L.NEND; ++i)
    if (R.IMPMLT(i, 5) < 0) {
      L.io.writeList(kv::CONSOLE, {"Multipl of Govern. not acceptable. Change model?"});
      if (s.strict()) {
        L.IER = 1;
        return s.failed;
      }
    }
  L.io.writeList(kv::CONSOLE, {"Multipliers and reduced form variances computed"});
  return s.failed;
}

}  // namespace klein
