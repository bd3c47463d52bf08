// The first phase of every student: the data extension (first exam only),
// the student's disturbance draws with their AR(1) structure, the random
// variant of the model (round coefficients and disturbance covariance), the
// optional regressors removed, the round targets, the moved sample start, the
// size test and the working data.
//
// This is the only phase of the program that draws random numbers. The order
// of the draws is part of the exams: disturbances, then the 14 menu
// uniforms, then 10 exclusion uniforms (none for the pure Klein-I model).
#pragma once

#include <span>

#include "programs/klein1/roles.hpp"

namespace klein {

// The random stream as this phase uses it.
struct Stream {
  // Standard normal deviates into z(1..n); z has room for `room` doubles,
  // at least n made even.
  kv::FunctionRef<void(double* z, int n, int room)> normals;
  // One uniform deviate in (0, 1).
  kv::FunctionRef<double()> uniform;
};

// The slots an exclusion draw may remove.
inline constexpr int IOPTRG[14] = {3, 5, 6, 7, 8, 13, 14, 15, 16, 20, 21, 22, 23, 24};

// What the phase keeps for the student (and, XEXT, for the run).
struct Variant {
  kv::Matrix XEXT;      // (NEXO, NOBS) the exogenous series as extended
  kv::Matrix EPSN;      // (3, NOBS + 1) standard normal draws, made AR(1)
  kv::Vec<double> CTONDI, CTARGT, CEST, CGEN;  // (NCOEF + 6) round values, targets, ...
  int ISHIFT = 0;       // offset of the student's sample start
  kv::Vec<int> NCOEU;   // (NSTOC) unrestricted coefficients of each equation
  int NCOUSUM = 0;
  kv::Vec<double> LOGC; // (NOBS) logarithm of consumption per column
  double RHOSIMC = 0;   // RHOSIMUL of the student's draws; 0 in the historical pass

  void allocate(int NEXO, int NOBS, int NCOEF, int NSTOC);
};

// The observed columns of each series: first(i)..last(i).
struct Observed {
  kv::Vec<int> xFirst, xLast;  // (NEXO)
  kv::Vec<int> yFirst, yLast;  // (NEND)
};

// The data extension. Exogenous series j walks its observed columns F..L and
// back (F, F+1, .., L, L-1, .., F, F+1, ..) from column F to NOBS, into XOBS
// and XEXT, from XHIS; columns before F are left alone. Endogenous series i
// repeats its observed values cyclically over every column, from YSUM, so
// that column t holds the value of the observed column congruent to t.
void extendData(kv::Matrix& XOBS, kv::Matrix& XEXT, const kv::Matrix& XHIS, kv::Matrix& YOBS,
                const kv::Matrix& YSUM, const Observed& obs);

// Step 1-3: one NORRND batch of 3 per period NINIT0..NFINSM0 into EPSN(., t),
// then EPSN(j, t) := RHOSIMUL*EPSN(j, t-1) + sqrt(1 - RHOSIMUL^2)*EPSN(j, t)
// from NINIT0 + 1 on.
void drawDisturbances(Stream rnd, kv::Matrix& EPSN, int NINIT0, int NFINSM0, double RHOSIMUL);

// Steps 4-9: the menu draws (14 uniforms) and, unless KLONLY > 0, the ten
// exclusion draws; COEF(1..24) the student's round coefficients (0 where
// excluded), SIGU (3 x 3) the round disturbance covariance. With KLONLY > 0
// the pure Klein-I model is taken and KLONLY becomes 1.
void drawModel(Stream rnd, int ISTUD, int& KLONLY, kv::Vec<double>& COEF, kv::Matrix& SIGU);

// Step 9 alone: the pure Klein-I model (optional slots 5-8, 13-16, 21-24
// zero), KLONLY := 1. The historical pass takes it on the data file's
// coefficients.
void pureKlein(int& KLONLY, kv::Vec<double>& COEF);

// Step 10: CTONDI from COEF and the lower triangle of SIGU by columns
// (S11, S21, S31, S22, S32, S33); CTARGT moved 3e-7 away from zero; CEST and
// CGEN := CTARGT.
void setTargets(Variant& v, const kv::Vec<double>& COEF, int NCOEF, const kv::Matrix& SIGU,
                int NSTOC);

// Step 11: the offset of the sample start, 30 + ISTUD mod 10 (0 in the
// historical pass).
int sampleShift(int ISTUD, bool historical);

// Step 12: NCOEU and NCOUSUM from the non-zero coefficients of each block;
// false when an equation has too many (more than 5, 7, 7): the student is
// redone.
bool sizeTest(const kv::Vec<double>& COEF, const kv::Vec<int>& IBLK, int NSTOC,
              kv::Vec<int>& NCOEU, int& NCOUSUM);

// True when the n x n symmetric S is positive definite: every pivot of its
// Cholesky factor is positive.
bool positiveDefinite(const kv::Matrix& S, int n);

// Step 13: the working data of an attempt. XOBS := XEXT (undoing the rounding
// of the previous student's data), YSTOC := YOBS (the extended data, which
// give the lags before the sample), LOGC(t) := the logarithm of C of every
// column.
void workingData(kv::Matrix& XOBS, const kv::Matrix& XEXT, kv::Matrix& YSTOC,
                 const kv::Matrix& YOBS, kv::Vec<double>& LOGC, Blocks& blocks, kv::Units& io);

}  // namespace klein
