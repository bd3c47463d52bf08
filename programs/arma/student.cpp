#include "programs/arma/student.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string>

#include "frame/skeleton.hpp"

namespace kv::arma {

namespace {

const char* const NO_CONVERGENCE = "NO CONVERGENCE";

// The tests of a calibrated attempt of series ISER on lane L. True when the
// series is accepted; L.result then holds what is printed, and L.y the
// printed series.
bool acceptance(StudentWork& w, AttemptLane& L, int ISER) {
  NewtonSearch& s = L.search;
  SearchRecords& rec = L.end.records;
  // Both series are printed side by side over one sample: a series 2 on
  // another start than series 1 (only when series 1 met its targets before
  // the sample first moved) is not kept.
  if (ISER == 2 && L.end.NINIT != w.accepted[0].NINIT) return false;

  const Model m = s.model;
  const int K = s.K;
  const char* MODNAM = info(m).MODNAM;
  const int NINIT = L.end.NINIT, NFINSM = w.NFINSM;
  double* const y = L.y.data();
  double* const e = L.e.data();

  // The printed series: the base point's, at its 13 printed decimals. Its
  // estimation, from the base point's estimates, gives every statistic.
  for (int t = NINIT; t <= NFINSM; ++t) y[t - 1] = printed(w.buffer, y[t - 1]);
  double B[MAXCOF];
  for (int i = 0; i <= K; ++i) B[i] = s.BASE[i];
  int ier = 0;
  estimatorOf(m)(y, B, K, NINIT, NFINSM, e, ier, 0, s.NMA, s.NAR, L.est);
  if (ier != 0) {
    if (const char* text = failureRecordOf(m)) rec.estimatorRecord(text);
    rec.modelRecord(MODNAM, NO_CONVERGENCE);
    return false;
  }
  const Implied imp = impliedStatistics(m, B, y, e, NFINSM);

  // The key prints BASE (and, for series 1, the forecast target): the printed
  // series must give the same figures.
  const double b3 = K == 3 ? s.BASE[2] : 0, est3 = K == 3 ? B[2] : 0;
  const double T = ISER == 1 ? s.CTARGT[K + 1] : imp.forec1;
  if (!keyMatchesTable({{s.BASE[0], B[0], 8, 2},
                        {s.BASE[1], B[1], 9, 2},
                        {b3, est3, 9, 2},
                        {s.BASE[K], B[K], 9, 2},
                        {T, imp.forec1, 8, 2}})) {
    rec.modelRecord(MODNAM, KEY_MISSED);
    return false;
  }

  if (const char* msg = identification(m, y, NINIT, NFINSM, L.tests)) {
    rec.modelRecord(MODNAM, msg);
    return false;
  }
  if (!residualsWhite(m, e, NINIT, NFINSM, L.tests)) {
    rec.modelRecord(MODNAM, STILL_CORRELATED);
    return false;
  }
  const Comparison c = compareModels(m, y, NINIT, NFINSM, B[K], imp.uncmean, L.tests);
  if (c.outcome == Comparison::CompetitorFailed) {
    if (const char* text = failureRecordOf(c.competitor)) rec.estimatorRecord(text);
    rec.modelRecord(MODNAM, COMPETITOR_FAILED);
    return false;
  }
  if (c.outcome == Comparison::BetterBic) {
    rec.modelRecord(MODNAM, BETTER_BIC);
    return false;
  }
  // Every answer must show in its field (b3 of a model with two coefficients
  // is none, and shows as asterisks on purpose).
  const SampleMoments sm = sampleMoments(y, NINIT, NFINSM);
  const struct {
    double x;
    int w;
  } shown[14] = {{s.BASE[0], 8},   {s.BASE[1], 9},   {K == 3 ? s.BASE[2] : 0, 9},
                 {s.BASE[K], 9},   {imp.uncmean, 8}, {imp.uncvar, 9},
                 {imp.uncrho1, 9}, {imp.uncrho2, 9}, {sm.smplmea, 8},
                 {sm.smplvar, 9},  {sm.smplrh1, 9},  {sm.smplrh2, 9},
                 {imp.forec1, 8},  {imp.forec2, 9}};
  for (const auto& v : shown)
    if (!std::isfinite(v.x) || formatFixed(v.x, v.w, 2).find('*') != std::string::npos) {
      rec.modelRecord(MODNAM, ANSWER_TOO_WIDE);
      return false;
    }

  AcceptedSeries& a = L.result;
  a.model = m;
  for (int i = 0; i <= K; ++i) a.BASE[i] = s.BASE[i];
  a.implied = imp;
  a.sample = sm;
  a.NINIT = NINIT;
  a.NPROVC = w.NPROVC;
  a.NPROVE = L.end.NPROVE;
  std::copy(B, B + K + 1, L.B);
  return true;
}

// The last test of an accepted attempt, made when its turn comes to be taken
// (so once per accepted series, as it costs most): no other start of its own
// model and no other model does better on the printed series.
bool bestOptimum(StudentWork& w, AttemptLane& L) {
  const Model m = L.search.model;
  const OptimumCheck oc =
      checkOptima(m, L.y.data(), L.end.NINIT, w.NFINSM, L.B, L.tests.fitted, w.optimum);
  if (oc.outcome == OptimumOutcome::Kept) return true;
  L.end.records.modelRecord(info(m).MODNAM,
                            oc.outcome == OptimumOutcome::BetterFit ? BETTER_FIT : BETTER_BIC);
  return false;
}

// Draws attempt NATT of series ISER on the current batch and starts its search
// on lane L from the sample start NINIT.
void launch(StudentWork& w, AttemptLane& L, int& ISEED, int ISER, int NATT, long studentAttempts,
            int NINIT) {
  const int NFINSM = w.NFINSM;
  AttemptEnd& a = L.end;
  a.NATT = NATT;
  a.studentAttempts = studentAttempts;
  a.NINIT = NINIT;
  a.records.clear();
  std::copy(w.U, w.U + NFINSM, L.U.begin());
  L.U[NFINSM - 1] = 0;
  const SeriesDraw d = drawSeries(ISEED, ISER);
  a.ISEEDafter = ISEED;
  setUpSearch(L.search, d, ISER, w.ISTUD, w.NINIT0);
  a.ISHIFT = L.search.ISHIFT;
  L.run = runSearch(L.search, SeriesRows{L.U.data(), L.y.data(), L.e.data()}, a.NINIT, NFINSM,
                    a.NPROVE, L.est, a.records);
  L.state = AttemptLane::Ready;
}

// Takes an ended attempt in its turn: its records go to the console, and the
// student's counts and sample start become those after it.
void take(StudentWork& w, const AttemptEnd& a, SearchRecords& ev) {
  a.records.writeTo(ev);
  w.NATT = a.NATT;
  w.studentAttempts = a.studentAttempts;
  w.NINIT = a.NINIT;
  w.NPROVE = a.NPROVE;
  w.search.ISHIFT = a.ISHIFT;
}

// One pass of every waiting estimation, side by side (a single one alone); an
// estimation that ends lets its search go on.
void estimationPass(StudentWork& w) {
  MLJob* jobs[ATTEMPT_LANES] = {};
  MLStatus st[ATTEMPT_LANES] = {};
  int n = 0, only = 0;
  for (int l = 0; l < ATTEMPT_LANES; ++l)
    if (w.lanes[l].state == AttemptLane::Estimating) {
      jobs[l] = &w.lanes[l].search.job;
      n += 1;
      only = l;
    }
  if (n == 0) return;
  if (n == 1) {
    MLSums sums;
    mlPass(*jobs[only], sums);
    st[only] = mlStep(*jobs[only], sums, w.lanes[only].est);
  } else {
    w.mlLanes.pass(jobs);
    w.mlLanes.step(jobs, st, w.lanes[0].est);
  }
  for (int l = 0; l < ATTEMPT_LANES; ++l) {
    if (!jobs[l] || st[l] == MLStatus::Running) continue;
    AttemptLane& L = w.lanes[l];
    if (n > 1) w.mlLanes.residualsOut(l, L.search.job);
    if (st[l] == MLStatus::Failed) L.search.IER = 1;
    L.state = AttemptLane::Ready;
  }
}

// Series ISER on the current batch, up to MAXATT attempts.
enum class SeriesEnd { Accepted, UsedUp, GaveUp };
SeriesEnd buildSeries(StudentWork& w, int& ISEED, int ISER, StudentEvents& ev) {
  // A search moves the sample start of the student to `settled` with its
  // first update. Attempts run side by side once it is known where the next
  // one starts: when the start has moved (or has nowhere to move), or when the
  // one attempt running has moved it.
  const int settled = w.NINIT0 + w.ISTUD % 20;
  int nextNATT = 1, nextTaken = 1;
  long launched = w.studentAttempts;
  for (AttemptLane& L : w.lanes) L.state = AttemptLane::Free;
  for (AttemptEnd& a : w.ended) a.NATT = 0;
  for (;;) {
    // An attempt after an accepted one is never taken: none is drawn then.
    int busy = 0;
    bool moved = w.NINIT == settled, acceptedOne = false;
    for (AttemptLane& L : w.lanes)
      if (L.state != AttemptLane::Free) {
        busy += 1;
        moved = moved || L.end.NINIT == settled;
        acceptedOne = acceptedOne || L.state == AttemptLane::Accepted;
      }
    for (int l = 0; l < w.lanesInUse && !acceptedOne; ++l) {
      AttemptLane& L = w.lanes[l];
      if (L.state != AttemptLane::Free) continue;
      if (nextNATT > MAXATT || launched >= MAXSTUDATT) break;
      if (busy > 0 && !moved) break;
      launched += 1;
      launch(w, L, ISEED, ISER, nextNATT, launched, busy > 0 ? settled : w.NINIT);
      nextNATT += 1;
      busy += 1;
    }
    if (busy == 0) {
      w.NATT = nextNATT;
      return nextNATT > MAXATT ? SeriesEnd::UsedUp : SeriesEnd::GaveUp;
    }

    // Run every search on to its next estimation, or to its end and tests. An
    // attempt that is not accepted leaves its lane at once.
    for (int l = 0; l < ATTEMPT_LANES; ++l) {
      AttemptLane& L = w.lanes[l];
      if (L.state != AttemptLane::Ready) continue;
      if (L.run.proceed()) {
        L.state = AttemptLane::Estimating;
        w.mlLanes.start(l, L.search.job);
      } else if (L.run.converged() && acceptance(w, L, ISER)) {
        L.state = AttemptLane::Accepted;
      } else {
        w.ended[L.end.NATT] = L.end;
        L.state = AttemptLane::Free;
      }
    }

    // Take the ended attempts in their order, up to an accepted one.
    for (;;) {
      if (nextTaken <= MAXATT && w.ended[nextTaken].NATT == nextTaken) {
        take(w, w.ended[nextTaken], ev);
        nextTaken += 1;
        continue;
      }
      AttemptLane* acc = nullptr;
      for (AttemptLane& L : w.lanes)
        if (L.state == AttemptLane::Accepted && L.end.NATT == nextTaken) acc = &L;
      if (!acc) break;
      if (!bestOptimum(w, *acc)) {
        w.ended[acc->end.NATT] = acc->end;
        acc->state = AttemptLane::Free;
        continue;
      }
      take(w, acc->end, ev);
      // The later attempts are dropped with their draws.
      ISEED = acc->end.ISEEDafter;
      for (AttemptLane& other : w.lanes) {
        if (&other != acc) other.run = SearchRun();
        other.state = AttemptLane::Free;
      }
      const int NFINSM = w.NFINSM;
      w.accepted[ISER - 1] = acc->result;
      for (int t = acc->end.NINIT; t <= NFINSM; ++t) w.YSER[ISER - 1][t - 1] = acc->y[t - 1];
      return SeriesEnd::Accepted;
    }

    estimationPass(w);
  }
}

}  // namespace

void HeldRecords::add(const char* MODNAM, const char* text) {
  // A record that found no room would be lost from the console: that is a
  // fault of this program, not of the data.
  if (count_ == static_cast<int>(std::size(held_)))
    throw std::logic_error("an attempt wrote more console records than are kept for it");
  held_[count_++] = {MODNAM, text};
}

void HeldRecords::writeTo(SearchRecords& out) const {
  for (int i = 0; i < count_; ++i) {
    if (held_[i].MODNAM) out.modelRecord(held_[i].MODNAM, held_[i].text);
    else out.estimatorRecord(held_[i].text);
  }
}

void StudentWork::allocateLanes(int NOBS) {
  for (AttemptLane& L : lanes) {
    L.U.assign(static_cast<size_t>(Uroom), 0.0);
    L.y.assign(static_cast<size_t>(NOBS), 0.0);
    L.e.assign(static_cast<size_t>(NOBS), 0.0);
    L.aux.assign(static_cast<size_t>(NOBS), 0.0);
    L.tests.aux = L.aux.data();
  }
  ended.assign(MAXATT + 1, AttemptEnd{});
  mlLanes.allocate(NOBS);
}

double printed(RecordBuffer& buffer, double x) {
  static const Layout layout("(F21.13)");
  buffer.write(layout, {x});
  double r = 0;
  buffer.read(layout, {r});
  return r;
}

StudentEnd buildStudent(StudentWork& w, int& ISEED, StudentEvents& ev) {
  // Batch cycles: each one that ends here has used up MAXATT series attempts,
  // so the budget of the student bounds them.
  for (;;) {
    for (w.NPROVC = 1;; ++w.NPROVC) {
      if (w.NPROVC > MAXPRC) {
        ev.noGoodRandomNumbers();
        return StudentEnd::Redo;
      }
      ev.normals(ISEED, std::span<double>(w.U, static_cast<size_t>(w.Uroom)), w.NFINSM);
      if (DRAWCHK(w.U, w.NINIT, w.NFINSM)) break;
    }
    SeriesEnd r = buildSeries(w, ISEED, 1, ev);
    if (r == SeriesEnd::Accepted) r = buildSeries(w, ISEED, 2, ev);
    if (r == SeriesEnd::Accepted) return StudentEnd::Accepted;
    if (r == SeriesEnd::GaveUp) return StudentEnd::GaveUp;
  }
}

}  // namespace kv::arma
