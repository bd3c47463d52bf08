#include "programs/arma/estimators.hpp"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "frame/kernels.hpp"

namespace kv::arma {

namespace {

constexpr double DAMP = 0.4;
constexpr double STEPTOL = 1e-12;
constexpr double DIVERGED = 1e20;

// Inverts the leading n x n block of A (leading dimension MAXCOF) in place.
bool invert(double* A, int n, double* W) {
  int ierr = 0;
  MATINV(A, MAXCOF, n, W, ierr);
  return ierr == 0;
}

// One pass of the Gauss-Newton iteration shared by MAML (P = 0) and ARMAML,
// for the orders the exam estimates: MA(1), MA(2) and ARMA(1,1). The sample
// starts P periods late. Per period: the residual e(t) with the innovations
// before the sample at zero, its derivatives d(i) (the direct part, then the
// recursive part through the MA coefficients), and the sums g(i) += e d(i) and
// A(i,j) += d(i) d(j). A(i,j) and A(j,i) add the same products in the same
// order, so one triangle is summed and mirrored. The sizes are fixed at compile
// time so that the sums and lags stay in registers.
// (Pairing the scalar sums into vectors makes the compiler store and reload
// them across the period's dependency chain: it is kept from doing so.)
#if defined(__GNUC__) && !defined(__clang__)
#define KV_SCALAR_PASS __attribute__((optimize("no-tree-vectorize", "no-tree-slp-vectorize")))
#else
#define KV_SCALAR_PASS
#endif
template <int K, int Q, int P>
KV_SCALAR_PASS void passOf(const MLJob& job, MLSums& out) {
  const double* Y = job.Y;
  double* RES = job.RES;
  double b[K + 1], g[K] = {}, AA[K][K] = {}, E[Q + 1] = {}, D[Q + 1][K] = {}, ssr = 0;
  for (int i = 1; i <= K; ++i) b[i] = job.B[i - 1];
  for (int t = job.NINIT + P; t <= job.NFINSM; ++t) {
    double e = Y[t - 1] - b[1];
    for (int k = 1; k <= Q; ++k) e = e - b[1 + k] * E[k];
    for (int k = 1; k <= P; ++k) e = e - b[1 + Q + k] * Y[t - 1 - k];
    RES[t - 1] = e;
    ssr = ssr + e * e;
    double d[K];
    d[0] = -1;
    for (int k = 1; k <= Q; ++k) d[k] = -E[k];
    for (int k = 1; k <= P; ++k) d[Q + k] = -Y[t - 1 - k];
    for (int i = 0; i < K; ++i)
      for (int k = 1; k <= Q; ++k) d[i] = d[i] - b[1 + k] * D[k][i];
    for (int i = 0; i < K; ++i) {
      g[i] = g[i] + e * d[i];
      for (int j = i; j < K; ++j) AA[i][j] = AA[i][j] + d[i] * d[j];
    }
    for (int k = Q; k >= 2; --k) E[k] = E[k - 1];
    E[1] = e;
    for (int i = 0; i < K; ++i) {
      for (int k = Q; k >= 2; --k) D[k][i] = D[k - 1][i];
      D[1][i] = d[i];
    }
  }
  for (int i = 0; i < K; ++i) {
    out.g[i] = g[i];
    for (int j = 0; j < K; ++j) out.A[i][j] = j >= i ? AA[i][j] : AA[j][i];
  }
  out.ssr = ssr;
}

// The passes of several jobs side by side, one job per element of a vector of
// ML_LANES doubles: every element makes the operations of its own job's pass in the
// same order, so its residuals and sums are those of passOf to the last bit.
// One form serves the three models: the third term of the residual is
// b3 x(t) with x(t) = e(t-2) (MA(2)), y(t-1) (ARMA(1,1)) or +0 (MA(1), with
// b3 = +0), and the second recursive term of the derivatives is c3 D(i, lag 2)
// with c3 = b3 and the lag kept for MA(2) only, +0 otherwise; subtracting
// +0 * +0 leaves every value as it was. A job whose sample starts later
// sees e and d held at +0 (its state before the sample) until it starts.
// The vectors pass only between this file's own functions, so the note that
// their calling convention depends on the instruction set does not concern any
// caller. (It is silenced for the whole file: the compiler gives it for the
// lambdas at the end of the file, outside any narrower scope.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#if defined(__GNUC__)
#define KV_INLINE __attribute__((always_inline))
#else
#define KV_INLINE
#endif

// Vectors of W doubles and their masks.
template <int W>
struct LaneTypes;
template <>
struct LaneTypes<2> {
  typedef double Lanes __attribute__((vector_size(16)));
  typedef long long Mask __attribute__((vector_size(16)));
};
template <>
struct LaneTypes<4> {
  typedef double Lanes __attribute__((vector_size(32)));
  typedef long long Mask __attribute__((vector_size(32)));
};
template <>
struct LaneTypes<8> {
  typedef double Lanes __attribute__((vector_size(64)));
  typedef long long Mask __attribute__((vector_size(64)));
};

// The pass of the W lanes from lane `at` on, over the series and residuals
// stored by period, then lane (ML_LANES lanes a period).
template <int W>
[[gnu::always_inline]] inline void passGroup(const MLJob* const* all, int at, const double* yRows,
                                             double* resRows, LaneSums& out) {
  using Lanes = typename LaneTypes<W>::Lanes;
  using LaneMask = typename LaneTypes<W>::Mask;
  // (The helpers are always inlined: a vector handed to a function made for
  // another instruction set would not arrive, and unoptimised builds call
  // lambdas as functions of their own.)
  auto keep = [](Lanes x, LaneMask m) KV_INLINE {
    return reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(x) & m);
  };
  const MLJob* const* jobs = all + at;
  int first[W];
  Lanes b1 = {}, b2 = {}, b3 = {}, c3 = {};
  LaneMask ma2 = {}, arma = {};
  int from = 0, late = 0, NFINSM = 0;
  for (int l = 0; l < W; ++l) {
    first[l] = 0;
    if (!jobs[l]) continue;  // an empty lane: coefficients of zero, sums unread
    const MLJob& j = *jobs[l];
    first[l] = j.NINIT + j.P;
    b1[l] = j.B[0];
    b2[l] = j.B[1];
    b3[l] = j.K == 3 ? j.B[2] : 0.0;
    c3[l] = j.Q == 2 ? j.B[2] : 0.0;
    ma2[l] = j.Q == 2 ? -1 : 0;
    arma[l] = j.P == 1 ? -1 : 0;
    if (from == 0 || first[l] < from) from = first[l];
    if (first[l] > late) late = first[l];
    NFINSM = j.NFINSM;
  }
  if (from == 0) return;
  for (int l = 0; l < W; ++l)
    if (!jobs[l]) first[l] = from;
  Lanes minusOne;
  for (int l = 0; l < W; ++l) minusOne[l] = -1;
  Lanes E1 = {}, E2 = {}, D10 = {}, D11 = {}, D12 = {}, D20 = {}, D21 = {}, D22 = {};
  Lanes g0 = {}, g1 = {}, g2 = {}, a00 = {}, a01 = {}, a02 = {}, a11 = {}, a12 = {}, a22 = {};
  auto row = [at](const double* rows, int t) KV_INLINE {
    Lanes v;
    std::memcpy(&v, rows + static_cast<std::ptrdiff_t>(t - 1) * ML_LANES + at, sizeof v);
    return v;
  };
  Lanes yPrev = from >= 2 ? row(yRows, from - 1) : Lanes{};

  auto period = [&](int t, bool masked) KV_INLINE {
    const Lanes y = row(yRows, t);
    // E2 is +0 but in MA(2) jobs: the bits of one of the two, or +0.
    const Lanes x = reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(keep(yPrev, arma)) |
                                            reinterpret_cast<LaneMask>(E2));
    Lanes e = y - b1;
    e = e - b2 * E1;
    e = e - b3 * x;
    Lanes d0 = minusOne, d1 = -E1, d2 = -x;
    d0 = d0 - b2 * D10;
    d0 = d0 - c3 * D20;
    d1 = d1 - b2 * D11;
    d1 = d1 - c3 * D21;
    d2 = d2 - b2 * D12;
    d2 = d2 - c3 * D22;
    if (masked) {
      LaneMask started = {};
      for (int l = 0; l < W; ++l) started[l] = t >= first[l] ? -1 : 0;
      e = keep(e, started);
      d0 = keep(d0, started);
      d1 = keep(d1, started);
      d2 = keep(d2, started);
    }
    std::memcpy(resRows + static_cast<std::ptrdiff_t>(t - 1) * ML_LANES + at, &e, sizeof e);
    g0 = g0 + e * d0;
    a00 = a00 + d0 * d0;
    a01 = a01 + d0 * d1;
    a02 = a02 + d0 * d2;
    g1 = g1 + e * d1;
    a11 = a11 + d1 * d1;
    a12 = a12 + d1 * d2;
    g2 = g2 + e * d2;
    a22 = a22 + d2 * d2;
    E2 = keep(E1, ma2);
    E1 = e;
    D20 = keep(D10, ma2);
    D21 = keep(D11, ma2);
    D22 = keep(D12, ma2);
    D10 = d0;
    D11 = d1;
    D12 = d2;
    yPrev = y;
  };
  int t = from;
  for (; t < late; ++t) period(t, true);
  for (; t <= NFINSM; ++t) period(t, false);

  auto put = [at](double* entry, Lanes v) KV_INLINE { std::memcpy(entry + at, &v, sizeof v); };
  put(out.g[0], g0);
  put(out.g[1], g1);
  put(out.g[2], g2);
  put(out.A[0], a00);
  put(out.A[1], a01);
  put(out.A[2], a02);
  put(out.A[3], a11);
  put(out.A[4], a12);
  put(out.A[5], a22);
}

// The step S = A^-1 g of an iteration of order K (2 or 3); false when A
// cannot be inverted.
bool stepOf(const MLSums& sums, int K, EstWork& w, double* S) {
  auto A = [&w](int i, int j) -> double& { return w.A[(i - 1) + (j - 1) * MAXCOF]; };
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) A(i, j) = sums.A[i - 1][j - 1];
  if (!invert(w.A, K, w.W)) return false;
  for (int i = 1; i <= K; ++i) {
    double s = 0;
    for (int j = 1; j <= K; ++j) s = s + A(i, j) * sums.g[j - 1];
    S[i - 1] = s;
  }
  return true;
}

// The update B := B - 0.4 S and the tests after it. MAML fails when the
// constant reaches 1e20 and ARMAML, first, when the AR coefficient B(3) leaves
// (-1, 1); a value that is not a number fails too. Converged when every step
// component is below 1e-12 (MAML may take 1400 iterations, ARMAML 400).
//
// On convergence the caller sets the variance (setVariance) from the residuals
// of the pass: those of the iterate before this last update, which differs
// from the estimates by less than 0.4e-12.
MLStatus applyStep(MLJob& job, const double* S) {
  const int K = job.K;
  const bool ar = job.P > 0;
  double* B = job.B;
  for (int i = 1; i <= K; ++i) B[i - 1] = B[i - 1] - DAMP * S[i - 1];

  if (ar && !(1 > std::fabs(B[2]))) return MLStatus::Failed;
  if (!(std::fabs(B[0]) < DIVERGED)) return MLStatus::Failed;
  for (int i = 2; i <= K; ++i)
    if (!std::isfinite(B[i - 1])) return MLStatus::Failed;

  bool converged = true;
  for (int i = 1; i <= K; ++i)
    if (!(std::fabs(S[i - 1]) < STEPTOL)) converged = false;
  if (converged) return MLStatus::Converged;
  return job.iter < (ar ? 400 : 1400) ? MLStatus::Running : MLStatus::Failed;
}

// B(K+1) := the sum of squared residuals over the periods used, divided by
// their number.
void setVariance(MLJob& job, double ssr) {
  job.B[job.K] = ssr / (job.NFINSM - job.NINIT + 1 - job.P);
}

// The steps of the lanes whose jobs have three coefficients, W lanes from lane
// `at` on, in vectors: the inversion of the frame's MATINV (row scales, the
// pivot of the largest scaled magnitude with ties to the lowest row, row
// exchanges, elimination, column exchanges undone backwards) made lane by lane
// with the same operations, the exchanges by selection. ok[l] false: A of
// lane l cannot be inverted.
template <int W>
[[gnu::always_inline]] inline void stepGroup(const MLJob* const* all, int at, const LaneSums& sums,
                                             double (*allS)[3], bool* allOk) {
  using Lanes = typename LaneTypes<W>::Lanes;
  using LaneMask = typename LaneTypes<W>::Mask;
  const MLJob* const* jobs = all + at;
  constexpr int N = 3;
  // Lanes of other jobs, or of none, make the same operations on whatever
  // their sums hold; their results are not read.
  auto get = [at](const double* entry) KV_INLINE {
    Lanes v;
    std::memcpy(&v, entry + at, sizeof v);
    return v;
  };
  Lanes a[N][N], g[N];
  for (int i = 0; i < N; ++i) g[i] = get(sums.g[i]);
  static constexpr int entry[N][N] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) a[i][j] = get(sums.A[entry[i][j]]);
  auto abs = [](Lanes x) KV_INLINE {
    LaneMask bits = reinterpret_cast<LaneMask>(x);
    bits &= ~(LaneMask{} + (1LL << 63));
    return reinterpret_cast<Lanes>(bits);
  };
  LaneMask failed = {};
  Lanes scale[N];
  LaneMask pivotRow[N];
  for (int i = 0; i < N; ++i) {
    Lanes big = abs(a[i][0]);
    for (int j = 1; j < N; ++j) {
      const Lanes v = abs(a[i][j]);
      big = v > big ? v : big;
    }
    scale[i] = big;
  }
  for (int k = 0; k < N; ++k) {
    LaneMask L = {};
    Lanes best = {};
    for (int i = k; i < N; ++i) {
      failed |= scale[i] == 0.0;
      const Lanes v = abs(a[i][k]) / scale[i];
      if (i == k) {
        best = v;
        L = LaneMask{} + k;
      } else {
        const LaneMask up = v > best;
        best = up ? v : best;
        L = up ? LaneMask{} + i : L;
      }
    }
    for (int m = k + 1; m < N; ++m) {
      const LaneMask swap = L == m;
      scale[m] = swap ? scale[k] : scale[m];
      for (int j = 0; j < N; ++j) {
        const Lanes t = a[k][j];
        a[k][j] = swap ? a[m][j] : a[k][j];
        a[m][j] = swap ? t : a[m][j];
      }
    }
    pivotRow[k] = L;
    failed |= a[k][k] == 0.0;
    const Lanes r = 1.0 / a[k][k];
    for (int i = 0; i < N; ++i) {
      if (i == k) continue;
      const Lanes f = -(r * a[i][k]);
      for (int j = 0; j < N; ++j) a[i][j] = f * a[k][j] + a[i][j];
      a[i][k] = f;
    }
    for (int j = 0; j < N; ++j) a[k][j] = r * a[k][j];
    a[k][k] = r;
  }
  for (int k = N - 2; k >= 0; --k)
    for (int m = k + 1; m < N; ++m) {
      const LaneMask swap = pivotRow[k] == m;
      for (int i = 0; i < N; ++i) {
        const Lanes t = a[i][k];
        a[i][k] = swap ? a[i][m] : a[i][k];
        a[i][m] = swap ? t : a[i][m];
      }
    }
  Lanes S[N];
  for (int i = 0; i < N; ++i) {
    Lanes s = {};
    for (int j = 0; j < N; ++j) s = s + a[i][j] * g[j];
    S[i] = s;
  }
  for (int l = 0; l < W; ++l) {
    if (!jobs[l] || jobs[l]->K != N) continue;
    allOk[at + l] = !failed[l];
    for (int i = 0; i < N; ++i) allS[at + l][i] = S[i][l];
  }
}

// The pass of all lanes in the widest vectors the processor has: one group of
// eight lanes, two of four or four of two; a group without a job is skipped.
// Every width makes the same operations on every lane.
using PassLanes = void (*)(const MLJob* const*, const double*, double*, LaneSums&);

template <int W>
[[gnu::always_inline]] inline void passGroups(const MLJob* const* jobs, const double* yRows,
                                              double* resRows, LaneSums& out) {
  for (int at = 0; at < ML_LANES; at += W) {
    bool any = false;
    for (int l = at; l < at + W; ++l) any = any || jobs[l];
    if (any) passGroup<W>(jobs, at, yRows, resRows, out);
  }
}

void passBy2(const MLJob* const* jobs, const double* yRows, double* resRows, LaneSums& out) {
  passGroups<2>(jobs, yRows, resRows, out);
}

// The steps of the lanes with three coefficients, in groups of W.
using StepLanes = void (*)(const MLJob* const*, const LaneSums&, double (*)[3], bool*);

template <int W>
[[gnu::always_inline]] inline void stepGroups(const MLJob* const* jobs, const LaneSums& sums,
                                              double (*S)[3], bool* ok) {
  for (int at = 0; at < ML_LANES; at += W) {
    bool any = false;
    for (int l = at; l < at + W; ++l) any = any || (jobs[l] && jobs[l]->K == 3);
    if (any) stepGroup<W>(jobs, at, sums, S, ok);
  }
}

void stepBy2(const MLJob* const* jobs, const LaneSums& sums, double (*S)[3], bool* ok) {
  stepGroups<2>(jobs, sums, S, ok);
}

#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("avx2"))) void passBy4(const MLJob* const* jobs, const double* yRows,
                                             double* resRows, LaneSums& out) {
  passGroups<4>(jobs, yRows, resRows, out);
}
__attribute__((target("avx512f"))) void passBy8(const MLJob* const* jobs, const double* yRows,
                                                double* resRows, LaneSums& out) {
  passGroups<8>(jobs, yRows, resRows, out);
}
__attribute__((target("avx2"))) void stepBy4(const MLJob* const* jobs, const LaneSums& sums,
                                             double (*S)[3], bool* ok) {
  stepGroups<4>(jobs, sums, S, ok);
}
__attribute__((target("avx512f"))) void stepBy8(const MLJob* const* jobs, const LaneSums& sums,
                                                double (*S)[3], bool* ok) {
  stepGroups<8>(jobs, sums, S, ok);
}
bool processorHas(int W) {
  __builtin_cpu_init();
  if (W == 8) return __builtin_cpu_supports("avx512f");
  if (W == 4) return __builtin_cpu_supports("avx2");
  return W == 2;
}
#else
bool processorHas(int W) { return W == 2; }
#endif

PassLanes passOfWidth(int W) {
#if defined(__GNUC__) && defined(__x86_64__)
  if (W == 8) return passBy8;
  if (W == 4) return passBy4;
#endif
  return passBy2;
}

StepLanes stepsOfWidth(int W) {
#if defined(__GNUC__) && defined(__x86_64__)
  if (W == 8) return stepBy8;
  if (W == 4) return stepBy4;
#endif
  return stepBy2;
}

}  // namespace

MLJob mlJob(Model m, const double* Y, double* B, int NINIT, int NFINSM, double* RES) {
  const ModelInfo& mi = info(m);
  MLJob j;
  j.Y = Y;
  j.B = B;
  j.RES = RES;
  j.NINIT = NINIT;
  j.NFINSM = NFINSM;
  j.K = mi.K;
  j.Q = mi.NMA;
  j.P = mi.NAR;
  return j;
}

void mlPass(const MLJob& job, MLSums& sums) {
  if (job.Q == 1 && job.P == 0) passOf<2, 1, 0>(job, sums);
  else if (job.Q == 2) passOf<3, 2, 0>(job, sums);
  else passOf<3, 1, 1>(job, sums);
}

MLLanes::MLLanes() {
  for (int W : {8, 4, 2})
    if (processorHas(W)) {
      width_ = W;
      break;
    }
}

bool MLLanes::useWidth(int W) {
  if ((W != 2 && W != 4 && W != 8) || !processorHas(W)) return false;
  width_ = W;
  return true;
}

void MLLanes::allocate(int NOBS) {
  y_.assign(static_cast<size_t>(NOBS) * ML_LANES, 0.0);
  res_.assign(static_cast<size_t>(NOBS) * ML_LANES, 0.0);
}

void MLLanes::start(int l, const MLJob& job) {
  for (int t = job.NINIT; t <= job.NFINSM; ++t)
    y_[static_cast<size_t>(t - 1) * ML_LANES + l] = job.Y[t - 1];
}

void MLLanes::pass(const MLJob* const* jobs) {
  passOfWidth(width_)(jobs, y_.data(), res_.data(), sums_);
}

MLSums MLLanes::sums(int l) const {
  static constexpr int entry[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
  MLSums s = {};
  for (int i = 0; i < 3; ++i) {
    s.g[i] = sums_.g[i][l];
    for (int j = 0; j < 3; ++j) s.A[i][j] = sums_.A[entry[i][j]][l];
  }
  return s;
}

void MLLanes::setSums(int l, const MLSums& s) {
  static constexpr int entry[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
  for (int i = 0; i < 3; ++i) {
    sums_.g[i][l] = s.g[i];
    for (int j = i; j < 3; ++j) sums_.A[entry[i][j]][l] = s.A[i][j];
  }
}

void MLLanes::step(MLJob* const* jobs, MLStatus* st, EstWork& w, double (*steps)[3]) const {
  double S[ML_LANES][3];
  bool ok[ML_LANES] = {};
  stepsOfWidth(width_)(jobs, sums_, S, ok);
  for (int l = 0; l < ML_LANES; ++l) {
    if (!jobs[l]) continue;
    MLJob& job = *jobs[l];
    job.iter += 1;
    if (job.K != 3) ok[l] = stepOf(sums(l), job.K, w, S[l]);
    if (!ok[l]) {
      st[l] = MLStatus::Failed;
      continue;
    }
    if (steps)
      for (int i = 0; i < job.K; ++i) steps[l][i] = S[l][i];
    st[l] = applyStep(job, S[l]);
    if (st[l] != MLStatus::Converged) continue;
    // The sum of squared residuals, from the lane's residuals of the pass.
    double ssr = 0;
    for (int t = job.NINIT + job.P; t <= job.NFINSM; ++t) {
      const double e = res_[static_cast<size_t>(t - 1) * ML_LANES + l];
      ssr = ssr + e * e;
    }
    setVariance(job, ssr);
  }
}

void MLLanes::residualsOut(int l, const MLJob& job) const {
  for (int t = job.NINIT + job.P; t <= job.NFINSM; ++t)
    job.RES[t - 1] = res_[static_cast<size_t>(t - 1) * ML_LANES + l];
}

// The step of an iteration (stepOf, applyStep), and the variance when it ends
// the job.
MLStatus mlStep(MLJob& job, const MLSums& sums, EstWork& w) {
  job.iter += 1;
  double S[3];
  if (!stepOf(sums, job.K, w, S)) return MLStatus::Failed;
  const MLStatus st = applyStep(job, S);
  if (st == MLStatus::Converged) setVariance(job, sums.ssr);
  return st;
}

namespace {

// MAML and ARMAML: the passes and steps of one estimation until it ends.
bool conditionalML(MLJob job, EstWork& w) {
  MLSums sums;
  for (;;) {
    mlPass(job, sums);
    const MLStatus st = mlStep(job, sums, w);
    if (st != MLStatus::Running) return st == MLStatus::Converged;
  }
}

}  // namespace

namespace {

// The sums of the least squares on lags over t = from .. NFINSM: g(1) += y(t),
// g(i) += y(t) y(t-i+1), A(i,j) += y(t-i+1) y(t-j+1) for j >= i, A(1,1) += 1 and
// A(1,i) += y(t-i+1), each in increasing t, into w (A by columns, upper
// triangle). The sums are held in local storage, fixed in size when KF > 0,
// so that they stay in registers.
template <int KF>
void lagCrossProducts(const double* Y, int K, int from, int NFINSM, EstWork& w) {
  constexpr int ROOM = KF > 0 ? KF : MAXCOF;
  const int KK = KF > 0 ? KF : K;
  const ByPeriod<const double> y{Y};
  double g[ROOM] = {}, A[ROOM][ROOM] = {};
  for (int t = from; t <= NFINSM; ++t) {
    g[0] = g[0] + y(t);
    for (int i = 2; i <= KK; ++i) {
      g[i - 1] = g[i - 1] + y(t) * y(t - i + 1);
      for (int j = i; j <= KK; ++j) A[i - 1][j - 1] = A[i - 1][j - 1] + y(t - i + 1) * y(t - j + 1);
    }
    A[0][0] = A[0][0] + 1;
    for (int i = 2; i <= KK; ++i) A[0][i - 1] = A[0][i - 1] + y(t - i + 1);
  }
  for (int i = 1; i <= KK; ++i) {
    w.g[i - 1] = g[i - 1];
    for (int j = i; j <= KK; ++j) w.A[(i - 1) + (j - 1) * MAXCOF] = A[i - 1][j - 1];
  }
}

}  // namespace

void AROLS(const double* Y, double* B, int K, int NINIT, int NFINSM, double* RES, int& IER,
           double, int, int NAR, EstWork& w) {
  if (IER != 0) return;
  const ByPeriod<const double> y{Y};
  const ByPeriod<double> res{RES};
  auto g = [&w](int i) -> double& { return w.g[i - 1]; };
  auto A = [&w](int i, int j) -> double& { return w.A[(i - 1) + (j - 1) * MAXCOF]; };
  const int p = NAR;

  if (K == 2) lagCrossProducts<2>(Y, K, NINIT + p, NFINSM, w);
  else if (K == 3) lagCrossProducts<3>(Y, K, NINIT + p, NFINSM, w);
  else lagCrossProducts<0>(Y, K, NINIT + p, NFINSM, w);
  for (int i = 2; i <= K; ++i)
    for (int j = 1; j < i; ++j) A(i, j) = A(j, i);

  if (!invert(w.A, K, w.W)) {
    IER = 1;
    return;
  }
  for (int i = 1; i <= K; ++i) {
    double s = 0;
    for (int j = 1; j <= K; ++j) s = s + A(i, j) * g(j);
    B[i - 1] = s;
  }

  double b[MAXCOF];
  for (int i = 1; i <= K; ++i) b[i - 1] = B[i - 1];
  double ssr = 0;
  for (int t = NINIT + p; t <= NFINSM; ++t) {
    double e = y(t) - b[0];
    for (int i = 2; i <= K; ++i) e = e - b[i - 1] * y(t - i + 1);
    res(t) = e;
    ssr = ssr + e * e;
  }
  B[K] = ssr / (NFINSM - NINIT + 1 - p);
}

void MAML(const double* Y, double* B, int K, int NINIT, int NFINSM, double* RES, int& IER,
          double, int NMA, int, EstWork& w) {
  if (IER != 0) return;
  bool ok = false;
  if (K == 2 && NMA == 1) ok = conditionalML(mlJob(Model::MA1, Y, B, NINIT, NFINSM, RES), w);
  if (K == 3 && NMA == 2) ok = conditionalML(mlJob(Model::MA2, Y, B, NINIT, NFINSM, RES), w);
  if (!ok) IER = 1;
}

void ARMAML(const double* Y, double* B, int K, int NINIT, int NFINSM, double* RES, int& IER,
            double, int NMA, int NAR, EstWork& w) {
  if (IER != 0) return;
  bool ok = false;
  if (K == 3 && NMA == 1 && NAR == 1)
    ok = conditionalML(mlJob(Model::ARMA11, Y, B, NINIT, NFINSM, RES), w);
  if (!ok) IER = 1;
}

Estimator estimatorOf(Model m) {
  switch (m) {
    case Model::MA1:
    case Model::MA2: return MAML;
    case Model::AR1:
    case Model::AR2: return AROLS;
    case Model::ARMA11: return ARMAML;
  }
  return AROLS;
}

const char* failureRecordOf(Model m) {
  switch (m) {
    case Model::MA1:
    case Model::MA2: return MA_NO_CONVERGENCE;
    case Model::ARMA11: return ARMA_NO_CONVERGENCE;
    default: return nullptr;
  }
}

}  // namespace kv::arma
