/*
 * Estimates each stochastic equation by least squares, using as regressors the forward-difference
 * derivatives of the evaluator's fitted values, and computes residuals and their covariance.
 * numModel builds views onto the exam arguments and NumOlsWork::allocate sizes the shared work
 * space once. OLSNUM and RESCOV first check that the blocks fit that space, then copy BCOEF into
 * COEF2 before evaluating, since the evaluator reads only COEF2. OLSNUM sums each equation's cross
 * products over the periods, inverts each diagonal block with SUBINV, then solves for the new
 * coefficients.
 */
#include "frame/numols.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "frame/examargs.hpp"
#include "frame/kernels.hpp"
#include "frame/skeleton.hpp"

namespace kv {

NumModel numModel(const ExamArgs& a, const Skeleton& sk) {
  // IBLK is cut to its first NSTOC entries, which fixes how many equations both routines loop
  // over; the spans point into a and sk, so those must outlive the model.
  return NumModel{a.XOBS, a.USTOC.span(),
                  std::span<const int>(a.IBLK.data(), static_cast<size_t>(a.NSTOC)),
                  sk.IEQ.span(), sk.MAXBLK};
}

void NumOlsWork::allocate(int NCOEF, int MAXBLK, int NSTOC, int NEND) {
  DERIV.resize(NCOEF);
  SCALE.resize(MAXBLK);
  BSAVE.resize(NSTOC);
  XTY.resize(NCOEF);
  FVEC.resize(NEND);
  BLKWRK.resize(MAXBLK, MAXBLK);
}

namespace {

// One evaluation of period t: the current values are column t of YDATA.
void evaluate(Evaluator eval, const NumModel& m, const Matrix& YDATA, const Matrix& LAG, int t,
              std::span<const double> COEF2, double* out, int& ierr) {
  // The evaluator gets column t as its current values and all of LAG as its lag source, with the
  // lengths of IBLK and COEF2 as its equation and coefficient counts.
  eval(YDATA.col(t), m.XOBS.data(), m.XOBS.rows(), YDATA.cols(), t, LAG.data(), YDATA.rows(),
         m.USTOC.data(), COEF2.data(), out, ierr, static_cast<int>(m.IBLK.size()),
         static_cast<int>(COEF2.size()));
}

// The blocks must lie inside the coefficient vector, none longer than MAXBLK,
// and the work space must hold them: anything else is a fault of the program.
void checkShape(const char* who, const NumModel& m, const Matrix& YDATA, size_t NCOEF,
                size_t NCOEF2, const NumOlsWork& w) {
  int total = 0;
  // BSAVE is indexed by equation and FVEC by data row, so both are checked against those counts
  // before any index is used.
  bool fits = m.IEQ.size() >= m.IBLK.size() && m.USTOC.size() >= m.IBLK.size() &&
              NCOEF2 >= NCOEF && w.FVEC.size() >= YDATA.rows() &&
              w.BSAVE.size() >= static_cast<int>(m.IBLK.size());
  for (size_t i = 0; i < m.IBLK.size(); ++i) {
    total += m.IBLK[i];
    fits = fits && m.IBLK[i] >= 0 && m.IBLK[i] <= m.MAXBLK && m.IEQ[i] >= 1 &&
           m.IEQ[i] <= YDATA.rows();
  }
  // The block sizes must sum to at most NCOEF: IBLK {3, 2} needs NCOEF >= 5, and DERIV and XTY
  // must hold 5 too.
  fits = fits && total <= static_cast<int>(NCOEF) && w.DERIV.size() >= total &&
         w.XTY.size() >= total && w.SCALE.size() >= m.MAXBLK && w.BLKWRK.rows() >= m.MAXBLK;
  if (!fits)
    throw std::logic_error(std::string(who) +
                           ": the coefficient blocks do not fit the coefficients or the work space");
}

}  // namespace

const Layout& olsSingularMessage() {
  static const Layout message(
      "(' OLS: MATRIX IS SINGULAR',/,' ITERATION INVALID FOR THIS EQUATION',/,"
      "' INITIAL COEFFICIENTS REMAIN UNCHANGED')");
  return message;
}

OlsnumStatus OLSNUM(Units& io, const Layout& singular, Evaluator eval, const NumModel& m,
                    int NINIT, int NFINSM, const Matrix& YDATA, std::span<double> BCOEF,
                    std::span<double> COEF2, Matrix& XTXINV, Matrix& FBASE, NumOlsWork& w,
                    MatView DYDB) {
  const int NSTOC = static_cast<int>(m.IBLK.size());
  const int NCOEF = static_cast<int>(BCOEF.size());
  const double BASE = 0.5;  // the base step
  int ierr = 0;             // the evaluator's error flag, never reset
  checkShape("OLSNUM", m, YDATA, BCOEF.size(), COEF2.size(), w);
  auto B = [&](int j) -> double& { return BCOEF[j - 1]; };
  auto copyCoef = [&] { VCOPY(BCOEF.data(), NCOEF, COEF2.data()); };

  // The base fitted values are formed once at the input BCOEF; every forward difference below
  // subtracts them.
  copyCoef();
  for (int t = NINIT; t <= NFINSM; ++t)
    evaluate(eval, m, YDATA, YDATA, t, COEF2, FBASE.col(t), ierr);

  w.XTY.fill(0.0);
  XTXINV.fill(0.0);
  for (int t = NINIT; t <= NFINSM; ++t) {
    // Pass k moves coefficient k of every equation together: with IBLK {3, 1}, pass 1 moves
    // coefficients 1 and 4 and pass 3 moves only 3, so each period costs MAXBLK evaluations.
    for (int k = 1; k <= m.MAXBLK; ++k) {
      // Move the k-th coefficient of every equation that has one, evaluate
      // once, and take each equation's forward difference.
      int o = 0;
      for (int i = 1; i <= NSTOC; ++i) {
        if (m.IBLK[i - 1] >= k) {
          const int j = o + k;
          w.BSAVE(i) = B(j);
          // With b = 0.2 the step is 0.5; with b = 4 it is 2, and with b = -4 it is -2.
          const double h = std::fabs(w.BSAVE(i)) < BASE ? BASE : BASE * w.BSAVE(i);
          B(j) = w.BSAVE(i) + h;
        }
        o = o + m.IBLK[i - 1];
      }
      copyCoef();
      evaluate(eval, m, YDATA, YDATA, t, COEF2, w.FVEC.data(), ierr);
      o = 0;
      for (int i = 1; i <= NSTOC; ++i) {
        if (m.IBLK[i - 1] >= k) {
          const int j = o + k;
          const int row = m.IEQ[i - 1];
          // Dividing by B(j) - BSAVE(i) rather than by h uses the step as it was actually stored
          // after rounding.
          w.DERIV(j) = (w.FVEC(row) - FBASE(row, t)) / (B(j) - w.BSAVE(i));
          if (DYDB.p) DYDB(j, t) = w.DERIV(j);
          // The coefficient goes back before the next pass, so each pass moves only its own k-th
          // coefficients.
          B(j) = w.BSAVE(i);
        }
        o = o + m.IBLK[i - 1];
      }
    }
    copyCoef();

    int o = 0;
    for (int i = 1; i <= NSTOC; ++i) {
      const int mi = m.IBLK[i - 1];
      const double y = YDATA(m.IEQ[i - 1], t);
      for (int a = 1; a <= mi; ++a) {
        // Only each equation's diagonal block is summed, so XTXINV stays zero outside the blocks.
        w.XTY(o + a) = w.XTY(o + a) + w.DERIV(o + a) * y;
        for (int b = 1; b <= mi; ++b)
          XTXINV(o + a, o + b) = XTXINV(o + a, o + b) + w.DERIV(o + a) * w.DERIV(o + b);
      }
      o = o + mi;
    }
  }
  // A failing evaluation makes every derivative after it meaningless.
  if (ierr != 0) return OlsnumStatus::EvaluatorFailed;

  int o = 0;
  for (int i = 1; i <= NSTOC; ++i) {
    int IER = 0;
    // Every block is inverted before any coefficient is replaced, so a singular block returns with
    // BCOEF as it came in.
    SUBINV(io, XTXINV.data(), XTXINV.ld(), w.BLKWRK.data(), w.SCALE.data(), m.IBLK[i - 1], o,
           IER, singular);
    if (IER != 0) return OlsnumStatus::Singular;
    o = o + m.IBLK[i - 1];
  }

  o = 0;
  for (int i = 1; i <= NSTOC; ++i) {
    const int mi = m.IBLK[i - 1];
    for (int a = 1; a <= mi; ++a) {
      double s = 0;
      for (int b = 1; b <= mi; ++b) s = s + XTXINV(o + a, o + b) * w.XTY(o + b);
      // Within each block the estimate is the inverse block times XTY.
      B(o + a) = s;
    }
    o = o + mi;
  }
  copyCoef();
  return OlsnumStatus::Ok;
}

RescovResult RESCOV(Evaluator eval, const NumModel& m, int NINIT, int NFINSM,
                    const Matrix& YDATA, const Matrix& LAG, std::span<const double> BCOEF,
                    std::span<double> COEF2, int dfCoef, Matrix& URES, Matrix& SIGU,
                    NumOlsWork& w) {
  checkShape("RESCOV", m, YDATA, BCOEF.size(), COEF2.size(), w);
  const int NSTOC = static_cast<int>(m.IBLK.size());
  RescovResult r;
  VCOPY(BCOEF.data(), static_cast<int>(BCOEF.size()), COEF2.data());
  int ierr = 0;
  for (int t = NINIT; t <= NFINSM; ++t) {
    evaluate(eval, m, YDATA, LAG, t, COEF2, w.FVEC.data(), ierr);
    for (int i = 1; i <= NSTOC; ++i) {
      const int row = m.IEQ[i - 1];
      // URES row i belongs to equation i, not to data row IEQ(i).
      URES(i, t) = YDATA(row, t) - w.FVEC(row);
    }
  }
  // ierr is never reset across periods, so a failure in any period makes evaluated false.
  r.evaluated = ierr == 0;

  // Periods 1..20 with dfCoef 5 give a divisor of 15; a divisor of zero or less leaves SIGU
  // untouched.
  const double d = static_cast<double>((NFINSM - NINIT + 1) - dfCoef);
  r.divided = d > 0;
  if (r.divided) {
    for (int i = 1; i <= NSTOC; ++i)
      for (int j = 1; j <= NSTOC; ++j) {
        double s = 0;
        for (int t = NINIT; t <= NFINSM; ++t) s = s + URES(i, t) * URES(j, t);
        SIGU(i, j) = s / d;
      }
  }
  if (NSTOC >= 1)
    for (int t = NINIT; t <= NFINSM; ++t) r.RSS = r.RSS + URES(1, t) * URES(1, t);
  return r;
}

}  // namespace kv
