// The parts of the logit exam's generation that stand on their own: the draw
// of the round targets and the exact-round adjustment of RELIAB.
#pragma once

#include <span>

#include "frame/matrix.hpp"

namespace kv::logit {

// Draws the round targets b1..b4 from three uniforms, in this order: b1 from
// {-3, -4, -5}; b3 from {0.2, 0.3, 0.4, 0.5}, with b2 = b3 + 0.1; b4 from
// {0.5, 0.7, 0.8, 1.0}. Every comparison is strict.
void drawTargets(int& ISEED, std::span<double> b);

// The exact-round adjustment: for t = NINIT..NFINSM, recomputes the last
// regressor X(NCOEF, t) so that the targets give period t the fitted index
// z(t) = YMAX(1, t): z minus COEF(k) X(k, t) for k = 1..NCOEF-1 in that order,
// divided by COEF(NCOEF).
void REGADJ(std::span<const double> COEF, Matrix& X, const Matrix& YMAX, int NINIT, int NFINSM);

}  // namespace kv::logit
