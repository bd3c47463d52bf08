#include "programs/arma/estimators.hpp"

#include <cmath>

#include "frame/kernels.hpp"

namespace kv::arma {

namespace {

constexpr double DAMP = 0.4;
constexpr double STEPTOL = 1e-12;
constexpr double DIVERGED = 1e20;

// Inverts the leading n x n block of A (leading dimension MAXCOF) in place.
bool invert(double* A, int n, double* W) {
  int ierr = 0;
  MATINV(A, MAXCOF, n, W, ierr);
  return ierr == 0;
}

// The Gauss-Newton iterations shared by MAML (p = 0) and ARMAML, for the
// orders the exam estimates: MA(1), MA(2) and ARMA(1,1). `ar` tells ARMAML's
// rules apart: the sample starts p periods late, the AR coefficient B(3) must
// stay inside (-1, 1), the limit is 400 iterations and s2 divides by n - p.
//
// Per iteration: the residuals e(t) with the innovations before the sample at
// zero, their derivatives d(i) (the direct part, then the recursive part
// through the MA coefficients), the sums g(i) += e d(i) and A(i,j) += d(i) d(j)
// (the full matrix), the step S = A^-1 g and the update B := B - 0.4 S.
// Converged when every step component is below 1e-12. The sizes are fixed at
// compile time so that the sums and lags stay in registers.
template <int K, int Q, int P>
bool conditionalML(const double* Y, double* B, int NINIT, int NFINSM, double* RES, bool ar,
                   EstWork& w) {
  // Period t of the series is Y[t - 1]; plain indexing keeps the loop fast
  // in unoptimised (sanitizer) builds too.
  auto A = [&w](int i, int j) -> double& { return w.A[(i - 1) + (j - 1) * MAXCOF]; };

  const int first = NINIT + P;
  const int maxit = ar ? 400 : 1400;
  for (int iter = 1; iter <= maxit; ++iter) {
    // The lagged residuals E(k) and derivatives D(k)(i) start at zero.
    double b[K + 1], g[K] = {}, AA[K][K] = {}, E[Q + 1] = {}, D[Q + 1][K] = {};
    for (int i = 1; i <= K; ++i) b[i] = B[i - 1];
    for (int t = first; t <= NFINSM; ++t) {
      double e = Y[t - 1] - b[1];
      for (int k = 1; k <= Q; ++k) e = e - b[1 + k] * E[k];
      for (int k = 1; k <= P; ++k) e = e - b[1 + Q + k] * Y[t - 1 - k];
      RES[t - 1] = e;
      double d[K];
      d[0] = -1;
      for (int k = 1; k <= Q; ++k) d[k] = -E[k];
      for (int k = 1; k <= P; ++k) d[Q + k] = -Y[t - 1 - k];
      for (int i = 0; i < K; ++i)
        for (int k = 1; k <= Q; ++k) d[i] = d[i] - b[1 + k] * D[k][i];
      for (int i = 0; i < K; ++i) {
        g[i] = g[i] + e * d[i];
        for (int j = 0; j < K; ++j) AA[i][j] = AA[i][j] + d[i] * d[j];
      }
      for (int k = Q; k >= 2; --k) E[k] = E[k - 1];
      E[1] = e;
      for (int i = 0; i < K; ++i) {
        for (int k = Q; k >= 2; --k) D[k][i] = D[k - 1][i];
        D[1][i] = d[i];
      }
    }

    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) A(i, j) = AA[i - 1][j - 1];
    if (!invert(w.A, K, w.W)) return false;
    double S[K];
    for (int i = 1; i <= K; ++i) {
      double s = 0;
      for (int j = 1; j <= K; ++j) s = s + A(i, j) * g[j - 1];
      S[i - 1] = s;
    }
    for (int i = 1; i <= K; ++i) B[i - 1] = B[i - 1] - DAMP * S[i - 1];

    if (ar && !(1 > std::fabs(B[2]))) return false;
    if (!(std::fabs(B[0]) < DIVERGED)) return false;
    for (int i = 2; i <= K; ++i)
      if (!std::isfinite(B[i - 1])) return false;

    bool converged = true;
    for (int i = 1; i <= K; ++i)
      if (!(std::fabs(S[i - 1]) < STEPTOL)) converged = false;
    if (converged) {
      // The residuals (and so s2) are those of the iterate before this last
      // update, which differs from the estimates by less than 0.4e-12.
      double ssr = 0;
      for (int t = first; t <= NFINSM; ++t) ssr = ssr + RES[t - 1] * RES[t - 1];
      B[K] = ssr / (NFINSM - NINIT + 1 - P);
      return true;
    }
  }
  return false;
}

}  // namespace

void AROLS(const double* Y, double* B, int K, int NINIT, int NFINSM, double* RES, int& IER,
           double, int, int NAR, EstWork& w) {
  if (IER != 0) return;
  const ByPeriod<const double> y{Y};
  const ByPeriod<double> res{RES};
  auto g = [&w](int i) -> double& { return w.g[i - 1]; };
  auto A = [&w](int i, int j) -> double& { return w.A[(i - 1) + (j - 1) * MAXCOF]; };
  const int p = NAR;

  for (int i = 1; i <= K; ++i) {
    g(i) = 0;
    for (int j = 1; j <= K; ++j) A(i, j) = 0;
  }
  for (int t = NINIT + p; t <= NFINSM; ++t) {
    g(1) = g(1) + y(t);
    for (int i = 2; i <= K; ++i) {
      g(i) = g(i) + y(t) * y(t - i + 1);
      for (int j = i; j <= K; ++j) A(i, j) = A(i, j) + y(t - i + 1) * y(t - j + 1);
    }
    A(1, 1) = A(1, 1) + 1;
    for (int i = 2; i <= K; ++i) A(1, i) = A(1, i) + y(t - i + 1);
  }
  for (int i = 2; i <= K; ++i)
    for (int j = 1; j < i; ++j) A(i, j) = A(j, i);

  if (!invert(w.A, K, w.W)) {
    IER = 1;
    return;
  }
  for (int i = 1; i <= K; ++i) {
    double s = 0;
    for (int j = 1; j <= K; ++j) s = s + A(i, j) * g(j);
    B[i - 1] = s;
  }

  double ssr = 0;
  for (int t = NINIT + p; t <= NFINSM; ++t) {
    double e = y(t) - B[0];
    for (int i = 2; i <= K; ++i) e = e - B[i - 1] * y(t - i + 1);
    res(t) = e;
    ssr = ssr + e * e;
  }
  B[K] = ssr / (NFINSM - NINIT + 1 - p);
}

void MAML(const double* Y, double* B, int K, int NINIT, int NFINSM, double* RES, int& IER,
          double, int NMA, int, EstWork& w) {
  if (IER != 0) return;
  bool ok = false;
  if (K == 2 && NMA == 1) ok = conditionalML<2, 1, 0>(Y, B, NINIT, NFINSM, RES, false, w);
  if (K == 3 && NMA == 2) ok = conditionalML<3, 2, 0>(Y, B, NINIT, NFINSM, RES, false, w);
  if (!ok) IER = 1;
}

void ARMAML(const double* Y, double* B, int K, int NINIT, int NFINSM, double* RES, int& IER,
            double, int NMA, int NAR, EstWork& w) {
  if (IER != 0) return;
  bool ok = false;
  if (K == 3 && NMA == 1 && NAR == 1) ok = conditionalML<3, 1, 1>(Y, B, NINIT, NFINSM, RES, true, w);
  if (!ok) IER = 1;
}

Estimator estimatorOf(Model m) {
  switch (m) {
    case Model::MA1:
    case Model::MA2: return MAML;
    case Model::AR1:
    case Model::AR2: return AROLS;
    case Model::ARMA11: return ARMAML;
  }
  return AROLS;
}

const char* failureRecordOf(Model m) {
  switch (m) {
    case Model::MA1:
    case Model::MA2: return MA_NO_CONVERGENCE;
    case Model::ARMA11: return ARMA_NO_CONVERGENCE;
    default: return nullptr;
  }
}

}  // namespace kv::arma
