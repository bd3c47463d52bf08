// The reverse Cholesky factor of a covariance matrix, and the one-sided
// distance of a regression's estimates whose third coefficient is held from
// above.
#pragma once

namespace kv {

// Factors the symmetric positive-definite N x N matrix A (leading dimension
// LDA; its lower triangle and diagonal are read) as A = T'T with T lower
// triangular, building T (leading dimension LDT, rows and columns 1..N) from
// the last row upwards. Returns 0, or the row whose pivot is not positive
// (T is then incomplete and must not be used).
int CHOLREV(const double* A, int LDA, double* T, int LDT, int N);

// The distance of the four estimates EST (b1, b2, b3, variance) from their
// round values TARG: each of b1, b2 and the variance adds its excess over the
// round value, b3 adds its shortfall under it; an estimate on the wrong side
// (or not a number) adds 1.0e12. Added in order 1..4.
double DISTR2A(const double* EST, const double* TARG);

}  // namespace kv
