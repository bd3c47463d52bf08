#include "programs/logit/estimator.hpp"

#include <cmath>

#include "frame/kernels.hpp"
#include "frame/records.hpp"

namespace kv::logit {

void LogitWork::resize(int NEND, int NOBS, int NSTOC, int NCOEF, int MAXBLK) {
  V.resize(NCOEF, NCOEF);
  G.resize(NCOEF);
  YMAX.resize(NEND, NOBS);
  YMIN.resize(NEND, NOBS);
  COEF2.resize(NCOEF);
  YPREV.resize(NEND);
  VENDB.resize(NSTOC);
  d.resize(NCOEF);
  W.resize(MAXBLK * MAXBLK);
  WV.resize(MAXBLK);
  iterations = 0;
}

double logitProb(double z) {
  const double ez = std::exp(z);
  return ez / (ez + 1);
}

int LOGITML(Units& io, const LogitSample& s, const LogitBlocks& blocks, std::span<double> B,
            LogitWork& w) {
  static const Layout singular(
      "(' OLS: MATRIX IS SINGULAR',/,' ITERATION INVALID FOR THIS EQUATION',/,"
      "' INITIAL COEFFICIENTS REMAIN UNCHANGED')");
  const int NCOEF = s.NCOEF, NSTOC = s.NSTOC, MAXBLK = blocks.MAXBLK;
  const std::span<const int> IBLK = blocks.IBLK, IEQ = blocks.IEQ;
  MatView V{w.V.data(), NCOEF};
  Matrix& YMAX = w.YMAX;
  Matrix& YMIN = w.YMIN;
  double* COEF2 = w.COEF2.data();
  int IERR = 0;  // the evaluator's flag; LINMOD never sets it
  // The index of period t at the coefficients in COEF2, into `out`.
  auto index = [&](double* out, int t) {
    s.eval(out, s.XOBS, s.NEXO, s.NOBS, t, s.YSTOC, s.NEND, s.USTOC, COEF2, out, IERR, NSTOC,
           NCOEF);
  };

  VCOPY(B.data(), NCOEF, COEF2);
  w.iterations = 0;
  for (;;) {
    w.iterations = w.iterations + 1;
    if (w.iterations > LOGITML_MAXIT) return 1;

    for (int t = s.NINIT; t <= s.NFINSM; ++t) {
      index(YMAX.col(t), t);
      YMIN(1, t) = logitProb(YMAX(1, t));
    }
    for (int i = 1; i <= NCOEF; ++i) {
      w.G(i) = 0;
      for (int m = 1; m <= NCOEF; ++m) V(i, m) = 0;
    }

    for (int t = s.NINIT; t <= s.NFINSM; ++t) {
      // Forward differences: coefficient L of every block at once.
      for (int L = 1; L <= MAXBLK; ++L) {
        int o = 0;
        for (int j = 1; j <= NSTOC; ++j) {
          if (IBLK[j - 1] >= L) {
            const int k = o + L;
            const double b = B[k - 1];
            w.VENDB(j) = b;
            const double h = std::fabs(b) < 0.5 ? 0.5 : 0.5 * b;
            B[k - 1] = h + b;
          }
          o = o + IBLK[j - 1];
        }
        VCOPY(B.data(), NCOEF, COEF2);
        index(w.YPREV.data(), t);
        o = 0;
        for (int j = 1; j <= NSTOC; ++j) {
          if (IBLK[j - 1] >= L) {
            const int k = o + L, e = IEQ[j - 1];
            // The divisor is the step as stored, not h.
            w.d(k) = (w.YPREV(e) - YMAX(e, t)) / (B[k - 1] - w.VENDB(j));
            B[k - 1] = w.VENDB(j);
          }
          o = o + IBLK[j - 1];
        }
      }
      VCOPY(B.data(), NCOEF, COEF2);

      // Gradient and information, block by block; the outcome is row 1.
      const double y = s.YSTOC[static_cast<long>(t - 1) * s.NEND];
      const double p = YMIN(1, t);
      int o = 0;
      for (int j = 1; j <= NSTOC; ++j) {
        for (int i = o + 1; i <= o + IBLK[j - 1]; ++i) {
          w.G(i) = w.G(i) + (y - p) * w.d(i);
          for (int m = o + 1; m <= o + IBLK[j - 1]; ++m)
            V(i, m) = V(i, m) + ((w.d(i) * w.d(m)) * p) * (1 - p);
        }
        o = o + IBLK[j - 1];
      }
    }

    // The inverse of each diagonal block in place.
    int IER = 0;
    int o = 0;
    for (int j = 1; j <= NSTOC; ++j) {
      SUBINV(io, V.p, NCOEF, w.W.data(), w.WV.data(), IBLK[j - 1], o, IER, singular);
      if (IER != 0) return 1;
      o = o + IBLK[j - 1];
    }

    // The damped step.
    o = 0;
    for (int j = 1; j <= NSTOC; ++j) {
      for (int k = o + 1; k <= o + IBLK[j - 1]; ++k)
        for (int i = o + 1; i <= o + IBLK[j - 1]; ++i)
          B[k - 1] = B[k - 1] + (V(k, i) * w.G(i)) * LOGITML_DAMP;
      o = o + IBLK[j - 1];
    }
    VCOPY(B.data(), NCOEF, COEF2);

    double GG = 0;
    for (int i = 1; i <= NCOEF; ++i) GG = GG + w.G(i) * w.G(i);
    if (GG > LOGITML_STOP) continue;
    // A gradient that is not a number fails every comparison: that is no
    // convergence, whatever B holds.
    return std::isnan(GG) ? 1 : 0;
  }
}

}  // namespace kv::logit
