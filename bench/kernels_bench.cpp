// The kernels the search runs thousands of times per student: a row rounded
// through the printed layout, a least-squares fit of a 60-row sample, the
// 4 x 4 inversion, and a batch of normal deviates.
#include <benchmark/benchmark.h>

#include <cmath>

#include "frame/kernels.hpp"
#include "frame/leastsq.hpp"
#include "frame/random.hpp"
#include "frame/records.hpp"
#include "frame/skeleton.hpp"

namespace {

void BM_RoundRow(benchmark::State& state) {
  // Built once across runs; into has room for five values, as many as the layout's 5F9.2.
  static const kv::Layout layout("(I5,2X,5F9.2)");
  kv::RecordBuffer buffer;
  const double x[4] = {1.0, 40.004, 23.005, 16.0};
  double into[5];
  for (auto _ : state) {
    kv::ROUNDROW(buffer, layout, 3, 1234.5678, x, into);
    benchmark::DoNotOptimize(into);
  }
}
BENCHMARK(BM_RoundRow);

void BM_LeastSquares60x4(benchmark::State& state) {
  // Index 0 of each t-column is unused because samples run t = 1..60, and V is viewed as a 4 x 4
  // matrix.
  double X[4][61], Y[61], V[16], W[4];
  for (int t = 1; t <= 60; ++t) {
    X[0][t] = 1;
    X[1][t] = 30 + std::fmod(t * 7.3, 20.0);
    X[2][t] = 20 + std::fmod(t * 3.1, 40.0);
    X[3][t] = 8 + std::fmod(t * 1.7, 10.0);
    // Known coefficients plus sine noise: at t = 1, X = (1, 37.3, 23.1, 9.7) and Y = 1362.35.
    Y[t] = 900 + 5 * X[1][t] + 2 * X[2][t] + 15 * X[3][t] + std::sin(t) * 100;
  }
  // The fit asks for regressor j counting from 1, so j - 1 maps it onto X's first index.
  auto x = [&](int j, int t) { return X[j - 1][t]; };
  auto y = [&](int t) { return Y[t]; };
  for (auto _ : state) {
    kv::LsFit f = kv::OLSFIT(4, 1, 60, x, y, kv::MatView{V, 4}, W);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_LeastSquares60x4);

void BM_Matinv4(benchmark::State& state) {
  const double A0[16] = {4, 1, 0.5, 0.2, 1, 3, 0.3, 0.1, 0.5, 0.3, 2, 0.4, 0.2, 0.1, 0.4, 5};
  double A[16], W[4];
  for (auto _ : state) {
    // A is refilled from A0 each iteration so every timed inversion starts from the same matrix.
    for (int i = 0; i < 16; ++i) A[i] = A0[i];
    int ierr = 0;
    kv::MATINV(A, 4, 4, W, ierr);
    benchmark::DoNotOptimize(A);
  }
}
BENCHMARK(BM_Matinv4);

void BM_NormalBatch(benchmark::State& state) {
  kv::NorrndTable table;
  // The seed is set once outside the loop and is not reset for each batch of 60 calls.
  int seed = 9122104;
  double z[2];
  for (auto _ : state) {
    for (int t = 0; t < 60; ++t) kv::NORRND(table, seed, z, 1);
    benchmark::DoNotOptimize(z);
  }
}
BENCHMARK(BM_NormalBatch);

}  // namespace
