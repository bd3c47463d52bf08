// The random stream: one 32-bit state advanced by the multiplicative
// congruential rule (multiplier 16807, modulus 2147483647, in double precision),
// and standard normal deviates drawn through a shuffle table and Box-Muller.
#pragma once

namespace kv {

// Advances ISEED one step and returns the uniform deviate U in (0, 1).
void UNIRND(int& ISEED, double& U);

// Fills Z(1..M) with standard normal deviates, M being N made even (0 when N <= 0):
// Z must have room for M doubles. The first call of the run first fills the
// shuffle table with 128 uniforms; the table is kept for the whole run.
void NORRND(int& ISEED, double* Z, int N);

// Empties the shuffle table as at program start. Tests only.
void resetNorrndForTest();

}  // namespace kv
