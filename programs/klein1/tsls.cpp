#include "programs/klein1/tsls.hpp"

#include <cmath>

#include "frame/kernels.hpp"
#include "programs/klein1/estimation.hpp"
#include "programs/klein1/lsq.hpp"
#include "programs/klein1/ols.hpp"

namespace klein {

void INSTRUM(EstList& L, Solver SOLVER, Model MODEL) {
  L.IER = 0;
  for (int k = 1; k <= L.NCOEF; ++k) L.A(k) = L.A0(k);
  L.NIEXO = 0;
  L.NILAG = 0;
  L.NINSTR = 0;
  for (int j = 1; j <= L.NSTOC; ++j) L.U(j) = 0;
  kv::VCOPY(L.A.data(), L.NCOEF, L.AM.data());
  if (L.NEXO > L.IEXO.size() || L.NEND > L.ILAG.size() || L.NEXO + L.NEND > L.Z.rows() ||
      L.NINIT < 2 || L.NFINSM > L.NOBS || L.NINIT > L.NFINSM) {
    L.IER = 1;
    return;
  }
  auto solve = [&](double* YSOL, double* YPREV) {
    SOLVER(L.YOBS.data(), L.YOBS.data(), L.NEND, L.NOBS, L.XOBS.data(), L.NEXO, L.U.data(),
           L.NSTOC, L.NINIT, YSOL, YPREV, L.IER, L.AM.data(), 1e-12, L.NA, MODEL);
    return L.IER == 0;
  };
  auto changed = [&] {
    for (int i = 1; i <= L.NEND; ++i)
      if (L.F(i) != L.F0(i)) return true;
    return false;
  };
  auto fail = [&] {
    L.NIEXO = 0;
    L.NILAG = 0;
    L.IER = 1;
  };
  if (!solve(L.F0.data(), L.F.data())) return fail();
  // Moves one value, solves, puts the value back; false when the solution failed.
  auto probe = [&](double& value, bool& found) {
    const double v = value;
    value = perturbedValue(v);
    const bool ok = solve(L.F.data(), L.FT.col(L.NINIT));
    value = v;
    found = ok && changed();
    return ok;
  };
  for (int j = 1; j <= L.NEXO; ++j) {
    bool found = false;
    if (!probe(L.XOBS(j, L.NINIT), found)) return fail();
    if (found) L.IEXO(++L.NIEXO) = j;
  }
  for (int j = 1; j <= L.NEND; ++j) {
    bool found = false;
    if (!probe(L.YOBS(j, L.NINIT - 1), found)) return fail();
    if (found) L.ILAG(++L.NILAG) = j;
  }
  L.NINSTR = L.NIEXO + L.NILAG;
  for (int t = L.NINIT; t <= L.NFINSM; ++t) {
    for (int m = 1; m <= L.NIEXO; ++m) L.Z(m, t) = L.XOBS(L.IEXO(m), t);
    for (int m = 1; m <= L.NILAG; ++m) L.Z(L.NIEXO + m, t) = L.YHIS(L.ILAG(m), t - 1);
  }
}

namespace {

// The first stage: every endogenous variable projected on the instruments,
// the coefficients by a triangular solve of the factored instrument matrix.
// False when there are no instruments, more than the periods or the storage
// hold, or they are combinations of each other.
bool firstStage(EstList& L) {
  LsWork& w = L.shared.ls;
  const int n = L.NFINSM - L.NINIT + 1, K = L.NINSTR;
  if (K < 1 || K > L.Z.rows() || K > L.PIHAT.size() || K > MAXK) return false;
  kv::MatView X = w.X.view();
  for (int r = 1; r <= n; ++r)
    for (int k = 1; k <= K; ++k) X(r, k) = L.Z(k, L.NINIT + r - 1);
  if (!qrFactor(X, n, K, w.tau)) return false;
  for (int i = 1; i <= L.NEND; ++i) {
    for (int k = 1; k <= K; ++k) {
      double s = 0;
      for (int t = L.NINIT; t <= L.NFINSM; ++t) s = s + L.Z(k, t) * L.YHIS(i, t);
      L.ZTY(k) = s;
    }
    for (int r = 1; r <= n; ++r) w.y(r) = L.YHIS(i, L.NINIT + r - 1);
    qrApply(X, n, K, w.tau, w.y.data());
    qrSolve(X, K, w.y.data(), L.PIHAT.data());
    for (int t = L.NINIT; t <= L.NFINSM; ++t) {
      double s = 0;
      for (int k = 1; k <= K; ++k) s = s + L.PIHAT(k) * L.Z(k, t);
      L.YHAT(i, t) = s;
    }
  }
  return true;
}

void singularMessage(EstList& L, bool sigma) {
  static const kv::Layout singularSigma(
      "(2/,' ***** MATRIX SIGMA IS SINGULAR.',/,I5,'-TH STAGE ESTIMATE NOT PERFORMED',/)");
  static const kv::Layout singularVC(
      "(2/,' ****** MATRIX VC IS SINGULAR.',/,I5,'-TH STAGE ESTIMATE NOT PERFORMED',/)");
  L.io.write(kv::CONSOLE, sigma ? singularSigma : singularVC, {L.ISTAGE});
}

// SIGMA := its inverse, with the check of the product against the identity
// (the first element that misses by more than 1e-6 is reported, and the work
// goes on); LF := the lower factor of the covariance as it was. False when
// the covariance cannot be inverted or is not positive definite.
bool invertSigma(EstList& L, double LF[8][8]) {
  const int n = L.NSTOC;
  if (n < 1 || n > 8) return false;
  double sigc[8 * 8];  // the covariance as it was
  const kv::MatView SIGC{sigc, 8};
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) SIGC(i, j) = L.SIGMA(i, j);
  double work[8];
  int code = 0;
  kv::MATINV(L.SIGMA.data(), L.SIGMA.ld(), n, work, code);
  if (code != 0) return false;
  constexpr double EPSINV = 1e-6;
  for (int i = 1; i <= n; ++i) {
    bool bad = false;
    for (int j = 1; j <= n; ++j) {
      double p = 0;
      for (int k = 1; k <= n; ++k) p = p + L.SIGMA(i, k) * SIGC(k, j);
      const double target = i == j ? 1.0 : 0.0;
      if (!(p >= target - EPSINV && p <= target + EPSINV)) {
        static const kv::Layout message("(' BAD INVERSION OF SIGMA: I AT I,J=',2I3,' HAS',G12.4)");
        L.io.write(kv::CONSOLE, message, {i, j, p});
        bad = true;
        break;
      }
    }
    if (bad) break;
  }
  return choleskyLower(SIGC, n, LF);
}

// XTY(offu(i) + k) := sum over t and l of DX_i(k, t) s(l, i) y_l(t), s the
// inverse of the covariance now in SIGMA.
void weightedXTY(EstList& L) {
  const kv::Matrix& DXS = L.shared.ls.DXS;
  for (int k = 1; k <= L.NCOEF; ++k) L.XTY(k) = 0;
  for (int t = L.NINIT; t <= L.NFINSM; ++t) {
    int o = 0;
    for (int i = 1; i <= L.NSTOC; ++i) {
      for (int k = 1; k <= L.NCOEU(i); ++k)
        for (int l = 1; l <= L.NSTOC; ++l)
          L.XTY(o + k) = L.XTY(o + k) + DXS(o + k, t) * L.SIGMA(l, i) * L.YHIS(L.IEQ(l), t);
      o += L.NCOEU(i);
    }
  }
}

// The joint system of all equations over the collected regressors, every
// period's equations whitened with the covariance factor LF: row l of period
// t is (x_l - sum_{i<l} LF(l,i) w_i) / LF(l,l), x_l the regressors of
// equation l in its own columns. Then (whitened X)'(whitened X) =
// X'(S^-1 x I)X. With b, the packed estimates b(1..NCOUSUM) for the data of
// the dependent variables; V's leading NCOEF block := 0 and its leading
// NCOUSUM block := the inverse of the system matrix. False when singular.
bool solveSystem(EstList& L, const double LF[8][8], double* b, kv::Matrix& V) {
  LsWork& w = L.shared.ls;
  const int n = L.NFINSM - L.NINIT + 1, ns = L.NSTOC, k = L.NCOUSUM, rows = ns * n;
  kv::MatView X = w.X.view();
  int off[4] = {0, 0, 0, 0};
  for (int i = 1; i <= ns; ++i) off[i] = off[i - 1] + L.NCOEU(i);
  for (int r = 1; r <= n; ++r) {
    const int t = L.NINIT + r - 1;
    for (int l = 1; l <= ns; ++l) {
      const int q = (r - 1) * ns + l;
      for (int c = 1; c <= k; ++c) {
        double v = c > off[l - 1] && c <= off[l] ? w.DXS(c, t) : 0.0;
        for (int i = 1; i < l; ++i) v = v - LF[l - 1][i - 1] * X((r - 1) * ns + i, c);
        X(q, c) = v / LF[l - 1][l - 1];
      }
      double y = L.YHIS(L.IEQ(l), t);
      for (int i = 1; i < l; ++i) y = y - LF[l - 1][i - 1] * w.y((r - 1) * ns + i);
      w.y(q) = y / LF[l - 1][l - 1];
    }
  }
  if (!qrFactor(X, rows, k, w.tau)) return false;
  if (b) {
    qrApply(X, rows, k, w.tau, w.y.data());
    qrSolve(X, k, w.y.data(), b);
  }
  for (int j = 1; j <= L.NCOEF; ++j)
    for (int i = 1; i <= L.NCOEF; ++i) V(i, j) = 0;
  crossInverse(X, k, V.view(), 0);
  return true;
}

bool finiteDiagonal(const kv::Matrix& V, int n) {
  for (int i = 1; i <= n; ++i)
    if (!std::isfinite(V(i, i))) return false;
  return true;
}

}  // namespace

void TSLS(EstList& L, Solver /*SOLVER*/, Model MODEL, kv::Matrix& /*WK*/) {
  if (!withinLimits(L)) {
    L.IER = 1;
    return;
  }
  disturbanceSearch(L, MODEL, true);
  if (L.IER != 0) return;
  if (!firstStage(L)) {
    L.IER = 1;
    return;
  }
  if (!baseRightHandSides(L, MODEL, L.YHAT)) return;
  if (!collectRegressors(L, MODEL, L.YHAT, false)) return;
  crossProductsXTY(L);
  if (!solveEquations(L, L.A.data(), &L.VC)) return;
  expandInPlace(L.A, L.A0, L.NCOEF, L.NCOUSUM);
  kv::VCOPY(L.A.data(), L.NCOEF, L.AM.data());
  if (!allFinite(L.A, L.NCOEF)) L.IER = 1;
}

void THSLS(EstList& L, Solver SOLVER, Model MODEL, kv::Matrix& WK) {
  // TSLS works with a WINV of its own: the caller's is kept as it was.
  double savedWINV[MAXCOEF];
  const int nw = L.WINV.size() < MAXCOEF ? L.WINV.size() : MAXCOEF;
  for (int k = 1; k <= nw; ++k) savedWINV[k - 1] = L.WINV(k);
  TSLS(L, SOLVER, MODEL, WK);
  for (int k = 1; k <= nw; ++k) L.WINV(k) = savedWINV[k - 1];
  if (L.IER != 0) return;
  if (WK.rows() < L.NCOEF || WK.cols() < L.NCOEF) {
    L.IER = 1;
    return;
  }

  // The residual covariance of the two-stage estimates and the joint system
  // built with it, at the two-stage coefficients.
  RESSIG(L, MODEL);
  for (int j = 1; j <= L.NSTOC; ++j) L.U(j) = 0;
  if (!baseRightHandSides(L, MODEL, L.YHAT)) {
    L.IER = 1;
    return;
  }
  double LF[8][8];
  if (!invertSigma(L, LF)) {
    singularMessage(L, true);
    L.IER = 1;
    return;
  }
  if (!collectRegressors(L, MODEL, L.YHAT, false)) {
    L.IER = 1;
    return;
  }
  weightedXTY(L);
  double b[MAXCOEF];
  if (!solveSystem(L, LF, b, L.VC)) {
    singularMessage(L, false);
    L.IER = 1;
    return;
  }
  for (int k = 1; k <= L.NCOUSUM; ++k) L.A(k) = b[k - 1];
  expandInPlace(L.A, L.A0, L.NCOEF, L.NCOUSUM);
  kv::VCOPY(L.A.data(), L.NCOEF, L.AM.data());

  // The residual covariance of the three-stage estimates and the system
  // built with it, at the three-stage coefficients: the second covariance.
  RESSIG(L, MODEL);
  if (!invertSigma(L, LF)) {
    singularMessage(L, true);
    L.IER = 1;
    return;
  }
  if (!baseRightHandSides(L, MODEL, L.YHAT) || !collectRegressors(L, MODEL, L.YHAT, false)) {
    L.IER = 1;
    return;
  }
  if (!solveSystem(L, LF, nullptr, WK)) {
    singularMessage(L, false);
    L.IER = 1;
    return;
  }
  L.IER = 0;
  if (!allFinite(L.A, L.NCOEF) || !finiteDiagonal(L.VC, L.NCOUSUM) ||
      !finiteDiagonal(WK, L.NCOUSUM))
    L.IER = 1;
}

}  // namespace klein
