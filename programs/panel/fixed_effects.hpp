// Fixed effects of the panel exam by dummy-variable least squares (the three
// slopes of RESEARCH, FUNDS and DUMMYVAR plus one intercept per unit), and the
// Hausman statistic that contrasts its slopes with the random-effects ones.
#pragma once

#include <vector>

#include "frame/matrix.hpp"
#include "programs/panel/random_effects.hpp"

namespace kv::panel {

inline constexpr int NSLOPE = KREG - 1;  // slopes: RESEARCH, FUNDS, DUMMYVAR

// The normal equations of the dummy-variable fit and their results, sized once
// for the largest sample (3 + units parameters).
struct FixedEffects {
  Matrix A, A0;             // the normal matrix, inverted in place, and its copy
  std::vector<double> c;    // right-hand side
  std::vector<double> W;    // inversion work
  std::vector<double> BFE;  // BFE[r - 1]: slopes first, then the units' intercepts
  double VFE[NSLOPE][NSLOPE] = {};  // covariance of the three slopes
  double s2 = 0;            // residual variance, RSS / (n - NP)
  double ERRMAX = 0;        // largest entry of |A0 A^-1 - I|; +inf when not finite
  int NP = 0;

  void size(int maxUnits);
};

// Fits the sample and fills `fe`. Returns the inversion code (0 on success);
// ERRMAX tells how accurate the inverse is.
int LSDVFE(const Sample& s, FixedEffects& fe);

struct HausmanResult {
  double HSTAT = 0;
  int IERR = 0;  // non-zero: the covariance difference could not be inverted
};

// q' (VFE - VML_slopes)^-1 q with q = BFE(1..3) - bRE(2..4); VML's slope block
// starts at row and column 2 (row and column 1 belong to the intercept).
HausmanResult HAUSMAN(const FixedEffects& fe, const MatView VML, const double bRE[KREG]);

}  // namespace kv::panel
