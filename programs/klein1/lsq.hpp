// Least squares by Householder reflections, the way the estimators of
// KORVELAN-KLEIN1 compute their coefficients. The coefficients come from a
// triangular solve of the factored regressor matrix, never from an inverse of
// the cross products times the right-hand side: a student's variant can give a
// system whose cross-product matrix has a condition number near 1e9, and the
// inverse then loses the fifth printed decimal. The inverse cross-product
// matrix, which the t-ratios need, is formed from the triangle.
#pragma once

#include "frame/matrix.hpp"

namespace klein {

// A column whose part beyond the span of the columns before it is shorter
// than this fraction of its own length counts as a combination of them: the
// design is singular, as a statistics package would find it.
inline constexpr double DEPENDENT = 1e-7;

// The most columns a factored matrix has.
inline constexpr int MAXK = 24;

// Factors the m x k matrix X (rows the observations) in place as Q R: R in
// the upper triangle, the reflectors below it, their factors in tau(1..k).
// False when m < k, k < 1, k > MAXK, a column depends on the ones before it (above), or
// a value is not a finite number; X is then of no use.
bool qrFactor(kv::MatView X, int m, int k, double* tau);

// y(1..m) := Q'y with the reflectors qrFactor left in X.
void qrApply(kv::MatView X, int m, int k, const double* tau, double* y);

// b(1..k) := the solution of R b = y(1..k), R the upper triangle of X.
void qrSolve(kv::MatView X, int k, const double* y, double* b);

// (R'R)^-1, that is (X'X)^-1, into the k x k block of V whose first row and
// column are off + 1.
void crossInverse(kv::MatView X, int k, kv::MatView V, int off);

// The lower-triangular factor L of a symmetric S (n x n, n <= 8), L L' = S.
// False when S is not positive definite or holds a value that is not a
// finite number.
bool choleskyLower(kv::MatView S, int n, double L[8][8]);

}  // namespace klein
