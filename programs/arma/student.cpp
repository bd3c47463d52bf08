#include "programs/arma/student.hpp"

#include <cmath>
#include <cstring>

namespace kv::arma {

namespace {

const char* const NO_CONVERGENCE = "NO CONVERGENCE";
const char* const INVERSION_ERROR = "INVERSION ERROR OF DDDPG";
const char* const KEY_MISSED = "Estimates of the printed series miss the key. Reject also this";

// The digits a value shows under an F field of the solution block.
struct Field {
  const Layout& layout;
  RecordBuffer buf;
  explicit Field(const Layout& l) : layout(l) {}
  bool same(double a, double b) {
    buf.write(layout, {a});
    char ta[32];
    std::memcpy(ta, buf.text().data(), sizeof ta);
    buf.write(layout, {b});
    return std::memcmp(ta, buf.text().data(), sizeof ta) == 0;
  }
};

Field& f82() {
  static const Layout layout("(F8.2)");
  static Field f(layout);
  return f;
}
Field& f92() {
  static const Layout layout("(F9.2)");
  static Field f(layout);
  return f;
}

// The Newton search of one attempt. True when it converged.
bool runSearch(StudentWork& w, StudentEvents& ev) {
  NewtonSearch& s = w.search;
  const SeriesRows rows{w.U, w.y, w.e};
  const char* MODNAM = spec(s.model).MODNAM;
  w.NPROVE = 0;
  for (;;) {
    w.NPROVE = w.NPROVE + 1;
    if (w.NPROVE > MAXPRV) break;
    const SearchStep r = iterate(s, rows, w.NINIT, w.NFINSM, w.est);
    w.iterationsRun += 1;
    if (r == SearchStep::Converged) return true;
    if (r == SearchStep::NotYet) continue;
    if (r == SearchStep::EstimatorFailed) ev.estimatorRecord(failureRecordOf(s.model));
    if (r == SearchStep::InversionFailed) ev.modelRecord(MODNAM, INVERSION_ERROR);
    break;
  }
  ev.modelRecord(MODNAM, NO_CONVERGENCE);
  return false;
}

// One attempt of series ISER on the current batch. True when accepted.
bool attempt(StudentWork& w, int& ISEED, int ISER, StudentEvents& ev) {
  w.attemptsRun += 1;
  w.U[w.NFINSM - 1] = 0;
  const SeriesDraw d = drawSeries(ISEED, ISER);
  NewtonSearch& s = w.search;
  setUpSearch(s, d, ISER, w.ISTUD, w.NINIT0);
  if (!runSearch(w, ev)) return false;

  const Model m = s.model;
  const int K = s.K;
  const char* MODNAM = spec(m).MODNAM;

  // The printed series: the base point's, at its 13 printed decimals. Its
  // estimation, from the base point's estimates, gives every statistic.
  for (int t = w.NINIT; t <= w.NFINSM; ++t) w.y[t - 1] = printed(w.y[t - 1]);
  double B[MAXCOF];
  for (int i = 0; i <= K; ++i) B[i] = s.BASE[i];
  int ier = 0;
  estimatorOf(m)(w.y, B, K, w.NINIT, w.NFINSM, w.e, ier, 0, s.NMA, s.NAR, w.est);
  if (ier != 0) {
    ev.estimatorRecord(failureRecordOf(m));
    ev.modelRecord(MODNAM, NO_CONVERGENCE);
    return false;
  }
  const Implied imp = impliedStatistics(m, B, w.y, w.e, w.NFINSM);

  // The key prints BASE (and, for series 1, the forecast target): the printed
  // series must give the same digits.
  bool key = f82().same(s.BASE[0], B[0]) && f92().same(s.BASE[K], B[K]);
  for (int i = 1; i < K; ++i) key = key && f92().same(s.BASE[i], B[i]);
  if (ISER == 1) key = key && f82().same(s.CTARGT[K + 1], imp.forec1);
  if (!key) {
    ev.modelRecord(MODNAM, KEY_MISSED);
    return false;
  }

  if (const char* msg = identification(m, w.y, w.NINIT, w.NFINSM, w.tests)) {
    ev.modelRecord(MODNAM, msg);
    return false;
  }
  if (!residualsWhite(m, w.e, w.NINIT, w.NFINSM, w.tests)) {
    ev.modelRecord(MODNAM, STILL_CORRELATED);
    return false;
  }
  const Comparison c = compareModels(m, w.y, w.NINIT, w.NFINSM, B[K], imp.uncmean, w.tests);
  if (c.outcome == Comparison::CompetitorFailed) {
    if (const char* rec = failureRecordOf(c.competitor)) ev.estimatorRecord(rec);
    ev.modelRecord(MODNAM, COMPETITOR_FAILED);
    return false;
  }
  if (c.outcome == Comparison::BetterBic) {
    ev.modelRecord(MODNAM, BETTER_BIC);
    return false;
  }
  // Both series are printed side by side over one sample: a series 2 on
  // another start than series 1 (only when series 1 met its targets before
  // the sample moved) is not kept.
  if (ISER == 2 && w.NINIT != w.accepted[0].NINIT) return false;

  AcceptedSeries& a = w.accepted[ISER - 1];
  a.model = m;
  for (int i = 0; i <= K; ++i) a.BASE[i] = s.BASE[i];
  a.implied = imp;
  a.sample = sampleMoments(w.y, w.NINIT, w.NFINSM);
  a.NINIT = w.NINIT;
  a.NPROVC = w.NPROVC;
  a.NPROVE = w.NPROVE;
  for (int t = w.NINIT; t <= w.NFINSM; ++t) w.YSER[ISER - 1][t - 1] = w.y[t - 1];
  return true;
}

// Series ISER on the current batch, up to MAXATT attempts.
enum class SeriesEnd { Accepted, UsedUp, GaveUp };
SeriesEnd buildSeries(StudentWork& w, int& ISEED, int ISER, StudentEvents& ev) {
  for (w.NATT = 1; w.NATT <= MAXATT; ++w.NATT) {
    if (w.studentAttempts >= MAXSTUDATT) return SeriesEnd::GaveUp;
    w.studentAttempts += 1;
    if (attempt(w, ISEED, ISER, ev)) return SeriesEnd::Accepted;
  }
  return SeriesEnd::UsedUp;
}

}  // namespace

double printed(double x) {
  static const Layout layout("(F21.13)");
  static RecordBuffer buf;
  buf.write(layout, {x});
  double r = 0;
  buf.read(layout, {r});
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
      ev.normals(ISEED, w.U, w.NFINSM);
      w.batchesDrawn += 1;
      if (DRAWCHK(w.U, w.NINIT, w.NFINSM)) break;
    }
    SeriesEnd r = buildSeries(w, ISEED, 1, ev);
    if (r == SeriesEnd::Accepted) r = buildSeries(w, ISEED, 2, ev);
    if (r == SeriesEnd::Accepted) return StudentEnd::Accepted;
    if (r == SeriesEnd::GaveUp) return StudentEnd::GaveUp;
  }
}

}  // namespace kv::arma
