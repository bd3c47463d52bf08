// The random stream: one 32-bit state advanced by the multiplicative
// congruential rule (multiplier 16807, modulus 2147483647, in double precision),
// and standard normal deviates drawn through a shuffle table and Box-Muller.
#pragma once

#include <span>

namespace kv {

// NORRND's shuffle table of earlier uniforms: filled by the first call of the
// run and kept for the rest of it, whatever array a call fills.
struct NorrndTable {
  double TAB[128] = {};
  bool filled = false;
};

// Advances ISEED one step and returns the uniform deviate U in (0, 1).
void UNIRND(int& ISEED, double& U);

// Fills Z(1..M) with standard normal deviates, M being N made even (0 when
// N <= 0). Z must hold M doubles: a shorter Z is a fault of the caller and
// throws std::logic_error before anything is drawn.
void NORRND(NorrndTable& table, int& ISEED, std::span<double> Z, int N);

// The number of deviates NORRND writes for a request of N: N made even.
constexpr int norrndCount(int N) { return N <= 0 ? 0 : N + N % 2; }

}  // namespace kv
