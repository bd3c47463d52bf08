// The estimation and acceptance of a calibrated panel: the ML covariance from
// the numerical Hessian and the t-ratios, the fixed effects and the Hausman
// statistic. A failed inversion or a value that is not a number is a failed
// attempt, never an exam.
#include <cmath>

#include "frame/examfiles.hpp"
#include "programs/panel/panel.hpp"

namespace kv::panel {

namespace {

constexpr double MAXERR = 1e-6;  // the largest entry of |A0 A^-1 - I| the fixed effects accept

}  // namespace

bool estimateAndAccept(Exam& ex, const double b[KREG]) {
  Units& io = ex.io;
  const Sample smp = sampleOf(ex.a, ex.a.NINIT, ex.a.NFINSM);
  const MatView V = ex.VML.view();
  const int hierr = HESSML(smp, ex.CEST, ex.VARU, ex.VARE, V, ex.W);
  if (hierr != 0) {
    io.writeList(CONSOLE, {"HESSIAN INV.: IER=", hierr});
    return false;
  }
  for (int j = 1; j <= KREG; ++j) {
    // A variance that is not positive means the likelihood has no maximum
    // here: its t-ratio would be no answer.
    if (!(V(j, j) > 0) || !std::isfinite(V(j, j))) {
      io.writeList(CONSOLE, {" ML VARIANCE NOT POSITIVE. CHANGE MODEL"});
      return false;
    }
    ex.TRAT[j - 1] = b[j - 1] / std::sqrt(V(j, j));
  }

  const int ierr = LSDVFE(smp, ex.fe);
  if (ierr != 0) {
    io.writeList(CONSOLE, {"LSDV INV.: IER=", ierr});
    return false;
  }
  if (ex.fe.ERRMAX > MAXERR) {
    io.writeList(CONSOLE, {"ERRMAX=", ex.fe.ERRMAX});
    io.writeList(SOLUTIONS, {"ERRMAX=", ex.fe.ERRMAX});
    return false;
  }
  const HausmanResult h = HAUSMAN(ex.fe, V, b);
  if (h.IERR != 0) {
    io.writeList(CONSOLE, {"HAUSMAN INV.: IER=", h.IERR});
    return false;
  }
  ex.HSTAT = h.HSTAT;
  if (!(ex.HSTAT > 0 && ex.HSTAT <= 300)) {
    io.writeList(CONSOLE, {" HAUSMAN ABSURD VALUES. CHANGE MODEL"});
    return false;
  }
  return true;
}

}  // namespace kv::panel
