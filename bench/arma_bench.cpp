// The estimation passes of KORVELAN-ARMA, where its time goes: one pass of a
// conditional-ML estimation over a 200-period sample alone, the passes of eight
// estimations side by side in vector lanes, and the steps after them.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "programs/arma/estimators.hpp"

namespace {

using namespace kv::arma;

// Sample length of every job: each series and residual row holds this many periods.
constexpr int n = 200;

struct EightJobs {
  EightJobs() : y(ML_LANES, std::vector<double>(n)), res(ML_LANES, std::vector<double>(n)) {
    std::mt19937 gen(20101);
    std::normal_distribution<double> normal;
    // Eight model kinds, indexed by l % 8, so any lane count stays inside the list.
    const Model models[] = {Model::MA2, Model::MA2, Model::ARMA11, Model::MA2,
                            Model::MA2, Model::MA1, Model::MA2, Model::ARMA11};
    // The lanes are sized for n periods before any job is started in them.
    ml.allocate(n);
    for (int l = 0; l < ML_LANES; ++l) {
      // Series scatter around -300 with spread 20, and each job starts from B = (-300, 0.5, 0.3,
      // 0).
      for (double& x : y[l]) x = -300 + 20 * normal(gen);
      B[l][0] = -300;
      B[l][1] = 0.5;
      B[l][2] = 0.3;
      B[l][3] = 0;
      jobs[l] = mlJob(models[l % 8], y[l].data(), B[l], 3, n, res[l].data());
      ptr[l] = &jobs[l];
      ml.start(l, jobs[l]);
    }
  }
  std::vector<std::vector<double>> y, res;
  double B[ML_LANES][4];
  MLJob jobs[ML_LANES];
  MLJob* ptr[ML_LANES];
  MLLanes ml;
};

void BM_ArmaPassAlone(benchmark::State& state) {
  EightJobs e;
  MLSums sums;
  for (auto _ : state) {
    // Only lane 0's job is passed each iteration, so the items counted equal the iterations.
    mlPass(e.jobs[0], sums);
    benchmark::DoNotOptimize(sums);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArmaPassAlone);

void BM_ArmaPassEightSideBySide(benchmark::State& state) {
  EightJobs e;
  for (auto _ : state) {
    e.ml.pass(e.ptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * ML_LANES);
  state.SetLabel("vectors of " + std::to_string(e.ml.width()));
}
BENCHMARK(BM_ArmaPassEightSideBySide);

void BM_ArmaStepEightSideBySide(benchmark::State& state) {
  EightJobs e;
  MLStatus st[ML_LANES];
  EstWork w;
  // One untimed pass first leaves the jobs in the state that a step follows.
  e.ml.pass(e.ptr);
  for (auto _ : state) {
    // iter goes back to 0, so each timed step starts from the same count rather than from the one
    // the previous step left.
    for (int l = 0; l < ML_LANES; ++l) e.jobs[l].iter = 0;
    e.ml.step(e.ptr, st, w);
    benchmark::DoNotOptimize(st);
  }
  state.SetItemsProcessed(state.iterations() * ML_LANES);
}
BENCHMARK(BM_ArmaStepEightSideBySide);

}  // namespace
