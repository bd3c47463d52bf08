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

// The Gauss-Newton iterations shared by MAML (p = 0) and ARMAML. `ar` tells
// ARMAML's rules apart: the sample starts p periods late, the AR coefficient
// B(3) must stay inside (-1, 1), the limit is 400 iterations and s2 divides by
// n - p.
//
// Per iteration: the residuals e(t) with the innovations before the sample at
// zero, their derivatives d(i) (direct part, then the recursive part through
// the MA coefficients), the sums g(i) += e d(i) and A(i,j) += d(i) d(j), the
// step S = A^-1 g and the update B := B - 0.4 S. Converged when every step
// component is below 1e-12.
//
// The orders of the exam's models are compiled with fixed sizes (KF > 0), the
// rest with the sizes given; both do the same operations in the same order.
template <int KF, int QF, int PF>
bool conditionalML(const double* Y, double* B, int Kd, int NINIT, int NFINSM, double* RES,
                   int qd, int pd, bool ar, EstWork& w) {
  const int K = KF > 0 ? KF : Kd;
  const int q = KF > 0 ? QF : qd;
  const int p = KF > 0 ? PF : pd;
  const ByPeriod<const double> y{Y};
  const ByPeriod<double> res{RES};
  auto b = [B](int i) -> double& { return B[i - 1]; };
  auto g = [&w](int i) -> double& { return w.g[i - 1]; };
  auto A = [&w](int i, int j) -> double& { return w.A[(i - 1) + (j - 1) * MAXCOF]; };
  auto E = [&w](int k) -> double& { return w.E[k - 1]; };
  // D(i, 1) holds the current derivative d(i); D(i, 1 + k) that of lag k.
  auto D = [&w](int i, int c) -> double& { return w.D[(i - 1) + (c - 1) * MAXCOF]; };
  auto S = [&w](int i) -> double& { return w.S[i - 1]; };

  const int first = NINIT + p;
  const int maxit = ar ? 400 : 1400;
  for (int iter = 1; iter <= maxit; ++iter) {
    for (int i = 1; i <= K; ++i) {
      g(i) = 0;
      for (int j = 1; j <= K; ++j) A(i, j) = 0;
      for (int k = 1; k <= q; ++k) D(i, 1 + k) = 0;
    }
    for (int k = 1; k <= q; ++k) E(k) = 0;

    if constexpr (KF > 0) {
      // The same sums with the sums, lags and coefficients held in locals.
      double bb[KF + 1], gg[KF] = {}, AA[KF][KF] = {}, EE[QF + 1] = {}, DD[QF + 1][KF] = {};
      for (int i = 1; i <= KF; ++i) bb[i] = b(i);
      for (int t = first; t <= NFINSM; ++t) {
        double e = y(t) - bb[1];
        for (int k = 1; k <= QF; ++k) e = e - bb[1 + k] * EE[k];
        for (int k = 1; k <= PF; ++k) e = e - bb[1 + QF + k] * y(t - k);
        res(t) = e;
        double d[KF];
        d[0] = -1;
        for (int k = 1; k <= QF; ++k) d[k] = -EE[k];
        for (int k = 1; k <= PF; ++k) d[QF + k] = -y(t - k);
        for (int i = 0; i < KF; ++i)
          for (int k = 1; k <= QF; ++k) d[i] = d[i] - bb[1 + k] * DD[k][i];
        for (int i = 0; i < KF; ++i) {
          gg[i] = gg[i] + e * d[i];
          for (int j = 0; j < KF; ++j) AA[i][j] = AA[i][j] + d[i] * d[j];
        }
        for (int k = QF; k >= 2; --k) EE[k] = EE[k - 1];
        if (QF >= 1) EE[1] = e;
        for (int i = 0; i < KF; ++i) {
          for (int k = QF; k >= 2; --k) DD[k][i] = DD[k - 1][i];
          if (QF >= 1) DD[1][i] = d[i];
        }
      }
      for (int i = 1; i <= KF; ++i) {
        g(i) = gg[i - 1];
        for (int j = 1; j <= KF; ++j) A(i, j) = AA[i - 1][j - 1];
      }
    } else {
      for (int t = first; t <= NFINSM; ++t) {
        double e = y(t) - b(1);
        for (int k = 1; k <= q; ++k) e = e - b(1 + k) * E(k);
        for (int k = 1; k <= p; ++k) e = e - b(1 + q + k) * y(t - k);
        res(t) = e;

        D(1, 1) = -1;
        for (int k = 1; k <= q; ++k) D(1 + k, 1) = -E(k);
        for (int k = 1; k <= p; ++k) D(1 + q + k, 1) = -y(t - k);
        for (int i = 1; i <= K; ++i)
          for (int k = 1; k <= q; ++k) D(i, 1) = D(i, 1) - b(1 + k) * D(i, 1 + k);

        for (int i = 1; i <= K; ++i) {
          g(i) = g(i) + e * D(i, 1);
          for (int j = 1; j <= K; ++j) A(i, j) = A(i, j) + D(i, 1) * D(j, 1);
        }

        for (int k = q; k >= 2; --k) E(k) = E(k - 1);
        if (q >= 1) E(1) = e;
        for (int i = 1; i <= K; ++i) {
          for (int k = q; k >= 2; --k) D(i, 1 + k) = D(i, k);
          if (q >= 1) D(i, 2) = D(i, 1);
        }
      }
    }

    if (!invert(w.A, K, w.W)) return false;
    for (int i = 1; i <= K; ++i) {
      double s = 0;
      for (int j = 1; j <= K; ++j) s = s + A(i, j) * g(j);
      S(i) = s;
    }
    for (int i = 1; i <= K; ++i) b(i) = b(i) - DAMP * S(i);

    if (ar && !(1 > std::fabs(b(3)))) return false;
    if (!(std::fabs(b(1)) < DIVERGED)) return false;
    for (int i = 2; i <= K; ++i)
      if (!std::isfinite(b(i))) return false;

    bool converged = true;
    for (int i = 1; i <= K; ++i)
      if (!(std::fabs(S(i)) < STEPTOL)) converged = false;
    if (converged) {
      // The residuals (and so s2) are those of the iterate before this last
      // update, which differs from the estimates by less than 0.4e-12.
      double ssr = 0;
      for (int t = first; t <= NFINSM; ++t) ssr = ssr + res(t) * res(t);
      b(K + 1) = ssr / (NFINSM - NINIT + 1 - p);
      return true;
    }
  }
  return false;
}

bool conditionalML(const double* Y, double* B, int K, int NINIT, int NFINSM, double* RES, int q,
                   int p, bool ar, EstWork& w) {
  if (K == 2 && q == 1 && p == 0)
    return conditionalML<2, 1, 0>(Y, B, K, NINIT, NFINSM, RES, q, p, ar, w);
  if (K == 3 && q == 2 && p == 0)
    return conditionalML<3, 2, 0>(Y, B, K, NINIT, NFINSM, RES, q, p, ar, w);
  if (K == 3 && q == 1 && p == 1)
    return conditionalML<3, 1, 1>(Y, B, K, NINIT, NFINSM, RES, q, p, ar, w);
  return conditionalML<0, 0, 0>(Y, B, K, NINIT, NFINSM, RES, q, p, ar, w);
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
  if (!conditionalML(Y, B, K, NINIT, NFINSM, RES, NMA, 0, false, w)) IER = 1;
}

void ARMAML(const double* Y, double* B, int K, int NINIT, int NFINSM, double* RES, int& IER,
            double, int NMA, int NAR, EstWork& w) {
  if (IER != 0) return;
  if (!conditionalML(Y, B, K, NINIT, NFINSM, RES, NMA, NAR, true, w)) IER = 1;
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
