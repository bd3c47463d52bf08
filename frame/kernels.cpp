#include "frame/kernels.hpp"

#include <cmath>

#include "frame/records.hpp"

namespace kv {

namespace {

// The inversion proper, on the element access `a`. NFIX > 0 fixes the order
// at compile time (the small inversions of the iterative estimators), with the
// same operations in the same order as any other order.
template <int NFIX, class Access>
void invertInPlace(Access a, int NRUN, double* W, int& IERR) {
  const int N = NFIX > 0 ? NFIX : NRUN;
  // Row scales: the largest magnitude in each row.
  for (int i = 1; i <= N; ++i) {
    double big = std::fabs(a(i, 1));
    for (int j = 2; j <= N; ++j) {
      double v = std::fabs(a(i, j));
      if (v > big) big = v;
    }
    W[i - 1] = big;
  }

  for (int k = 1; k <= N; ++k) {
    // Pivot: the largest scaled magnitude in column k, ties to the lowest row.
    // Every row is examined at k = 1, so a zero row stops us before A changes.
    int L = k;
    double best = 0.0;
    for (int i = k; i <= N; ++i) {
      if (W[i - 1] == 0.0) {
        IERR = 1000;
        return;
      }
      double v = std::fabs(a(i, k)) / W[i - 1];
      if (i == k || v > best) {
        best = v;
        L = i;
      }
    }
    if (L > k) {
      W[L - 1] = W[k - 1];
      for (int j = 1; j <= N; ++j) {
        double t = a(k, j);
        a(k, j) = a(L, j);
        a(L, j) = t;
      }
    }
    W[k - 1] = static_cast<double>(L);
    if (a(k, k) == 0.0) {
      IERR = 2000;
      return;
    }

    double r = 1.0 / a(k, k);
    for (int i = 1; i <= N; ++i) {
      if (i == k) continue;
      double f = -(r * a(i, k));
      for (int j = 1; j <= N; ++j) a(i, j) = f * a(k, j) + a(i, j);
      a(i, k) = f;
    }
    for (int j = 1; j <= N; ++j) a(k, j) = r * a(k, j);
    a(k, k) = r;
  }

  // The row exchanges become column exchanges of the inverse, undone backwards.
  for (int k = N - 1; k >= 1; --k) {
    int L = static_cast<int>(W[k - 1]);
    if (L > k) {
      for (int i = 1; i <= N; ++i) {
        double t = a(i, k);
        a(i, k) = a(i, L);
        a(i, L) = t;
      }
    }
  }
}

}  // namespace

void MATINV(double* A, int IST, int N, double* W, int& IERR) {
  IERR = 0;
  if (N <= 0 || IST == 0 || (IST > 0 && IST < N) || (IST < 0 && -IST < N)) {
    IERR = 1000;
    return;
  }
  // Element (i, j): by columns for a positive IST, by rows for a negative one.
  if (IST > 0) {
    auto a = [A, IST](int i, int j) -> double& {
      return A[(i - 1) + static_cast<long>(j - 1) * IST];
    };
    if (N == 2) invertInPlace<2>(a, N, W, IERR);
    else if (N == 3) invertInPlace<3>(a, N, W, IERR);
    else invertInPlace<0>(a, N, W, IERR);
    return;
  }
  auto a = [A, IST](int i, int j) -> double& {
    return A[(j - 1) + static_cast<long>(i - 1) * (-IST)];
  };
  invertInPlace<0>(a, N, W, IERR);
}

void SUBINV(Units& io, double* A, int LDA, double* B, double* W, int K, int IOFF, int& IER,
            const Layout& singular) {
  auto a = [A, LDA](int i, int j) -> double& {
    return A[(i - 1) + static_cast<long>(j - 1) * LDA];
  };
  auto b = [B, K](int i, int j) -> double& { return B[(i - 1) + static_cast<long>(j - 1) * K]; };

  for (int j = 1; j <= K; ++j)
    for (int i = 1; i <= K; ++i) b(i, j) = a(IOFF + i, IOFF + j);

  int IERR;
  MATINV(B, K, K, W, IERR);
  if (IERR != 0) {
    io.write(CONSOLE, singular);
    for (int j = 1; j <= K; ++j)
      for (int i = 1; i <= K; ++i) b(i, j) = 0.0;
    IER = 1;
  }

  for (int j = 1; j <= K; ++j)
    for (int i = 1; i <= K; ++i) a(IOFF + i, IOFF + j) = b(i, j);
}

void VECMAT(const double* V, const double* A, int LDA, double* R, int N) {
  for (int j = 1; j <= N; ++j) {
    R[j - 1] = 0.0;
    for (int i = 1; i <= N; ++i)
      R[j - 1] = R[j - 1] + V[i - 1] * A[(i - 1) + static_cast<long>(j - 1) * LDA];
  }
}

void VCOPY(const double* A, int N, double* B) {
  for (int i = 1; i <= N; ++i) B[i - 1] = A[i - 1];
}

void PENDIST(const double* A, const double* B, int K, double& D) {
  D = 0.0;
  for (int i = 1; i <= K; ++i) {
    double d = A[i - 1] - B[i - 1];
    if (d >= 0.0)
      D = d + D;
    else
      D = D + 1.0e12;
  }
}

}  // namespace kv
