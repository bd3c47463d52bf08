#include "programs/arma/calibration.hpp"

#include <cmath>

#include "frame/kernels.hpp"

namespace kv::arma {

namespace {

constexpr double PERTURB = 0.001;     // relative perturbation of an unknown
constexpr double SMALLSTEP = 1e-6;    // below this the perturbation is PERTURB itself

}  // namespace

SearchStep evaluate(NewtonSearch& s, const SeriesRows& rows, int NINIT, int NFINSM, EstWork& w) {
  const int K = s.K;
  rows.U[NFINSM - 1] = s.CGEN[K + 1];
  generatorOf(s.model)(rows.y, s.CGEN, K, NINIT, NFINSM, rows.U, s.IER, s.Y0, s.NMA, s.NAR);
  if (s.IER != 0) return SearchStep::GeneratorRejected;
  estimatorOf(s.model)(rows.y, s.CEST, K, NINIT, NFINSM, rows.e, s.IER, s.Y0, s.NMA, s.NAR, w);
  if (s.IER != 0) return SearchStep::EstimatorFailed;
  s.implied = impliedStatistics(s.model, s.CEST, rows.y, rows.e, NFINSM);
  s.Y0 = s.implied.uncmean;
  s.CEST[K + 1] = s.implied.forec1;
  return SearchStep::NotYet;
}

SearchStep iterate(NewtonSearch& s, const SeriesRows& rows, int& NINIT, int NFINSM, EstWork& w) {
  const int N = s.NUNK;
  auto J = [&s](int i, int j) -> double& { return s.DDDPG[(i - 1) + (j - 1) * MAXCOF]; };
  for (int i = 1; i <= N; ++i) s.CGEN[i - 1] = s.CUR[i - 1];
  for (int j = 1; j <= N; ++j)
    for (int i = 1; i <= N; ++i) J(i, j) = 0;

  // The base point.
  SearchStep r = evaluate(s, rows, NINIT, NFINSM, w);
  if (r != SearchStep::NotYet) return r;
  for (int i = 1; i <= N; ++i) s.BASE[i - 1] = s.CEST[i - 1];
  double D = 0;
  for (int i = 1; i <= N; ++i) D = D + std::fabs(s.BASE[i - 1] - s.CTARGT[i - 1]);
  if (D < s.tolerance) return SearchStep::Converged;

  // Forward differences, one unknown at a time.
  for (int j = 1; j <= N; ++j) {
    double h = PERTURB * s.CUR[j - 1];
    if (std::fabs(h) <= SMALLSTEP) h = PERTURB;
    s.CGEN[j - 1] = s.CUR[j - 1] + h;
    r = evaluate(s, rows, NINIT, NFINSM, w);
    if (r != SearchStep::NotYet) return r;
    for (int i = 1; i <= N; ++i) J(i, j) = (s.CEST[i - 1] - s.BASE[i - 1]) / h;
    s.CGEN[j - 1] = s.CUR[j - 1];
  }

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

}  // namespace kv::arma
