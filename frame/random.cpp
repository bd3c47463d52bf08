#include "frame/random.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace kv {

void UNIRND(int& ISEED, double& U) {
  // 16807 * ISEED is below 2^53 for every valid state, so the product and its
  // remainder (which keeps the sign of the product) are exact in double
  // precision, and equal to the integer remainder below. For a valid
  // (positive) state the remainder modulo the prime 2^31 - 1 is found by
  // folding the high bits onto the low ones; the state goes on as an integer.
  // Both keep the draws of a whole batch from waiting on slow divisions.
  const long long x = 16807LL * ISEED;
  long long r;
  if (x >= 0) {
    r = (x & 2147483647LL) + (x >> 31);
    if (r >= 2147483647LL) r -= 2147483647LL;
  } else {
    r = x % 2147483647LL;
  }
  ISEED = static_cast<int>(r);
  U = static_cast<double>(r) / 2147483647.0;
}

void NORRND(NorrndTable& table, int& ISEED, std::span<double> Z, int N) {
  const int M = norrndCount(N);
  if (Z.size() < static_cast<size_t>(M))
    throw std::logic_error("NORRND: " + std::to_string(M) + " deviates asked into room for " +
                           std::to_string(Z.size()));
  double* TAB = table.TAB;
  if (!table.filled) {
    for (int j = 1; j <= 128; ++j) UNIRND(ISEED, TAB[j - 1]);
    table.filled = true;
  }

  // All M shuffled uniforms first: the slot comes from the state that gave V.
  for (int i = 1; i <= M; ++i) {
    double V;
    UNIRND(ISEED, V);
    // Valid states are positive; the extra 128 only keeps a bad (negative)
    // state inside the table.
    int J = (ISEED % 128 + 128) % 128 + 1;
    Z[i - 1] = TAB[J - 1];
    TAB[J - 1] = V;
  }

  // Box-Muller on each pair. The constant is the one this system has always
  // used, a rounded 2 pi, not 2 pi itself.
  for (int k = 1; k <= M - 1; k += 2) {
    double R = std::sqrt(-2.0 * std::log(Z[k - 1]));
    double A = 6.283185308 * Z[k];
    Z[k - 1] = R * std::sin(A);
    Z[k] = R * std::cos(A);
  }
}

}  // namespace kv
