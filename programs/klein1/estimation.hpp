// What the estimators share: the packed coefficient vector, the search for the
// equation that holds each disturbance, the derivative regressors of the
// sample, the least squares of each equation on its own regressors, and the
// move by which INSTRUM and IDRANK find the variables the model reads.
//
// Slots of equation i: off(i) + 1 .. off(i) + NCOEQ(i), off(i) the sum of the
// earlier NCOEQ. Packed unrestricted order: the slots with A0 != 0, equation
// after equation; equation i holds offu(i) + 1 .. offu(i) + NCOEU(i).
#pragma once

#include "programs/klein1/roles.hpp"

namespace klein {

inline constexpr int MAXCOEF = 24;  // coefficient slots the storage holds
inline constexpr int MAXPERIOD = 161;  // period columns the storage holds

// off(i): slots of the equations before equation i.
int slotOffset(const kv::Vec<int>& NCOEQ, int i);
// offu(i): unrestricted slots of the equations before equation i.
int packedOffset(const kv::Vec<int>& NCOEU, int i);

// Moves every entry of v(1..NCOEF) whose A0 is not 0 to the next packed
// position, in place.
void packInPlace(double* v, const kv::Vec<double>& A0, int NCOEF);

// Expands packed values in A(1..NCOUSUM) back into the slots, in place:
// restricted slots get 0.
void expandInPlace(kv::Vec<double>& A, const kv::Vec<double>& A0, int NCOEF, int NCOUSUM);

// The disturbance-to-equation search at NINIT: optionally A := A0, then U := 0,
// AM := A, F0 := the right-hand sides; each disturbance in turn is moved by
// 0.1*URES(j, NINIT) + 0.001 and IEQ(j) is the first variable whose
// right-hand side changes. A model error returns at once with its IER; a
// disturbance that moves nothing writes the two-record message and IER := 1.
void disturbanceSearch(EstList& L, Model MODEL, bool resetA);

// The derivative regressors of period t at the current values YP (lags from
// YHIS, U = 0): DX(1..NCOUSUM) packed, FT(., t) must hold the base
// right-hand sides at YP. One evaluation serves the m-th slot of every
// equation. A model error returns false at once (A may then hold a perturbed
// slot).
bool derivativeRegressors(EstList& L, Model MODEL, const kv::Matrix& YP, int t, double* DX);

// The right-hand sides at YP with U = 0 and the coefficients in A, FT(., t)
// for every sample period (lags from YHIS). False on a model error, with IER
// as the model set it.
bool baseRightHandSides(EstList& L, Model MODEL, const kv::Matrix& YP);

// The derivative regressors of every sample period at YP into
// shared.ls.DXS(., t) (packed); FT must hold the base right-hand sides at YP.
// With `fillXREG` the first equation's are also stored as XREG(p, t). False on
// a model error (IER as the model set it; A may hold a perturbed slot).
bool collectRegressors(EstList& L, Model MODEL, const kv::Matrix& YP, bool fillXREG);

// XTY := X_i'y_i of every equation from the collected regressors, y_i the
// data of its dependent variable, summed in period order.
void crossProductsXTY(EstList& L);

// Least squares of every equation on its own collected regressors, with the
// data of its dependent variable on the left: the packed estimates into
// b(1..NCOUSUM) by a triangular solve of the factored regressor matrix and,
// when VC is given, (X_i'X_i)^-1 on each equation's diagonal block of VC (0
// elsewhere). A design that is singular (an equation without regressors, a
// regressor that is a combination of the others) writes
// " MATRIX IS SINGULAR", sets IER := 1 and returns false; that equation's
// block of VC is then zero.
bool solveEquations(EstList& L, double* b, kv::Matrix* VC);

// The limits the estimators' storage sets: at most 24 coefficients, three
// equations, eight endogenous variables, a sample within columns 2..161.
bool withinLimits(const EstList& L);

// The value a data value v is moved to when INSTRUM and IDRANK look for the
// variables the model reads: v * 0.5 + 0.1. That step maps 0.2 onto itself,
// and a value near 0.2 almost onto itself, too little to move a solution;
// so a value that the step would move by less than 0.01 (one within 0.02 of
// 0.2) is moved by +0.1 instead.
double perturbedValue(double v);

// True when A(1..NCOEF) are all finite numbers.
bool allFinite(const kv::Vec<double>& A, int NCOEF);

}  // namespace klein
