#include "programs/panel/generation.hpp"

#include <cmath>

#include "frame/kernels.hpp"
#include "frame/random.hpp"
#include "frame/solvers.hpp"

namespace kv::panel {

Targets targetsFor(int K) {
  Targets t;
  auto setB = [&t](double b1, double b2, double b3, double b4) {
    t.b[0] = b1, t.b[1] = b2, t.b[2] = b3, t.b[3] = b4;
  };
  // Later rules overwrite what earlier ones set.
  if (K % 2 == 0)
    setB(2, 1, 1, 9);
  else
    setB(1, 3, 1, 8);
  if (K % 3 == 0) {
    setB(3, 3, 1, 5);
    t.VARUT = 81;
    t.VARET = 36;
    t.tieToFunds = true;
  } else {
    t.VARUT = 64;
    t.VARET = 81;
  }
  if (K % 5 == 0) {
    t.b[0] = 3;
    t.VARUT = 49;
  }
  if (K % 7 == 0) t.VARET = 64;
  return t;
}

void PanelState::size(int NOBS) {
  XC.resize(KREG, NOBS);
  XSUMU.resize(KREG, IULAST);
  EPS.resize(2, NOBS);
  UEFF.resize(IULAST + 1);
  VML.resize(NPAR, NPAR);
  fe.size(NU);
  work.size(NOBS, NU);
}

void extendPanel(ExamArgs& a, const Matrix& XC) {
  for (int i = 1; i <= a.NEXO; ++i) {
    const int f = a.IX1(i) - a.NFIRST + 1, l = a.IX2(i) - a.NFIRST + 1;
    int k = 1;
    for (int t = 1; t <= a.NOBS; ++t) {
      a.XOBS(i, t) = XC(i, k);
      k = k + 1;
      if (k < f || k > l) k = 1;
    }
  }
  for (int i = 1; i <= a.NEND; ++i) {
    const int f = a.IY1(i) - a.NFIRST + 1, l = a.IY2(i) - a.NFIRST + 1;
    const int n = l - f + 1;
    const int r = (f - 1) % n;
    int k = r == 0 ? f : l + 1 - r;
    for (int t = 1; t <= a.NOBS; ++t) {
      a.YOBS(i, t) = a.YSUM(i, k);
      k = k + 1;
      if (k > l) k = f;
    }
  }
}

void unitSums(const ExamArgs& a, PanelState& s) {
  for (int iu = s.IUFIRST; iu <= s.IULAST; ++iu)
    for (int j = 1; j <= KREG; ++j) {
      double sum = 0;
      for (int m = 1; m <= TPER; ++m) sum = sum + a.XOBS(j, TPER * (iu - 1) + m);
      s.XSUMU(j, iu) = sum;
    }
  double sum = 0, sumsq = 0;
  for (int iu = s.IUFIRST; iu <= s.IULAST; ++iu) sum = sum + s.XSUMU(3, iu);
  for (int iu = s.IUFIRST; iu <= s.IULAST; ++iu) sumsq = sumsq + s.XSUMU(3, iu) * s.XSUMU(3, iu);
  s.m3 = sum / s.NU;
  s.s3 = std::sqrt(sumsq / s.NU - s.m3 * s.m3);
}

void drawDeviates(int& ISEED, PanelState& s) {
  for (int t = s.NINIT0; t <= s.NFINSM0; ++t) NORRND(ISEED, s.EPS.col(t), 1);
  NORRND(ISEED, s.UEFF.data(), s.IULAST);
}

int prepareEffects(PanelState& s) {
  double XXs[KREG * KREG] = {}, XU[KREG] = {};
  MatView XX{XXs, KREG};
  for (int iu = s.IUFIRST; iu <= s.IULAST; ++iu)
    for (int j = 1; j <= KREG; ++j) {
      for (int k = 1; k <= KREG; ++k) XX(j, k) = XX(j, k) + s.XSUMU(j, iu) * s.XSUMU(k, iu);
      XU[j - 1] = XU[j - 1] + s.XSUMU(j, iu) * s.UEFF(iu);
    }
  int ierr = 0;
  MATINV(XXs, KREG, KREG, s.W, ierr);
  if (ierr != 0) return ierr;
  double g[KREG];
  for (int j = 1; j <= KREG; ++j) {
    double gj = 0;
    for (int k = 1; k <= KREG; ++k) gj = gj + XX(j, k) * XU[k - 1];
    g[j - 1] = gj;
  }
  for (int iu = s.IUFIRST; iu <= s.IULAST; ++iu) {
    double fit = 0;
    for (int j = 1; j <= KREG; ++j) fit = fit + g[j - 1] * s.XSUMU(j, iu);
    s.UEFF(iu) = s.UEFF(iu) - fit;
  }
  double sum = 0, sumsq = 0;
  for (int iu = s.IUFIRST; iu <= s.IULAST; ++iu) sum = sum + s.UEFF(iu);
  for (int iu = s.IUFIRST; iu <= s.IULAST; ++iu) sumsq = sumsq + s.UEFF(iu) * s.UEFF(iu);
  const double mU = sum / s.NU;
  const double sU = std::sqrt(sumsq / s.NU - mU * mU);
  for (int iu = s.IUFIRST; iu <= s.IULAST; ++iu) s.UEFF(iu) = (s.UEFF(iu) - mU) / sU;
  return 0;
}

void setTargets(ExamArgs& a, PanelState& s, int K) {
  s.tg = targetsFor(K);
  if (s.tg.tieToFunds)
    for (int iu = s.IUFIRST; iu <= s.IULAST; ++iu)
      s.UEFF(iu) = std::sqrt(2.0) * (0.5 * s.UEFF(iu) + 0.5 * (s.XSUMU(3, iu) - s.m3) / s.s3);
  for (int j = 1; j <= KREG; ++j) a.COEF(j) = s.tg.b[j - 1];
  s.SQSU = std::sqrt(s.tg.VARUT);
  s.SQSE = std::sqrt(s.tg.VARET);
}

Sample sampleOf(const ExamArgs& a, int NINIT, int NFINSM) {
  return Sample{a.YSTOC.data(), a.XOBS.data(), NINIT, NFINSM};
}

PassResult calibrationPass(ExamArgs& a, PanelState& s) {
  PassResult r;
  for (int j = 1; j <= KREG; ++j) s.CEST[j - 1] = a.COEF(j);
  VCOPY(a.COEF.data(), a.NCOEF, a.COEF2.data());

  // PRODUCT from the targets, the unit effect of the column's position in the
  // current sample and the column's own deviate.
  for (int t = a.NINIT; t <= a.NFINSM; ++t) {
    const int k = (t - a.NINIT) / TPER + 1;
    a.USTOC(1) = s.SQSE * s.EPS(1, t) + s.SQSU * s.UEFF(k);
    int ierr = 0;
    VSGAUS<VsgausFlag::ZeroAfter>(LINMOD<KREG>, a.YOBS.data(), a.YSTOC.data(), a.NEND, a.NOBS,
                                  a.XOBS.data(), a.NEXO, a.USTOC.data(), a.NSTOC, t,
                                  a.YSTOC.col(t), a.YPREV.data(), ierr, a.COEF2.data(), 0.0,
                                  a.NCOEF);
  }
  // Floors in every column: at least 5 in a firm's first year, never negative.
  for (int t = 1; t <= a.NOBS; ++t) {
    double& y = a.YSTOC(1, t);
    if (y < 5 && t % TPER == 1)
      y = 5;
    else if (y < 0)
      y = 0;
  }

  s.VARU = s.tg.VARUT;
  s.VARE = s.tg.VARET;
  const int passNINIT = a.NINIT;
  s.gls = GLSITER(sampleOf(a, a.NINIT, a.NFINSM), s.CEST, s.VARU, s.VARE, CALTOL, s.work);
  r.glsConverged = s.gls.converged || s.gls.IERR != 0;
  if (s.gls.IERR != 0) {
    r.outcome = PassOutcome::Failed;
    r.why = PassFailure::GlsInversion;
    r.code = s.gls.IERR;
    return r;
  }
  if (s.VARU <= 0) s.VARU = 0;
  if (s.VARE <= 0) s.VARE = 0;
  bool finite = std::isfinite(s.VARU) && std::isfinite(s.VARE);
  for (double b : s.CEST) finite = finite && std::isfinite(b);
  if (!finite) {
    r.outcome = PassOutcome::Failed;
    r.why = PassFailure::NotFinite;
    return r;
  }
  if (s.VARE == 0) {  // every within-firm deviation is zero: nothing to rescale
    r.outcome = PassOutcome::Failed;
    r.why = PassFailure::ZeroVariance;
    return r;
  }

  const double sdU = std::sqrt(s.VARU), sdE = std::sqrt(s.VARE);
  for (int t = a.NINIT; t <= a.NFINSM; ++t) {
    const int k = (t - a.NINIT) / TPER + 1;
    s.EPS(1, t) = (s.work.E[t - 1] - sdU * s.UEFF(k)) / sdE;
  }
  a.NINIT = s.NINIT0 + s.ISHIFT;

  // The estimates judged are this pass's; they count only when its sample is
  // the one the exam prints (a first pass on the unshifted sample never does
  // when the student's sample is shifted).
  bool met = passNINIT == a.NINIT;
  for (int j = 1; j <= KREG; ++j) met = met && std::abs(s.CEST[j - 1] - a.COEF(j)) <= CALTOL;
  met = met && std::abs(s.VARE - s.tg.VARET) <= CALTOL && std::abs(s.VARU - s.tg.VARUT) <= CALTOL;
  r.outcome = met ? PassOutcome::Converged : PassOutcome::NotYet;
  return r;
}

}  // namespace kv::panel
