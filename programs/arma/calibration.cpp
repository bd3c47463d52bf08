#include "programs/arma/calibration.hpp"

#include <cmath>
#include <coroutine>
#include <cstddef>
#include <exception>
#include <new>

#include "frame/kernels.hpp"

namespace kv::arma {

namespace {

constexpr double PERTURB = 0.001;     // relative perturbation of an unknown
constexpr double SMALLSTEP = 1e-6;    // below this the perturbation is PERTURB itself

const char* const NO_CONVERGENCE = "NO CONVERGENCE";
const char* const INVERSION_ERROR = "INVERSION ERROR OF DDDPG";

// The frames of the search routines: a few live at a time, and a frame that
// ends goes back to a free list, so that attempts after the first allocate
// nothing.
struct FreeFrame {
  FreeFrame* next;
};
constexpr std::size_t FRAMESIZE = 1024;
FreeFrame* freeFrames = nullptr;

// The models estimated by conditional ML, a pass at a time; least squares on
// lags is made at once.
bool needsML(Model m) { return estimatorOf(m) != AROLS; }

// The generation at CGEN: U(NFINSM) := CGEN(K+2), then the series.
SearchStep generate(NewtonSearch& s, const SeriesRows& rows, int NINIT, int NFINSM) {
  const int K = s.K;
  rows.U[NFINSM - 1] = s.CGEN[K + 1];
  generatorOf(s.model)(rows.y, s.CGEN, K, NINIT, NFINSM, rows.U, s.IER, s.Y0, s.NMA, s.NAR);
  return s.IER != 0 ? SearchStep::GeneratorRejected : SearchStep::NotYet;
}

// After the estimation: the implied statistics, Y0 := the implied mean and
// CEST(K+2) := the one-step forecast.
SearchStep finishEvaluation(NewtonSearch& s, const SeriesRows& rows, int NFINSM) {
  if (s.IER != 0) return SearchStep::EstimatorFailed;
  const int K = s.K;
  s.implied = impliedStatistics(s.model, s.CEST, rows.y, rows.e, NFINSM);
  s.Y0 = s.implied.uncmean;
  s.CEST[K + 1] = s.implied.forec1;
  return SearchStep::NotYet;
}

// The damped Newton step after the derivatives, then NINIT := NINIT0 + ISHIFT.
SearchStep update(NewtonSearch& s, int& NINIT, EstWork& w) {
  const int N = s.NUNK;
  auto J = [&s](int i, int j) -> double& { return s.DDDPG[(i - 1) + (j - 1) * MAXCOF]; };
  int ierr = 0;
  MATINV(s.DDDPG, MAXCOF, N, w.W, ierr);
  if (ierr != 0) return SearchStep::InversionFailed;

  for (int i = 1; i <= N; ++i) {
    double delta = 0;
    for (int j = 1; j <= N; ++j) delta = delta + J(i, j) * (s.CTARGT[j - 1] - s.BASE[j - 1]);
    s.CUR[i - 1] = s.CUR[i - 1] + s.factor * delta;
    // A value that is not a number is beyond any bound.
    if (!(std::fabs(s.CUR[i - 1]) <= GENBIG)) return SearchStep::IterateTooLarge;
  }
  NINIT = s.NINIT0 + s.ISHIFT;
  return SearchStep::NotYet;
}

}  // namespace

struct SearchRun::promise_type {
  bool converged = false;
  SearchRun get_return_object() {
    return SearchRun(std::coroutine_handle<promise_type>::from_promise(*this).address());
  }
  std::suspend_always initial_suspend() noexcept { return {}; }
  std::suspend_always final_suspend() noexcept { return {}; }
  std::suspend_always yield_value(bool) noexcept { return {}; }
  void return_value(bool c) noexcept { converged = c; }
  void unhandled_exception() { throw; }

  static void* operator new(std::size_t n) {
    if (n > FRAMESIZE) return ::operator new(n);
    if (FreeFrame* f = freeFrames) {
      freeFrames = f->next;
      return f;
    }
    return ::operator new(FRAMESIZE);
  }
  static void operator delete(void* p, std::size_t n) noexcept {
    if (n > FRAMESIZE) {
      ::operator delete(p);
      return;
    }
    FreeFrame* f = static_cast<FreeFrame*>(p);
    f->next = freeFrames;
    freeFrames = f;
  }
};

namespace {
using Handle = std::coroutine_handle<SearchRun::promise_type>;
Handle handleOf(void* h) { return Handle::from_address(h); }
}  // namespace

SearchRun& SearchRun::operator=(SearchRun&& o) noexcept {
  if (this != &o) {
    if (h_) handleOf(h_).destroy();
    h_ = o.h_;
    o.h_ = nullptr;
  }
  return *this;
}

SearchRun::~SearchRun() {
  if (h_) handleOf(h_).destroy();
}

bool SearchRun::proceed() {
  Handle h = handleOf(h_);
  h.resume();
  return !h.done();
}

bool SearchRun::converged() const { return handleOf(h_).promise().converged; }

// One iteration: the base point at CUR, the convergence test, the Jacobian by
// forward differences (one unknown at a time, each evaluation starting its
// estimation from the previous one's estimates) and the damped Newton step.
SearchRun runSearch(NewtonSearch& s, SeriesRows rows, int& NINIT, int NFINSM, int& NPROVE,
                    EstWork& w, SearchRecords& rec) {
  const char* MODNAM = info(s.model).MODNAM;
  const int N = s.NUNK;
  auto J = [&s](int i, int j) -> double& { return s.DDDPG[(i - 1) + (j - 1) * MAXCOF]; };
  NPROVE = 0;
  for (;;) {
    NPROVE = NPROVE + 1;
    if (NPROVE > MAXPRV) break;
    for (int i = 1; i <= N; ++i) s.CGEN[i - 1] = s.CUR[i - 1];
    for (int j = 1; j <= N; ++j)
      for (int i = 1; i <= N; ++i) J(i, j) = 0;

    // Evaluation 0 is the base point, evaluation j perturbs unknown j.
    SearchStep r = SearchStep::NotYet;
    for (int j = 0; j <= N; ++j) {
      double h = 0;
      if (j > 0) {
        h = PERTURB * s.CUR[j - 1];
        if (std::fabs(h) <= SMALLSTEP) h = PERTURB;
        s.CGEN[j - 1] = s.CUR[j - 1] + h;
      }
      r = generate(s, rows, NINIT, NFINSM);
      if (r != SearchStep::NotYet) break;
      if (needsML(s.model)) {
        s.job = mlJob(s.model, rows.y, s.CEST, NINIT, NFINSM, rows.e);
        co_yield true;
      } else {
        estimatorOf(s.model)(rows.y, s.CEST, s.K, NINIT, NFINSM, rows.e, s.IER, s.Y0, s.NMA,
                             s.NAR, w);
      }
      r = finishEvaluation(s, rows, NFINSM);
      if (r != SearchStep::NotYet) break;
      if (j == 0) {
        for (int i = 1; i <= N; ++i) s.BASE[i - 1] = s.CEST[i - 1];
        double D = 0;
        for (int i = 1; i <= N; ++i) D = D + std::fabs(s.BASE[i - 1] - s.CTARGT[i - 1]);
        if (D < s.tolerance) {
          r = SearchStep::Converged;
          break;
        }
      } else {
        for (int i = 1; i <= N; ++i) J(i, j) = (s.CEST[i - 1] - s.BASE[i - 1]) / h;
        s.CGEN[j - 1] = s.CUR[j - 1];
      }
    }
    if (r == SearchStep::NotYet) r = update(s, NINIT, w);
    if (r == SearchStep::Converged) co_return true;
    if (r == SearchStep::NotYet) continue;
    if (r == SearchStep::EstimatorFailed)
      if (const char* text = failureRecordOf(s.model)) rec.estimatorRecord(text);
    if (r == SearchStep::InversionFailed) rec.modelRecord(MODNAM, INVERSION_ERROR);
    break;
  }
  rec.modelRecord(MODNAM, NO_CONVERGENCE);
  co_return false;
}

}  // namespace kv::arma
