// What the estimators share: the packed coefficient vector, the search for the
// equation that holds each disturbance, the derivative regressors of one
// period, and the block-by-block solution of the normal equations.
//
// Slots of equation i: off(i) + 1 .. off(i) + NCOEQ(i), off(i) the sum of the
// earlier NCOEQ. Packed unrestricted order: the slots with A0 != 0, equation
// after equation; equation i holds offu(i) + 1 .. offu(i) + NCOEU(i).
#pragma once

#include "programs/klein1/roles.hpp"

namespace klein {

inline constexpr int MAXCOEF = 24;  // coefficient slots the storage holds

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
// equation. With `stopOnError`, a model error returns false at once (A may
// then hold a perturbed slot); otherwise errors are not looked at.
bool derivativeRegressors(EstList& L, Model MODEL, const kv::Matrix& YP, int t, double* DX,
                          bool stopOnError);

// Adds period t's regressors DX (packed) to the normal equations of every
// equation, with the data of its dependent variable on the left:
// XTY += DX*y and VC += DX*DX' within each equation's diagonal block.
void accumulateBlocks(EstList& L, const double* DX, int t);

// Inverts each equation's diagonal block of VC in place (the message
// " MATRIX IS SINGULAR", that block zero and IER := 1 on failure, later blocks
// left as they are), then A(packed) := VC*XTY block by block, expands A into
// the slots and AM := A. False on failure.
bool solveBlocks(EstList& L);

// True when A(1..NCOEF) are all finite numbers.
bool allFinite(const kv::Vec<double>& A, int NCOEF);

}  // namespace klein
