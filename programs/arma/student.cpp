#include "programs/arma/student.hpp"

#include <cmath>
#include <string>

#include "frame/skeleton.hpp"

namespace kv::arma {

namespace {

const char* const NO_CONVERGENCE = "NO CONVERGENCE";
const char* const INVERSION_ERROR = "INVERSION ERROR OF DDDPG";

// The Newton search of one attempt. True when it converged.
bool runSearch(StudentWork& w, StudentEvents& ev) {
  NewtonSearch& s = w.search;
  const SeriesRows rows{w.U, w.y, w.e};
  const char* MODNAM = info(s.model).MODNAM;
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
  // Both series are printed side by side over one sample: a series 2 on
  // another start than series 1 (only when series 1 met its targets before
  // the sample first moved) is not kept.
  if (ISER == 2 && w.NINIT != w.accepted[0].NINIT) return false;

  const Model m = s.model;
  const int K = s.K;
  const char* MODNAM = info(m).MODNAM;

  // The printed series: the base point's, at its 13 printed decimals. Its
  // estimation, from the base point's estimates, gives every statistic.
  for (int t = w.NINIT; t <= w.NFINSM; ++t) w.y[t - 1] = printed(w.buffer, w.y[t - 1]);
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
  // series must give the same figures.
  const double b3 = K == 3 ? s.BASE[2] : 0, est3 = K == 3 ? B[2] : 0;
  const double T = ISER == 1 ? s.CTARGT[K + 1] : imp.forec1;
  if (!keyMatchesTable({{s.BASE[0], B[0], 8, 2},
                        {s.BASE[1], B[1], 9, 2},
                        {b3, est3, 9, 2},
                        {s.BASE[K], B[K], 9, 2},
                        {T, imp.forec1, 8, 2}})) {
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
  // Every answer must show in its field (b3 of a model with two coefficients
  // is none, and shows as asterisks on purpose).
  const SampleMoments sm = sampleMoments(w.y, w.NINIT, w.NFINSM);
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
      ev.modelRecord(MODNAM, ANSWER_TOO_WIDE);
      return false;
    }

  AcceptedSeries& a = w.accepted[ISER - 1];
  a.model = m;
  for (int i = 0; i <= K; ++i) a.BASE[i] = s.BASE[i];
  a.implied = imp;
  a.sample = sm;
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
