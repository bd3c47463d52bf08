// Unit tests of the numerical core of KORVELAN-ARMA: generators, estimators,
// statistics and tests, the batch test, the draws and the Newton search.
// Expected values come from long-double computations of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frame/kernels.hpp"
#include "frame/random.hpp"
#include "programs/arma/calibration.hpp"
#include "programs/arma/draws.hpp"
#include "programs/arma/estimators.hpp"
#include "programs/arma/generators.hpp"
#include "programs/arma/optimum.hpp"
#include "programs/arma/statistics.hpp"
#include "programs/arma/student.hpp"

namespace kv::arma {
namespace {

using Row = std::vector<double>;  // a series by period column: element t at [t - 1]

// Standard normal shocks from a fresh shuffle table.
Row shocks(int n, int seed) {
  NorrndTable table;
  Row u(n + 1);
  int s = seed;
  NORRND(table, s, u, n);
  return u;
}

Row generated(Model m, std::initializer_list<double> par, int n, int seed, double Y0 = 0) {
  const Row u = shocks(n, seed);
  Row y(n, 0.0);
  int ier = 0;
  const ModelInfo& sp = info(m);
  generatorOf(m)(y.data(), std::data(par), sp.K, 1, n, u.data(), ier, Y0, sp.NMA, sp.NAR);
  EXPECT_EQ(ier, 0);
  return y;
}

// ---------------------------------------------------------------- generators

TEST(ArmaGenerators, RecursionsAndPreSampleValues) {
  const double U[4] = {0.5, -1.0, 2.0, 0.25};
  double Y[4] = {};
  int ier = 9;
  // MA(2), s2 = 4: e = 1, -2, 4, 0.5 with e(0) = e(-1) = 0.
  const double ma2[4] = {10, 0.5, 0.25, 4};
  GENMA2(Y, ma2, 3, 1, 4, U, ier, 123, 2, 0);
  EXPECT_EQ(ier, 0);
  EXPECT_DOUBLE_EQ(Y[0], 11);
  EXPECT_DOUBLE_EQ(Y[1], 10 - 2 + 0.5);
  EXPECT_DOUBLE_EQ(Y[2], 10 + 4 - 1 + 0.25);
  EXPECT_DOUBLE_EQ(Y[3], 10 + 0.5 + 2 - 0.5);
  // ARMA(1,1): b2 the MA coefficient, b3 the AR one; y(0) = Y0, e(0) = 0.
  const double arma[4] = {5, 0.5, 0.8, 1};
  GENARMA(Y, arma, 3, 1, 2, U, ier, 25, 1, 1);
  EXPECT_EQ(ier, 0);
  EXPECT_DOUBLE_EQ(Y[0], 0.8 * 25 + 5 + 0.5);
  EXPECT_DOUBLE_EQ(Y[1], 0.8 * Y[0] + 5 + 0.5 * 0.5 - 1.0);
  // AR(1) from its mean with a zero first shock starts exactly at the mean.
  const double ar1[3] = {-100, 0.5, 400};
  const double Z[2] = {0, 1};
  GENAR1(Y, ar1, 2, 1, 2, Z, ier, -200, 0, 1);
  EXPECT_EQ(Y[0], -200);
  EXPECT_EQ(Y[1], -200 + 20);
}

TEST(ArmaGenerators, Rejections) {
  const double U[3] = {1, 1, 1};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Generator gen;
    double par[4];
    int ier;
  } cases[] = {
      {GENMA1, {0, 1, 1}, 1},         {GENMA1, {0, -1, 1}, 1},      {GENMA1, {0, 0.9999, 1}, 0},
      {GENMA1, {0, nan, 1}, 1},       {GENMA1, {0, 0.5, -1}, 1},    {GENMA1, {0, 0.5, nan}, 1},
      {GENMA2, {0, 0.5, 0.5, 1}, 1},  {GENMA2, {0, 0.6, 0.3, 1}, 0}, {GENAR2, {0, 0.5, -1.2, 0}, 0},
      {GENARMA, {0, 0.5, 1, 1}, 1},   {GENARMA, {0, 1, 0.5, 1}, 1}, {GENAR1, {0, 0.5, 0}, 0},
  };
  for (const Case& c : cases) {
    double Y[3] = {7, 7, 7};
    int ier = -1;
    c.gen(Y, c.par, 3, 1, 3, U, ier, 0, 0, 0);
    EXPECT_EQ(ier, c.ier) << c.par[1] << " " << c.par[2];
    if (c.ier == 1) {
      EXPECT_EQ(Y[0], 7) << "a rejected parameter writes nothing";
    }
  }
}

TEST(ArmaGenerators, ValuesBeyondGenbigStopTheSeries) {
  const double U[3] = {0, 0, 0};
  double Y[3] = {7, 7, 7};
  int ier = 0;
  const double exact[3] = {100000.0, 0.5, 1};
  GENMA1(Y, exact, 2, 1, 3, U, ier, 0, 1, 0);
  EXPECT_EQ(ier, 0);
  const double beyond[3] = {100000.0001, 0.5, 1};
  GENMA1(Y, beyond, 2, 1, 3, U, ier, 0, 1, 0);
  EXPECT_EQ(ier, 1);
  EXPECT_EQ(Y[0], 100000.0001) << "the offending value is stored";
  EXPECT_EQ(Y[1], 100000.0) << "later periods are not written";
  // An empty sample is complete.
  GENAR1(Y, beyond, 2, 3, 2, U, ier, 0, 0, 1);
  EXPECT_EQ(ier, 0);
}

// ---------------------------------------------------------------- estimators

// The conditional sum of squares of an MA(q) or ARMA(1,1) model, in long double.
long double css(const Row& y, int first, int last, const std::vector<long double>& b, int q, int p) {
  long double s = 0, e1 = 0, e2 = 0;
  for (int t = first + p; t <= last; ++t) {
    long double e = y[t - 1] - b[0];
    if (q >= 1) e -= b[1] * e1;
    if (q >= 2) e -= b[2] * e2;
    if (p >= 1) e -= b[1 + q] * y[t - 2];
    e2 = e1;
    e1 = e;
    s += e * e;
  }
  return s;
}

TEST(ArmaEstimators, ConditionalMLFindsTheLeastSumOfSquares) {
  struct Case {
    Model m;
    std::initializer_list<double> par;
    double Y0;
  } cases[] = {{Model::MA1, {-300, 0.8, 400}, 0},
               {Model::MA2, {200, 0.4, 0.4, 900}, 0},
               {Model::ARMA11, {-200, 0.7, 0.5, 100}, -400}};
  const int n = 150;
  for (const Case& c : cases) {
    const ModelInfo& sp = info(c.m);
    const Row y = generated(c.m, c.par, n, 4242, c.Y0);
    double B[4];
    std::copy(c.par.begin(), c.par.end(), B);
    Row res(n, 0.0);
    EstWork w;
    int ier = 0;
    estimatorOf(c.m)(y.data(), B, sp.K, 1, n, res.data(), ier, 0, sp.NMA, sp.NAR, w);
    ASSERT_EQ(ier, 0) << sp.MODNAM;
    std::vector<long double> b(B, B + sp.K);
    const long double s0 = css(y, 1, n, b, sp.NMA, sp.NAR);
    for (int i = 0; i < sp.K; ++i)
      for (long double h : {-1e-5L, 1e-5L}) {
        std::vector<long double> bh = b;
        bh[i] += h;
        EXPECT_GT(css(y, 1, n, bh, sp.NMA, sp.NAR), s0) << sp.MODNAM << " coefficient " << i + 1;
      }
    // s2 divides by n (MA) or n - p (ARMA), no correction for the coefficients.
    const int used = n - sp.NAR;
    EXPECT_NEAR(B[sp.K], static_cast<double>(s0 / used), 1e-9 * B[sp.K]) << sp.MODNAM;
  }
}

// Estimations made side by side, a pass of each at once, give what each gives
// alone, to the last bit: a mix of the three models, samples that start at
// different periods, empty lanes, jobs that end at different passes and a new
// job starting in a lane another has left; in every vector width the
// processor has.
TEST(ArmaEstimators, PassesSideBySideEqualSinglePasses) {
  for (int width : {2, 4, 8}) {
    MLLanes ml;
    if (!ml.useWidth(width)) continue;
    SCOPED_TRACE("vectors of " + std::to_string(width));
    const int n = 160;
    struct Job {
      Model m;
      std::initializer_list<double> par;
      int NINIT;
      int seed;
    } jobs[] = {
        {Model::MA2, {-300, 0.6, 0.3, 400}, 5, 11},
        {Model::ARMA11, {200, 0.8, 0.5, 100}, 5, 12},
        {Model::MA1, {-100, 0.9, 900}, 5, 13},
        {Model::MA2, {500, 0.4, 0.5, 100}, 9, 14},
        {Model::ARMA11, {-400, 0.7, 0.6, 900}, 1, 15},
        {Model::MA1, {300, 0.7, 400}, 2, 16},
        {Model::MA2, {-200, 0.3, 0.6, 900}, 3, 17},
        {Model::ARMA11, {100, 0.9, 0.4, 400}, 1, 18},
        {Model::MA1, {-500, 0.8, 100}, 7, 19},
        {Model::MA2, {400, 0.5, 0.3, 400}, 1, 20},
    };
    const int count = static_cast<int>(std::size(jobs));
    auto bits = [](double x) {
      std::uint64_t u;
      std::memcpy(&u, &x, sizeof u);
      return u;
    };
    struct Run {
      Row y, res;
      std::array<double, 4> B{};
      MLJob job;
      MLStatus st = MLStatus::Running;
    };
    std::vector<Run> alone(count), lanes(count);
    for (int i = 0; i < count; ++i)
      for (std::vector<Run>* runs : {&alone, &lanes}) {
        Run& r = (*runs)[i];
        r.y = generated(jobs[i].m, jobs[i].par, n, jobs[i].seed);
        r.res.assign(n, 7.0);
        std::copy(jobs[i].par.begin(), jobs[i].par.end(), r.B.begin());
        r.B[1] += 0.05;  // start away from the generating values
        r.job = mlJob(jobs[i].m, r.y.data(), r.B.data(), jobs[i].NINIT, n, r.res.data());
      }
    EstWork w;
    // Each job alone.
    for (Run& r : alone) {
      MLSums sums;
      do {
        mlPass(r.job, sums);
        r.st = mlStep(r.job, sums, w);
      } while (r.st == MLStatus::Running);
    }
    // Side by side: lane l holds one job at a time and takes the next waiting
    // job when its own ends; lane 0 stays empty.
    ml.allocate(n);
    int inLane[ML_LANES], next = 0, maxBusy = 0;
    std::fill(inLane, inLane + ML_LANES, -1);
    for (int pass = 0; pass < 20000; ++pass) {
      MLJob* laneJobs[ML_LANES] = {};
      int busy = 0;
      for (int l = 1; l < ML_LANES; ++l) {
        if (inLane[l] < 0 && next < count && pass % 3 == l % 3) {
          inLane[l] = next++;
          ml.start(l, lanes[inLane[l]].job);
        }
        if (inLane[l] >= 0) {
          laneJobs[l] = &lanes[inLane[l]].job;
          busy += 1;
        }
      }
      if (busy == 0 && next == count) break;
      maxBusy = std::max(maxBusy, busy);
      MLStatus st[ML_LANES];
      ml.pass(laneJobs);
      ml.step(laneJobs, st, w);
      for (int l = 1; l < ML_LANES; ++l) {
        if (inLane[l] < 0) continue;
        Run& r = lanes[inLane[l]];
        r.st = st[l];
        if (r.st == MLStatus::Running) continue;
        ml.residualsOut(l, r.job);
        inLane[l] = -1;
      }
    }
    EXPECT_GT(maxBusy, 2);
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE(info(jobs[i].m).MODNAM);
      ASSERT_EQ(alone[i].st, MLStatus::Converged);
      EXPECT_EQ(lanes[i].st, alone[i].st);
      EXPECT_EQ(lanes[i].job.iter, alone[i].job.iter);
      for (int k = 0; k <= info(jobs[i].m).K; ++k)
        EXPECT_EQ(bits(lanes[i].B[k]), bits(alone[i].B[k]));
      for (int t = 0; t < n; ++t) ASSERT_EQ(bits(lanes[i].res[t]), bits(alone[i].res[t])) << t;
    }
    // MAML makes the same estimation.
    Row res(n, 7.0);
    std::array<double, 4> B{};
    std::copy(jobs[0].par.begin(), jobs[0].par.end(), B.begin());
    B[1] += 0.05;
    int ier = 0;
    MAML(alone[0].y.data(), B.data(), 3, jobs[0].NINIT, n, res.data(), ier, 0, 2, 0, w);
    ASSERT_EQ(ier, 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(bits(B[k]), bits(alone[0].B[k]));
  }
}

// The steps of lanes side by side equal mlStep on matrices that need row
// exchanges at every pivot, ties between rows, a zero row, a zero pivot, a
// matrix with two coefficients among three, and steps that end the job.
TEST(ArmaEstimators, StepsSideBySideEqualSingleSteps) {
  // Cross-product matrices are symmetric.
  const double A[][3][3] = {
      {{4, 1, 0.5}, {1, 3, 0.25}, {0.5, 0.25, 2}},
      {{0.001, 2, 1}, {2, 0.5, 7}, {1, 7, 0.2}},          // pivots in later rows
      {{2.2, 1.1, 1.3}, {1.1, 3.7, 0.5}, {1.3, 0.5, 0.9}},  // equal scaled magnitudes
      {{1, 0, 3}, {0, 0, 0}, {3, 0, 6}},                  // a zero row
      {{1, 2, 3}, {2, 4, 6}, {3, 6, 9}},                  // singular: a zero pivot
      {{-5, 1e-3, 2}, {1e-3, -7, 0.5}, {2, 0.5, 1e5}},
      {{2, 1, 0}, {1, 3, 0}, {0, 0, 0}},                  // two coefficients
  };
  const int count = static_cast<int>(std::size(A));
  auto bits = [](double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
  };
  for (int width : {2, 4, 8}) {
    MLLanes ml;
    if (!ml.useWidth(width)) continue;
    SCOPED_TRACE("vectors of " + std::to_string(width));
    for (double gscale : {1.0, 1e-14}) {  // the second converges at once
      std::array<double, 4> Balone[ML_LANES], Blanes[ML_LANES];
      MLJob alone[ML_LANES], lanes[ML_LANES];
      MLJob* laneJobs[ML_LANES] = {};
      MLSums sums[ML_LANES] = {};
      const int n = 12;
      const Row y = generated(Model::MA2, {-100, 0.5, 0.3, 400}, n, 31);
      Row resAlone(n, 0.0), resLanes(n, 0.0);
      ml.allocate(n);
      for (int l = 0; l < ML_LANES && l < count; ++l) {
        const Model m = l == count - 1 ? Model::MA1 : (l % 2 ? Model::ARMA11 : Model::MA2);
        Balone[l] = Blanes[l] = {-100.0 - l, 0.3, 0.2, 0};
        alone[l] = mlJob(m, y.data(), Balone[l].data(), 1, n, resAlone.data());
        lanes[l] = mlJob(m, y.data(), Blanes[l].data(), 1, n, resLanes.data());
        laneJobs[l] = &lanes[l];
        ml.start(l, lanes[l]);
      }
      // A pass leaves each lane's residuals (their sum of squares ends a job);
      // the sums are then replaced by the matrices of the table.
      ml.pass(laneJobs);
      for (int l = 0; l < ML_LANES && l < count; ++l) {
        mlPass(alone[l], sums[l]);
        for (int i = 0; i < 3; ++i) {
          sums[l].g[i] = gscale * std::sqrt(i + 1.0 + l);
          for (int j = 0; j < 3; ++j) sums[l].A[i][j] = A[l][i][j];
        }
        ml.setSums(l, sums[l]);
      }
      EstWork w;
      MLStatus st[ML_LANES];
      double steps[ML_LANES][3];
      ml.step(laneJobs, st, w, steps);
      int converged = 0;
      for (int l = 0; l < ML_LANES && l < count; ++l) {
        SCOPED_TRACE("matrix " + std::to_string(l));
        // The step by the frame's inversion, where the matrix has an inverse.
        const int K = alone[l].K;
        double inv[9], W[3];
        for (int i = 0; i < K; ++i)
          for (int j = 0; j < K; ++j) inv[i + j * K] = sums[l].A[i][j];
        int ierr = 0;
        MATINV(inv, K, K, W, ierr);
        if (ierr == 0)
          for (int i = 0; i < K; ++i) {
            double s = 0;
            for (int j = 0; j < K; ++j) s = s + inv[i + j * K] * sums[l].g[j];
            EXPECT_EQ(bits(steps[l][i]), bits(s)) << "step " << i + 1;
          }
        EXPECT_EQ(st[l], mlStep(alone[l], sums[l], w));
        EXPECT_EQ(lanes[l].iter, alone[l].iter);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(bits(Blanes[l][k]), bits(Balone[l][k]));
        converged += st[l] == MLStatus::Converged;
      }
      if (gscale < 1) {
        EXPECT_GE(converged, 3);
      }
    }
  }
}

TEST(ArmaEstimators, ArolsIsLeastSquaresOnLags) {
  const int n = 60, first = 5;
  const Row y = generated(Model::AR2, {100, 0.4, 0.3, 400}, n, 77, 330);
  double B[4];
  Row res(n, -7.0);
  EstWork w;
  int ier = 0;
  AROLS(y.data(), B, 3, first, n, res.data(), ier, 0, 0, 2, w);
  ASSERT_EQ(ier, 0);
  // Normal equations in long double, over t = first + 2 .. n.
  long double XX[3][3] = {}, Xy[3] = {};
  for (int t = first + 2; t <= n; ++t) {
    const long double x[3] = {1, y[t - 2], y[t - 3]};
    for (int i = 0; i < 3; ++i) {
      Xy[i] += x[i] * y[t - 1];
      for (int j = 0; j < 3; ++j) XX[i][j] += x[i] * x[j];
    }
  }
  // Gaussian elimination.
  for (int k = 0; k < 3; ++k)
    for (int i = k + 1; i < 3; ++i) {
      const long double f = XX[i][k] / XX[k][k];
      for (int j = k; j < 3; ++j) XX[i][j] -= f * XX[k][j];
      Xy[i] -= f * Xy[k];
    }
  long double b[3];
  for (int i = 2; i >= 0; --i) {
    long double s = Xy[i];
    for (int j = i + 1; j < 3; ++j) s -= XX[i][j] * b[j];
    b[i] = s / XX[i][i];
  }
  long double ssr = 0;
  for (int t = first + 2; t <= n; ++t) {
    const long double e = y[t - 1] - b[0] - b[1] * y[t - 2] - b[2] * y[t - 3];
    ssr += e * e;
    EXPECT_NEAR(res[t - 1], static_cast<double>(e), 1e-9);
  }
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(B[i], static_cast<double>(b[i]), 1e-9);
  EXPECT_NEAR(B[3], static_cast<double>(ssr / (n - first + 1 - 2)), 1e-8);
  EXPECT_EQ(res[first - 1], -7.0) << "no residual before the first period used";
  EXPECT_EQ(res[first], -7.0);
}

TEST(ArmaEstimators, FlagsAndFailures) {
  const Row y = generated(Model::MA1, {0, 0.5, 1}, 40, 5);
  Row res(40, 3.0);
  EstWork w;
  // A flag already set: nothing happens.
  for (Estimator est : {AROLS, MAML, ARMAML}) {
    double B[4] = {1, 2, 3, 4};
    int ier = 1;
    est(y.data(), B, 2, 1, 40, res.data(), ier, 0, 1, 1, w);
    EXPECT_EQ(ier, 1);
    EXPECT_EQ(B[0], 1);
    EXPECT_EQ(res[5], 3.0);
  }
  // Growth drives the AR coefficient of ARMA(1,1) past 1: a failure.
  Row growth(40);
  for (int t = 0; t < 40; ++t) growth[t] = std::pow(1.1, t);
  double B[4] = {0, 0.6, 0.6, 0};
  int ier = 0;
  ARMAML(growth.data(), B, 3, 1, 40, res.data(), ier, 0, 1, 1, w);
  EXPECT_EQ(ier, 1);
  EXPECT_EQ(failureRecordOf(Model::ARMA11), std::string(" ARMA(1,1) NO ML CONVERGENCE"));
  EXPECT_EQ(failureRecordOf(Model::MA2), std::string(" MA(1) OR MA(2) NO ML CONVERGENCE"));
  EXPECT_EQ(failureRecordOf(Model::AR1), nullptr);
  // A start that is not a number never converges.
  double Bn[3] = {std::numeric_limits<double>::quiet_NaN(), 0.5, 0};
  ier = 0;
  MAML(y.data(), Bn, 2, 1, 40, res.data(), ier, 0, 1, 0, w);
  EXPECT_EQ(ier, 1);
  // A constant series has no least-squares fit on its lag.
  const Row flat(40, 3.0);
  double Bf[3];
  ier = 0;
  AROLS(flat.data(), Bf, 2, 1, 40, res.data(), ier, 0, 0, 1, w);
  EXPECT_EQ(ier, 1);
}

// ---------------------------------------------------------------- statistics

TEST(ArmaStatistics, ImpliedMomentsAndForecasts) {
  // y(T-1), y(T) = 10, 20; e(T-1), e(T) = 1, 2.
  const double y[2] = {10, 20}, e[2] = {1, 2};
  struct Case {
    Model m;
    double B[4];
    double want[6];  // uncmean, uncvar, uncrho1, uncrho2, forec1, forec2
  } cases[] = {
      {Model::MA1, {5, 0.5, 4}, {5, 5, 0.4, 0, 6, 5}},
      {Model::MA2, {5, 0.5, 0.25, 16}, {5, 21, 0.625 * 16 / 21, 4.0 / 21, 6.25, 5.5}},
      {Model::AR1, {6, 0.5, 3}, {12, 4, 0.5, 0.25, 16, 14}},
      {Model::AR2, {2, 0.5, 0.25, 1}, {8, 0.75 / (1.25 * (0.5625 - 0.25)), 0.5 / 0.75, 0.25 + 0.25 / 0.75, 14.5, 14.25}},
      {Model::ARMA11, {3, 0.5, 0.5, 3}, {6, 1.75 * 3 / 0.75, 1.25 / 1.75, 0.5 * 1.25 / 1.75, 14, 10}},
      {Model::AR1, {6, 1, 3}, {FALLBACK, FALLBACK, FALLBACK, FALLBACK, 26, 32}},
      {Model::AR2, {2, 0.5, 0.5, 1}, {FALLBACK, FALLBACK, 1, 1, 17, 20.5}},
  };
  for (const Case& c : cases) {
    const Implied r = impliedStatistics(c.m, c.B, y, e, 2);
    const double got[6] = {r.uncmean, r.uncvar, r.uncrho1, r.uncrho2, r.forec1, r.forec2};
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(got[i], c.want[i], 1e-12) << info(c.m).MODNAM << " value " << i + 1;
    }
  }
  // AR(2) with b3 = -1 has no variance.
  const double Bm[4] = {1, 0.2, -1, 1};
  EXPECT_EQ(impliedStatistics(Model::AR2, Bm, y, e, 2).uncvar, FALLBACK);
  EXPECT_EQ(impliedStatistics(Model::AR2, Bm, y, e, 2).uncrho1, FALLBACK);
}

TEST(ArmaStatistics, CorrelationsUseTheirOwnMeanAndDivisor) {
  const double x[6] = {1, 3, 2, 5, 4, 6};
  // Lag 1 from period 2: t = 3..6, n = 4.
  long double S1 = 0, S2 = 0, S12 = 0;
  for (int t = 3; t <= 6; ++t) S1 += x[t - 1], S2 += x[t - 1] * x[t - 1], S12 += x[t - 1] * x[t - 2];
  const long double m = S1 / 4;
  EXPECT_NEAR(lagCorrelation(x, 2, 6, 1), static_cast<double>((S12 / 4 - m * m) / (S2 / 4 - m * m)), 1e-14);

  const SampleMoments s = sampleMoments(x, 1, 6);
  EXPECT_NEAR(s.smplmea, 3.5, 1e-15);
  EXPECT_NEAR(s.smplvar, 17.5 / 6, 1e-14);
  long double c1 = 0;
  for (int t = 2; t <= 6; ++t) c1 += (x[t - 1] - 3.5L) * (x[t - 2] - 3.5L);
  EXPECT_NEAR(s.smplrh1, static_cast<double>(c1 / 17.5L), 1e-14);
  const double flat[4] = {2, 2, 2, 2};
  EXPECT_EQ(sampleMoments(flat, 1, 4).smplrh1, FALLBACK);
  EXPECT_EQ(sampleMoments(flat, 1, 4).smplrh2, FALLBACK);
}

TEST(ArmaStatistics, TestsOnGeneratedSeries) {
  const int n = 400;
  Row aux(n, 0.0);
  TestWork w{aux.data(), {}, {}, {}};
  // A long AR(1) series shows its pattern; read as MA(1) it does not.
  const Row ar = generated(Model::AR1, {-100, 0.7, 100}, n, 2, -333);
  EXPECT_EQ(identification(Model::AR1, ar.data(), 1, n, w), nullptr);
  EXPECT_STREQ(identification(Model::MA1, ar.data(), 1, n, w), HIGH_ACF);
  // White noise: uncorrelated residuals, and no autocorrelation pattern.
  const Row u = shocks(n, 3);
  EXPECT_STREQ(identification(Model::AR1, u.data(), 1, n, w), LOW_ACF);
  Row trend(n);
  for (int t = 0; t < n; ++t) trend[t] = t % 7;
  EXPECT_FALSE(residualsWhite(Model::MA1, trend.data(), 1, n, w));
  // A constant series: no correlation can be computed, and none passes.
  const Row flat(n, 1.0);
  EXPECT_STREQ(identification(Model::AR1, flat.data(), 1, n, w), LOW_ACF);
  EXPECT_FALSE(residualsWhite(Model::AR1, flat.data(), 1, n, w));

  // The true model keeps its place against the others by BIC.
  double B[3] = {-100, 0.7, 0};
  Row res(n, 0.0);
  int ier = 0;
  AROLS(ar.data(), B, 2, 1, n, res.data(), ier, 0, 0, 1, w.est);
  const Comparison c = compareModels(Model::AR1, ar.data(), 1, n, B[2], B[0] / (1 - B[1]), w);
  EXPECT_EQ(c.outcome, Comparison::Kept);
  // An s2 far above the fit's loses to every competitor, the first one first.
  const Comparison worse = compareModels(Model::AR1, ar.data(), 1, n, 10 * B[2], -333, w);
  EXPECT_EQ(worse.outcome, Comparison::BetterBic);
  EXPECT_EQ(worse.competitor, Model::MA1);
  // An s2 that is not a number is never kept.
  EXPECT_NE(compareModels(Model::AR1, ar.data(), 1, n, std::nan(""), -333, w).outcome,
            Comparison::Kept);
}

// ---------------------------------------------------------------- draws

TEST(ArmaDraws, BatchTestFollowsItsBounds) {
  // Whatever the batch, DRAWCHK passes exactly when every lag meets its bound.
  NorrndTable table;
  int seed = 2024;
  int passed = 0;
  for (int b = 0; b < 3000; ++b) {
    Row u(121);
    NORRND(table, seed, u, 120);
    const int first = 1 + b % 20, last = 120;
    bool want = true;
    for (int k = 1; k <= 36 && want; ++k) {
      long double suu = 0, sul = 0;
      for (int t = first + k; t <= last; ++t) suu += u[t - 1] * u[t - 1], sul += u[t - 1] * u[t - 1 - k];
      const long double r = std::fabs(sul / suu), n = last + 1 - first - k;
      if (r > 1.69L / std::sqrt(n) || (k <= 12 && r > 0.9L / std::sqrt(n))) want = false;
    }
    passed += want;
    EXPECT_EQ(DRAWCHK(u.data(), first, last), want) << "batch " << b;
  }
  EXPECT_GT(passed, 0);
}

// Scripted uniforms for the draws.
struct Script {
  std::vector<double> u;
  size_t next = 0;
  static double take(void* ctx) {
    auto* s = static_cast<Script*>(ctx);
    return s->u.at(s->next++);
  }
};

TEST(ArmaDraws, ModelsParametersAndTargets) {
  struct Case {
    std::vector<double> u;
    int ISER;
    Model m;
    double par[4];
    double Y0, T;
  } cases[] = {
      // level, model, coefficient(s), variance
      {{0.5, 0.3, 0.1, 0.5}, 1, Model::MA2, {-300, 0.6, 0.3, 400}, -300, -320},
      {{0.1, 0.6, 0.9, 0.1}, 1, Model::AR1, {-100, 0.7, 100}, -100 / 0.3, -343},
      {{0.3, 0.9, 0.5, 0.1, 0.9}, 1, Model::ARMA11, {-200, 0.7, 0.5, 900}, -400, -430},
      // The thresholds take the lower choice.
      {{0.2, 0.05, 0.3333, 0.3}, 1, Model::MA1, {-100, 0.7, 100}, -100, -110},
      {{0.2, 0.85, 0.5, 0.6, 0.6}, 1, Model::AR2, {-100, 0.3, 0.4, 400}, -100 / (1 - 0.3 - 0.4), 0},
      {{0.2, 0.4, 0.98, 0.6}, 1, Model::MA2, {-100, 0.4, 0.5, 400}, -100, -120},
      {{0.2, 0.9, 0.5, 0.3330000042915344, 0.6}, 1, Model::ARMA11, {-100, 0.7, 0.5, 400}, -200, -220},
      {{0.2, 0.9, 0.5, 0.33300001, 0.6}, 1, Model::ARMA11, {-100, 0.8, 0.5, 400}, -200, -220},
  };
  for (const Case& c : cases) {
    Script s{c.u};
    const SeriesDraw d = drawSeries(Script::take, &s, c.ISER);
    EXPECT_EQ(s.next, c.u.size()) << "uniforms used";
    EXPECT_EQ(d.model, c.m);
    for (int i = 0; i <= info(c.m).K; ++i) EXPECT_EQ(d.PAR[i], c.par[i]) << i;
    EXPECT_DOUBLE_EQ(d.Y0, c.Y0);
    if (c.T != 0) {
      EXPECT_EQ(d.T, c.T);
    }
  }

  // Series 2 scales every parameter; its first level uses the drawn constant.
  Script ma{{0.5, 0.01, 0.5, 0.5}};
  const SeriesDraw m2 = drawSeries(Script::take, &ma, 2);
  EXPECT_EQ(m2.model, Model::MA1);
  EXPECT_NEAR(m2.PAR[0], 296.2962963, 1e-7);
  EXPECT_NEAR(m2.PAR[1], 0.7901234568, 1e-10);
  EXPECT_NEAR(m2.PAR[2], 395.0617284, 1e-7);
  EXPECT_EQ(m2.Y0, m2.PAR[0]);
  Script ar{{0.3, 0.6, 0.5, 0.5}};
  const SeriesDraw a2 = drawSeries(Script::take, &ar, 2);
  EXPECT_EQ(a2.model, Model::AR1);
  EXPECT_NEAR(a2.Y0, 490.9090909, 1e-7);
  EXPECT_NEAR(a2.PAR[0], 197.5308642, 1e-7);
}

// ---------------------------------------------------------------- the search

TEST(ArmaSearch, ConvergedSeriesGivesTheTargetsItself) {
  // An AR(1) series 1: after convergence the rows hold the series whose
  // estimates met the targets, so estimating it again gives them.
  const int n = 120, NINIT0 = 1;
  Row U = shocks(n, 1), y(n, 0.0), e(n, 0.0);
  Script draw{{0.5, 0.6, 0.5, 0.5}};  // AR(1), c0 = -300, phi = 0.6, s2 = 400
  const SeriesDraw d = drawSeries(Script::take, &draw, 1);
  NewtonSearch s;
  setUpSearch(s, d, 1, 7, NINIT0);
  U[n - 1] = 0;
  int NINIT = NINIT0;
  EstWork w;
  struct : SearchRecords {
    void estimatorRecord(const char* text) override { ADD_FAILURE() << text; }
    void modelRecord(const char*, const char* text) override { ADD_FAILURE() << text; }
  } records;
  int iterations = 0;
  SearchRun run =
      runSearch(s, SeriesRows{U.data(), y.data(), e.data()}, NINIT, n, iterations, w, records);
  EXPECT_FALSE(run.proceed()) << "least squares is made at once";
  ASSERT_TRUE(run.converged());
  EXPECT_GT(iterations, 1);
  EXPECT_EQ(NINIT, NINIT0 + 7) << "the sample moves with the first update";
  double D = 0;
  for (int i = 0; i < s.NUNK; ++i) D += std::fabs(s.BASE[i] - s.CTARGT[i]);
  EXPECT_LT(D, 1e-9);
  EXPECT_EQ(U[n - 1], s.CUR[3]) << "the last shock is the converged unknown";

  double B[3];
  Row res(n, 0.0);
  int ier = 0;
  AROLS(y.data(), B, 2, NINIT, n, res.data(), ier, 0, 0, 1, w);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(B[i], s.BASE[i]) << "estimate " << i + 1;
  EXPECT_NEAR(B[0] + B[1] * y[n - 1], d.T, 1e-9) << "the forecast meets its target";
}

TEST(ArmaSearch, PrintedValuesCarryThirteenDecimals) {
  RecordBuffer buffer;
  EXPECT_EQ(printed(buffer, 1.00000000000004), 1.0);
  EXPECT_EQ(printed(buffer, -2.00000000000006), -2.0000000000001);
  EXPECT_EQ(printed(buffer, -1000.0 / 3), -1000.0 / 3) << "no more digits than printed";
}

// ---------------------------------------------------------------- best optimum

// 60 periods of a printed series on which the conditional sum of squares of
// ARMA(1,1) has two minima inside the region: the global one near MA -0.17,
// a higher one near MA 0.82, where ARMAML ends from a start at MA 0.8.
const Row kTwoMinima = {
    -324.63, -290.83, -308.66, -291.13, -301.95, -286.37, -311.55, -284.91, -307.55, -283.56,
    -352.8,  -325.23, -289.38, -297.33, -282.1,  -364.14, -285.14, -308.55, -268.19, -273.54,
    -277.12, -263.41, -280.92, -282.07, -281.91, -335.35, -382.12, -361.28, -340.07, -312.55,
    -290.13, -345.97, -310.33, -298.62, -305.88, -341.63, -295.91, -342.78, -283.45, -266.61,
    -304.91, -283.55, -281.15, -277.93, -288.33, -305.26, -362.61, -315.45, -274.77, -293.38,
    -248.61, -342.42, -323.58, -305.43, -305.95, -263.61, -266.09, -256.27, -246.22, -269.66};

TEST(ArmaBestOptimum, AKeyAtTheHigherMinimumIsBeatenAndTheLowerOneStands) {
  const Row& y = kTwoMinima;
  const int n = static_cast<int>(y.size());
  EstWork est;
  Row res(n, 0.0);
  auto fit = [&](double th, double ph, double* B) {
    B[0] = -300 * (1 - ph), B[1] = th, B[2] = ph;
    int ier = 0;
    ARMAML(y.data(), B, 3, 1, n, res.data(), ier, 0, 1, 1, est);
    ASSERT_EQ(ier, 0);
  };
  double high[4], low[4];
  ASSERT_NO_FATAL_FAILURE(fit(0.8, 0.5, high));
  ASSERT_NO_FATAL_FAILURE(fit(-0.2, 0.5, low));
  ASSERT_NEAR(high[1], 0.824, 0.01) << "the fixture's higher minimum";
  ASSERT_NEAR(low[1], -0.166, 0.01) << "the fixture's lower minimum";
  EXPECT_LT(conditionalSsr(Model::ARMA11, y.data(), 1, n, low),
            0.95 * conditionalSsr(Model::ARMA11, y.data(), 1, n, high));

  // The other models' estimates serve only as points where runs may end.
  double fitted[5][4] = {};
  for (Model c : {Model::MA1, Model::MA2}) {
    double* b = fitted[static_cast<int>(c) - 1];
    b[0] = -300;
    int ier = 0;
    MAML(y.data(), b, info(c).K, 1, n, res.data(), ier, 0, info(c).NMA, 0, est);
    ASSERT_EQ(ier, 0);
  }
  OptimumWork w;
  const OptimumCheck beaten = checkOptima(Model::ARMA11, y.data(), 1, n, high, fitted, w);
  EXPECT_EQ(beaten.outcome, OptimumOutcome::BetterFit);
  EXPECT_EQ(beaten.model, Model::ARMA11);
  const OptimumCheck stands = checkOptima(Model::ARMA11, y.data(), 1, n, low, fitted, w);
  EXPECT_NE(stands.outcome, OptimumOutcome::BetterFit);
}

TEST(ArmaBestOptimum, TheRegionIsTheInvertibleAndStationaryOne) {
  const struct {
    Model m;
    double b[3];
    bool inside;
  } cases[] = {
      {Model::MA1, {0, 0.99, 0}, true},     {Model::MA1, {0, -1.0, 0}, false},
      {Model::MA2, {0, 1.5, 0.7}, true},    {Model::MA2, {0, 1.5, 0.4}, false},
      {Model::MA2, {0, -1.5, 0.4}, false},  {Model::MA2, {0, 0.0, 1.0}, false},
      {Model::ARMA11, {0, 0.9, -0.9}, true}, {Model::ARMA11, {0, 0.5, 1.0}, false},
      {Model::ARMA11, {0, -1.0, 0.5}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(admissible(c.m, c.b), c.inside) << info(c.m).MODNAM << " " << c.b[1] << " " << c.b[2];
}

TEST(ArmaBestOptimum, TheSumOfSquaresAndItsGradientAreTheEstimatorsOwn) {
  const Row& y = kTwoMinima;
  const int n = static_cast<int>(y.size());
  EstWork est;
  Row res(n, 0.0);
  for (Model m : {Model::MA1, Model::MA2, Model::ARMA11}) {
    SCOPED_TRACE(info(m).MODNAM);
    const ModelInfo& mi = info(m);
    double B[4] = {-300 * (mi.NAR ? 0.5 : 1), 0.3, mi.NAR ? 0.5 : 0.2, 0};
    int ier = 0;
    if (m == Model::ARMA11) ARMAML(y.data(), B, 3, 1, n, res.data(), ier, 0, 1, 1, est);
    else MAML(y.data(), B, mi.K, 1, n, res.data(), ier, 0, mi.NMA, 0, est);
    ASSERT_EQ(ier, 0);
    // The estimator's s2 is the sum of squares over its divisor.
    const double ssr = conditionalSsr(m, y.data(), 1, n, B);
    EXPECT_NEAR(ssr / (n - mi.NAR), B[mi.K], 1e-9 * B[mi.K]);
    // Central differences of the sum of squares give its gradient.
    double g[3];
    const double at[3] = {B[0] + 1, B[1] - 0.05, B[2] + 0.05};
    conditionalSsr(m, y.data(), 1, n, at, g);
    for (int i = 0; i < mi.K; ++i) {
      double up[3] = {at[0], at[1], at[2]}, down[3] = {at[0], at[1], at[2]};
      const double h = 1e-5 * std::max(1.0, std::fabs(at[i]));
      up[i] += h;
      down[i] -= h;
      const double fd = (conditionalSsr(m, y.data(), 1, n, up) - conditionalSsr(m, y.data(), 1, n, down)) / (2 * h);
      EXPECT_NEAR(g[i], fd, 1e-5 * std::max(1.0, std::fabs(fd))) << "coefficient " << i + 1;
    }
  }
}

}  // namespace
}  // namespace kv::arma
