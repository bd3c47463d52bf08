// The statistics of the key, all computed from the rounded sample the student
// sees: the t-ratios, the long-run propensity b2/(1 - b3) with its
// delta-method standard error, and the restriction that the long-run
// propensity equals b3 (b2/(1 - b3) = b3, or b2 = b3 - b3^2), tested by Wald
// statistics in two algebraic forms and four power transformations, each with
// two covariance estimates (Var (X'X)^-1, "Hess", and the inverse outer
// product of the scores, "Op"), and by the likelihood-ratio and
// Lagrange-multiplier statistics of the restricted fit. Every variance divides
// by NDOF: n, or n - 3 when the data file asks for the correction.
#include <cmath>

#include "frame/kernels.hpp"
#include "programs/regre3/regre3.hpp"

namespace kv::regre3 {

double QF(const double g[2], const double V[4]) {
  return (g[0] * V[0] + g[1] * V[1]) * g[0] + (g[0] * V[2] + g[1] * V[3]) * g[1];
}

WaldForms waldForms(double b2, double b3, const double V[4]) {
  WaldForms w;
  const double r = b2 / (1 - b3) - b3;
  const double gr[2] = {1 / (1 - b3), b2 / ((1 - b3) * (1 - b3)) - 1};
  auto scaled = [&](double f, double out[2]) {
    out[0] = gr[0] * f;
    out[1] = gr[1] * f;
  };
  double g[2];
  w.wald = (r * r) / QF(gr, V);
  // The power forms of a restriction that holds exactly are 0, their limit:
  // their gradients vanish or divide by zero there.
  const double ar = std::fabs(r);
  if (ar != 0) {
    const double s = std::sqrt(ar);
    scaled(0.5 / s, g);
    w.w12 = (s * s) / QF(g, V);
    const double p = std::pow(ar, 1.0 / 3.0);
    scaled((p / ar) * (1.0 / 3.0), g);
    w.w13 = (p * p) / QF(g, V);
    const double r2 = r * r;
    scaled(2 * r, g);
    w.w2 = (r2 * r2) / QF(g, V);
    const double r3 = r * r2;
    scaled(3 * r2, g);
    w.w3 = (r3 * r3) / QF(g, V);
  }
  const double q = (b2 - b3) + b3 * b3;
  const double gq[2] = {1, 2 * b3 - 1};
  w.wbis = (q * q) / QF(gq, V);
  return w;
}

namespace {

// The log-likelihood without its constant in 2 pi: -(NDOF/2) log(Var) - NDOF/2.
double logLik(double NDOF, double Var) { return -(NDOF * 0.5) * std::log(Var) - NDOF * 0.5; }

// The scores of (b1, b2, b3, variance) summed over the sample (S) and their
// outer product M, at the coefficients b and the variance v, M then inverted
// in place. Returns MATINV's code.
int outerProduct(const Sample& s, const double b[K], double v, double S[4], double M[16]) {
  for (int i = 0; i < 4; ++i) S[i] = 0;
  for (int i = 0; i < 16; ++i) M[i] = 0;
  for (int t = s.NINIT; t <= s.NFINSM; ++t) {
    const double e = ((s.C(t) - b[0]) - b[1] * s.X(2, t)) - b[2] * s.C(t - 1);
    const double sc[4] = {e * s.X(1, t) / v, e * s.X(2, t) / v, e * s.X(3, t) / v,
                          e * e / ((v * v) * 2) - 1 / (v * 2)};
    for (int i = 0; i < 4; ++i) {
      S[i] = S[i] + sc[i];
      for (int j = 0; j < 4; ++j) M[i + 4 * j] = M[i + 4 * j] + sc[i] * sc[j];
    }
  }
  double W[4];
  int ierr = 0;
  MATINV(M, 4, 4, W, ierr);
  return ierr;
}

}  // namespace

StatsStatus statistics(const Sample& s, const LsFit& f, MatView V, double NDOF, Answers& r) {
  r.n = s.n();
  for (int k = 0; k < K; ++k) r.b[k] = f.b[k];
  r.Var = f.RSS / NDOF;
  const double b2 = r.b[1], b3 = r.b[2];

  for (int k = 1; k <= K; ++k) {
    const double se = std::sqrt(r.Var * V(k, k));
    r.t[k - 1] = r.b[k - 1] / se;
  }

  // The covariance block of (b2, b3), by columns.
  const double VH[4] = {r.Var * V(2, 2), r.Var * V(3, 2), r.Var * V(2, 3), r.Var * V(3, 3)};
  r.LRP = b2 / (1 - b3);
  const double g[2] = {1 / (1 - b3), b2 / ((1 - b3) * (1 - b3))};
  r.seLRP = std::sqrt(QF(g, VH));

  r.r = b2 / (1 - b3) - b3;
  r.q = (b2 - b3) + b3 * b3;
  r.H = waldForms(b2, b3, VH);
  r.logLu = logLik(NDOF, r.Var);

  double S[4], M[16];
  if (outerProduct(s, r.b, r.Var, S, M) != 0) return StatsStatus::OuterProductSingular;
  const double VOP[4] = {M[1 + 4 * 1], M[2 + 4 * 1], M[1 + 4 * 2], M[2 + 4 * 2]};
  r.OP = waldForms(b2, b3, VOP);

  r.rfit = RESTFIT(s, (r.LRP + b3) * 0.5);
  if (!r.rfit.converged) return StatsStatus::NoRestrictedMinimum;
  const double a = r.rfit.a;
  r.br[0] = r.rfit.b1;
  r.br[1] = a - a * a;
  r.br[2] = a;
  r.Varr = restrictedRss(s, r.br[0], r.br[1], r.br[2]) / NDOF;
  r.logLr = logLik(NDOF, r.Varr);
  r.LR = (r.logLu - r.logLr) * 2;

  if (outerProduct(s, r.br, r.Varr, S, M) != 0) return StatsStatus::OuterProductSingular;
  r.LM = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.LM = r.LM + S[i] * S[j] * M[i + 4 * j];
  return StatsStatus::Ok;
}

}  // namespace kv::regre3
