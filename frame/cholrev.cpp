/*
 * Builds a lower-triangular T with A = T'T, working from the last row upwards, and sums a
 * one-sided distance of four estimates from their round values.
 */
#include "frame/cholrev.hpp"

#include <cmath>

namespace kv {

int CHOLREV(const double* A, int LDA, double* T, int LDT, int N) {
  auto a = [&](int i, int j) { return A[(i - 1) + static_cast<long>(j - 1) * LDA]; };
  auto t = [&](int i, int j) -> double& { return T[(i - 1) + static_cast<long>(j - 1) * LDT]; };
  if (N < 1) return 0;

  // The negated test also catches NaN, so a NaN or non-positive last pivot returns N.
  if (!(a(N, N) > 0)) return N;
  t(N, N) = std::sqrt(a(N, N));
  // Row N of T'T is t(N,N)·t(N,j) for j < N, so each entry of the last row is a(N,j) / t(N,N).
  for (int j = 1; j <= N - 1; ++j) t(N, j) = a(N, j) / t(N, N);
  // Each row reads only the rows below it, which are finished.
  for (int i = N - 1; i >= 1; --i) {
    double s = 0;
    for (int k = i + 1; k <= N; ++k) s = s + t(k, i) * t(k, i);
    const double pivot = a(i, i) - s;
    if (!(pivot > 0)) return i;
    t(i, i) = std::sqrt(pivot);
    for (int j = 1; j < i; ++j) {
      double c = 0;
      for (int k = i + 1; k <= N; ++k) c = c + t(k, i) * t(k, j);
      t(i, j) = (a(i, j) - c) / t(i, i);
    }
    // Zeroing the right part of the row keeps T lower triangular, whatever T held before.
    for (int j = i + 1; j <= N; ++j) t(i, j) = 0;
  }
  return 0;
}

double DISTR2A(const double* EST, const double* TARG) {
  double D = 0;
  for (int i = 1; i <= 4; ++i) {
    const double d = EST[i - 1] - TARG[i - 1];
    if (i != 3) {
      if (d >= 0)
        D = D + d;
      else
        D = D + 1.0e12;
    } else {
      if (d <= 0)
        D = D + (-d);
      else
        D = D + 1.0e12;
    }
  }
  return D;
}

}  // namespace kv
