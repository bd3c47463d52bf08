// The triangular factor of the generating covariance, the one-sided distance
// of estimates from their round values, and the plausibility checks of a
// generated or solved period.
#pragma once

#include <string_view>

#include "programs/klein1/roles.hpp"

namespace klein {

// A lower-triangular T with T'T = A for a positive definite A (N x N, leading
// dimension N, read in full), built from the last row upwards. A pivot that
// would be the root of a negative number keeps the sum of squares instead; a
// zero pivot never divides: the element keeps the sum q (or, in the last row,
// what T held before). T has leading dimension LDT and persists between calls.
void CHOLDEC(const double* A, double* T, int LDT, int N);

// The largest one-sided deviation of EST from the nonzero targets TARG: how
// far an estimate lies beyond its target, away from zero; an estimate short of
// its target counts 1000 plus the shortfall, and one that is not a number
// counts as infinitely far. 0 when no target is nonzero.
double DEVSIGN(const double* EST, const double* TARG, int N);

// IFLAG := 1 when a value lies outside (-50, 1500] or is not a number, and
// then the values go to the console after "Meaningful? no!".
void CHKRANGE(const double* Y, int N, int& IFLAG, kv::Units& io);

// The plausibility test of period t of the Klein variables (C, I, Wp, X, P, K,
// W), Y the column of period t with period t-1 LD values before it. Every test
// runs; IER := 1 when any fails: 0 < C <= 9999999; C, Wp, X, K and W within a
// factor 1.5 of their previous values; -9999 < I <= 9999999; 0 < Wp, X, P, K,
// W <= 9999999; C <= 2 (P + W). A value that is not a number fails. A failed
// growth test of X prints `label` ("VARIABILE YSTOC(4),IC" or
// "VARIABILE YDET(4),IC"), the period IC and both values of X.
void checkPeriod(const double* Y, int IC, int LD, int& IER, std::string_view label,
                 kv::Units& io);

// The check of a generated period of the student's data.
inline void CHKYSTOC(const double* Y, int IC, int LD, int& IER, kv::Units& io) {
  checkPeriod(Y, IC, LD, IER, "VARIABILE YSTOC(4),IC", io);
}
// The check of a period of a simulated solution.
inline void CHKYDET(const double* Y, int IC, int LD, int& IER, kv::Units& io) {
  checkPeriod(Y, IC, LD, IER, "VARIABILE YDET(4),IC", io);
}

}  // namespace klein
