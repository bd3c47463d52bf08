#include "programs/logit/generation.hpp"

#include "frame/random.hpp"

namespace kv::logit {

void drawTargets(int& ISEED, std::span<double> b) {
  double u = 0;
  UNIRND(ISEED, u);
  b[0] = -3;
  if (u > 0.3) b[0] = -4;
  if (u > 0.7) b[0] = -5;
  UNIRND(ISEED, u);
  b[2] = 0.2;
  if (u > 0.2) b[2] = 0.3;
  if (u > 0.5) b[2] = 0.4;
  if (u > 0.8) b[2] = 0.5;
  b[1] = b[2] + 0.1;
  UNIRND(ISEED, u);
  b[3] = 0.5;
  if (u > 0.25) b[3] = 0.7;
  if (u > 0.5) b[3] = 0.8;
  if (u > 0.75) b[3] = 1.0;
}

void REGADJ(std::span<const double> COEF, Matrix& X, const Matrix& YMAX, int NINIT, int NFINSM) {
  const int NCOEF = static_cast<int>(COEF.size());
  for (int t = NINIT; t <= NFINSM; ++t) {
    double z = YMAX(1, t);
    for (int k = 1; k <= NCOEF - 1; ++k) z = z - COEF[k - 1] * X(k, t);
    X(NCOEF, t) = z / COEF[NCOEF - 1];
  }
}

}  // namespace kv::logit
