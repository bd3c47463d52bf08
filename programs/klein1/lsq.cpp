/*
 * Least squares through Householder QR. qrFactor must run first: it leaves R on and above the
 * diagonal of X, each reflector's vector below it (its leading 1 implicit) and the reflector's
 * factor in tau. qrApply then turns y into Q'y, qrSolve back-substitutes R b = Q'y, and
 * crossInverse builds (R'R)^-1 from R alone. choleskyLower is a separate factorization of a small
 * symmetric matrix.
 */
#include "programs/klein1/lsq.hpp"

#include <cmath>

namespace klein {

namespace {

// The length of x(1..n), scaled so that no square overflows.
double length(const double* x, int n) {
  double big = 0;
  for (int i = 0; i < n; ++i) {
    const double a = std::abs(x[i]);
    if (!(a <= big)) big = a;  // a NaN becomes `big` and is caught below
  }
  // A zero vector, n = 0 or a non-finite entry returns big unscaled.
  if (big == 0 || !std::isfinite(big)) return big;
  const double scale = 1 / big;
  double s = 0;
  for (int i = 0; i < n; ++i) {
    const double r = x[i] * scale;
    s = s + r * r;
  }
  // Example: x = (3, 4) gives big = 4, scaled squares 0.5625 + 1 = 1.5625, and 4 * 1.25 = 5.
  return big * std::sqrt(s);
}

}  // namespace

bool qrFactor(kv::MatView X, int m, int k, double* tau) {
  if (k < 1 || m < k || k > MAXK) return false;
  double norm0[MAXK];
  for (int j = 1; j <= k; ++j) {
    norm0[j - 1] = length(X.at(1, j), m);
    if (!std::isfinite(norm0[j - 1])) return false;
  }
  for (int j = 1; j <= k; ++j) {
    // The reflector that maps X(j..m, j) onto beta * e1.
    const double normx = length(X.at(j, j), m - j + 1);
    // This compares the part of column j left after the earlier reflections with the column's
    // original length. The negated test also fails for a NaN.
    if (!(normx > DEPENDENT * norm0[j - 1])) return false;
    const double a = X(j, j);
    // beta takes the sign opposite to a, so a - beta adds magnitudes instead of cancelling. For a
    // = 3 and normx = 5 this gives beta = -5, tau = 1.6 and a scale of 1/8.
    const double beta = a > 0 ? -normx : normx;
    tau[j - 1] = (beta - a) / beta;
    const double scale = 1 / (a - beta);
    for (int i = j + 1; i <= m; ++i) X(i, j) = X(i, j) * scale;
    X(j, j) = beta;
    // Applied to the columns after j.
    for (int c = j + 1; c <= k; ++c) {
      // s = tau v'x_c, where v's first component 1 multiplies X(j, c) itself; then x_c -= s v.
      double s = X(j, c);
      for (int i = j + 1; i <= m; ++i) s = s + X(i, j) * X(i, c);
      s = s * tau[j - 1];
      X(j, c) = X(j, c) - s;
      for (int i = j + 1; i <= m; ++i) X(i, c) = X(i, c) - s * X(i, j);
    }
  }
  return true;
}

void qrApply(kv::MatView X, int m, int k, const double* tau, double* y) {
  for (int j = 1; j <= k; ++j) {
    double s = y[j - 1];
    for (int i = j + 1; i <= m; ++i) s = s + X(i, j) * y[i - 1];
    s = s * tau[j - 1];
    y[j - 1] = y[j - 1] - s;
    for (int i = j + 1; i <= m; ++i) y[i - 1] = y[i - 1] - s * X(i, j);
  }
}

void qrSolve(kv::MatView X, int k, const double* y, double* b) {
  for (int i = k; i >= 1; --i) {
    double s = y[i - 1];
    for (int j = i + 1; j <= k; ++j) s = s - X(i, j) * b[j - 1];
    // X(i, i) is a beta from qrFactor, which is nonzero whenever that call returned true.
    b[i - 1] = s / X(i, i);
  }
}

void crossInverse(kv::MatView X, int k, kv::MatView V, int off) {
  if (k < 1 || k > MAXK) return;
  // RI := R^-1, upper triangular, column by column.
  double RI[MAXK][MAXK];
  for (int j = 1; j <= k; ++j) {
    for (int i = j + 1; i <= k; ++i) RI[i - 1][j - 1] = 0;
    RI[j - 1][j - 1] = 1 / X(j, j);
    for (int i = j - 1; i >= 1; --i) {
      double s = 0;
      for (int l = i + 1; l <= j; ++l) s = s + X(i, l) * RI[l - 1][j - 1];
      RI[i - 1][j - 1] = -s / X(i, i);
    }
  }
  // (R'R)^-1 = RI RI'.
  for (int i = 1; i <= k; ++i)
    for (int j = i; j <= k; ++j) {
      double s = 0;
      // RI row j is zero before column j, so the sum starts at l = j.
      for (int l = j; l <= k; ++l) s = s + RI[i - 1][l - 1] * RI[j - 1][l - 1];
      V(off + i, off + j) = s;
      V(off + j, off + i) = s;
    }
}

bool choleskyLower(kv::MatView S, int n, double L[8][8]) {
  if (n < 1 || n > 8) return false;
  for (int j = 1; j <= n; ++j) {
    double d = S(j, j);
    for (int l = 1; l < j; ++l) d = d - L[j - 1][l - 1] * L[j - 1][l - 1];
    // !(d > 0) also rejects a NaN pivot. Only the lower triangle of S is read.
    if (!(d > 0) || !std::isfinite(d)) return false;
    L[j - 1][j - 1] = std::sqrt(d);
    for (int i = j + 1; i <= n; ++i) {
      double s = S(i, j);
      for (int l = 1; l < j; ++l) s = s - L[i - 1][l - 1] * L[j - 1][l - 1];
      L[i - 1][j - 1] = s / L[j - 1][j - 1];
    }
    for (int i = 1; i < j; ++i) L[i - 1][j - 1] = 0;
  }
  return true;
}

}  // namespace klein
