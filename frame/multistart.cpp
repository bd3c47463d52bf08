#include "frame/multistart.hpp"

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Difference steps relative to a parameter's size: cube root of the machine
// epsilon for first derivatives, its fourth root for curvatures.
constexpr double kGradStep = 6.0554544523933395e-06;
constexpr double kForwardStep = 1.4901161193847656e-08;  // square root, forward differences
constexpr double kCurvStep = 1.2207031250000000e-04;
// The relative step below which the gradient is formed by central differences.
constexpr double kCentralBelow = 1e-4;
// The size of a parameter near 0, for its difference step.
constexpr double kTinyScale = 1e-2;

double scaleOf(double v) { return std::max(std::fabs(v), kTinyScale); }

}  // namespace

MultiStart::MultiStart(int n, MultiStartOptions opt)
    : n_(n),
      opt_(opt),
      x_(n),
      g_(n),
      xt_(n),
      gt_(n),
      d_(n),
      s_(n),
      y_(n),
      Hy_(n),
      H_(static_cast<size_t>(n) * n),
      xs_(n),
      xr_(n),
      upOpen_(n),
      downOpen_(n),
      held_(n),
      known_(n) {
  best_.x.assign(n, 0.0);
}

bool MultiStart::feasible(Objective f, Admissible ok, std::span<const double> x, double& fx) {
  if (!ok(x)) return false;
  ++evaluations_;
  fx = f(x);
  return std::isfinite(fx);
}

// g_ := the gradient at x_ (objective fx). Forward differences far from the
// minimum, central ones near it (central_); one-sided towards the inside
// where a neighbour is outside the region; 0 where both are. False when no
// component could be formed at all.
bool MultiStart::gradient(Objective f, Admissible ok, double fx) {
  if (grad_ != nullptr) {
    // the caller's gradient; the neighbours only tell where the boundary is
    (*grad_)(x_, g_);
    xs_ = x_;
    bool finite = true;
    for (int i = 0; i < n_; ++i) {
      const double h = kForwardStep * scaleOf(x_[i]);
      xs_[i] = x_[i] + h;
      upOpen_[i] = ok(xs_);
      xs_[i] = x_[i] - h;
      downOpen_[i] = ok(xs_);
      xs_[i] = x_[i];
      finite = finite && std::isfinite(g_[i]);
    }
    return finite;
  }
  bool any = false;
  xs_ = x_;
  for (int i = 0; i < n_; ++i) {
    const double h = (central_ ? kGradStep : kForwardStep) * scaleOf(x_[i]);
    double fp = 0, fm = 0;
    xs_[i] = x_[i] + h;
    const bool up = feasible(f, ok, xs_, fp);
    xs_[i] = x_[i] - h;
    // forward differences need the lower neighbour only where the upper one
    // is outside; whether it is inside is still recorded
    const bool down = (central_ || !up) ? feasible(f, ok, xs_, fm) : ok(xs_);
    xs_[i] = x_[i];
    upOpen_[i] = up;
    downOpen_[i] = down;
    if (up && down && central_) {
      g_[i] = (fp - fm) / (2 * h);
    } else if (up) {
      g_[i] = (fp - fx) / h;
    } else if (down) {
      g_[i] = (fx - fm) / h;
    } else {
      g_[i] = 0;
      continue;
    }
    any = true;
  }
  return any;
}

// H_ := a diagonal inverse Hessian from the curvature along each axis at x_;
// where that is not positive or cannot be formed, a step of a tenth of the
// parameter's size along the gradient.
void MultiStart::curvatureStart(Objective f, Admissible ok, double fx) {
  std::fill(H_.begin(), H_.end(), 0.0);
  xs_ = x_;
  for (int i = 0; i < n_; ++i) {
    const double sc = scaleOf(x_[i]);
    const double h = kCurvStep * sc;
    double fp = 0, fm = 0;
    xs_[i] = x_[i] + h;
    const bool up = feasible(f, ok, xs_, fp);
    xs_[i] = x_[i] - h;
    const bool down = feasible(f, ok, xs_, fm);
    xs_[i] = x_[i];
    const double curv = (up && down) ? ((fp - 2 * fx) + fm) / (h * h) : 0.0;
    double hii;
    if (curv > 0 && std::isfinite(curv)) {
      hii = 1.0 / curv;
    } else {
      hii = 0.1 * sc / std::max(std::fabs(g_[i]), 1e-300);
    }
    if (!std::isfinite(hii) || hii <= 0) hii = sc * sc;
    H_[static_cast<size_t>(i) * n_ + i] = hii;
  }
}

// d_ := -H g over the coordinates that are free to move (diagonal of H only
// when asked): a coordinate whose move in d's direction leaves the region by
// the gradient's difference step is held at 0 and d formed again over the
// rest. Returns the slope g'd.
double MultiStart::direction(bool diagonalOnly) {
  std::fill(held_.begin(), held_.end(), char{0});
  for (int round = 0; round < n_; ++round) {
    for (int i = 0; i < n_; ++i) {
      double v = 0;
      if (!held_[i]) {
        for (int j = 0; j < n_; ++j) {
          if (held_[j] || (diagonalOnly && j != i)) continue;
          v += H_[static_cast<size_t>(i) * n_ + j] * g_[j];
        }
      }
      d_[i] = -v;
    }
    bool changed = false;
    for (int i = 0; i < n_; ++i) {
      if (held_[i]) continue;
      if ((d_[i] > 0 && !upOpen_[i]) || (d_[i] < 0 && !downOpen_[i])) {
        held_[i] = 1;
        changed = true;
      }
    }
    if (!changed) break;
  }
  double slope = 0;
  for (int i = 0; i < n_; ++i) {
    if (held_[i]) d_[i] = 0;
    slope += g_[i] * d_[i];
  }
  return slope;
}

// BFGS from x_ (objective fx, gradient g_ and H_ set); returns the objective
// reached, with x_ and g_ there.
double MultiStart::bfgs(Objective f, Admissible ok, double fx) {
  int flat = 0;
  for (int iter = 0; iter < opt_.maxIter && !spent(); ++iter) {
    // d := -H g, with the coordinates blocked by the region's boundary held
    // (a short move along d in that coordinate alone leaves the region).
    double slope = direction(false);
    if (!(slope < 0)) {
      curvatureStart(f, ok, fx);
      slope = direction(true);
      if (!(slope < 0)) return fx;  // a stationary point (or a corner)
    }
    // Backtracking: halve the step until the point is admissible and the
    // objective falls enough. When the full step left the region, the last
    // admissible point is then pushed towards the boundary by bisection while
    // the objective keeps falling.
    double t = 1.0, ft = kInf, tOut = 0;
    bool accepted = false;
    for (int k = 0; k < 80; ++k) {
      for (int i = 0; i < n_; ++i) xt_[i] = x_[i] + t * d_[i];
      if (!ok(xt_)) {
        tOut = t;
      } else {
        ++evaluations_;
        ft = f(xt_);
        if (std::isfinite(ft) && ft <= fx + 1e-4 * t * slope) {
          accepted = true;
          break;
        }
        if (!std::isfinite(ft)) tOut = t;
      }
      t *= 0.5;
    }
    if (!accepted) {
      if (central_) return fx;
      // the forward gradient may be too rough to find a descent: form the
      // central one and try again
      central_ = true;
      if (!gradient(f, ok, fx)) return fx;
      continue;
    }
    if (tOut > 0) {
      double lo = t, hi = tOut;
      for (int k = 0; k < 40 && hi - lo > 1e-12 * hi; ++k) {
        const double mid = 0.5 * (lo + hi);
        for (int i = 0; i < n_; ++i) xs_[i] = x_[i] + mid * d_[i];
        double fm = 0;
        if (feasible(f, ok, xs_, fm)) {
          if (fm > ft) break;
          lo = mid;
          ft = fm;
          xt_ = xs_;
        } else {
          hi = mid;
        }
      }
    }
    double relStep = 0;
    for (int i = 0; i < n_; ++i) {
      s_[i] = xt_[i] - x_[i];
      relStep = std::max(relStep, std::fabs(s_[i]) / scaleOf(x_[i]));
    }
    const double decrease = fx - ft;
    gt_ = g_;
    x_ = xt_;
    if (nearKnown()) return ft;
    if (!gradient(f, ok, ft)) return ft;
    for (int i = 0; i < n_; ++i) y_[i] = g_[i] - gt_[i];
    fx = ft;
    if (relStep <= opt_.xTol) return fx;
    if (relStep <= kCentralBelow && !central_) {
      central_ = true;
      if (!gradient(f, ok, fx)) return fx;
      for (int i = 0; i < n_; ++i) y_[i] = g_[i] - gt_[i];
    }
    flat = (decrease <= opt_.fTol * std::max(1.0, std::fabs(fx))) ? flat + 1 : 0;
    if (flat >= 3) return fx;
    // The inverse BFGS update, skipped when the curvature condition fails.
    double sy = 0;
    for (int i = 0; i < n_; ++i) sy += s_[i] * y_[i];
    if (!(sy > 0)) continue;
    double yHy = 0;
    for (int i = 0; i < n_; ++i) {
      double v = 0;
      for (int j = 0; j < n_; ++j) v += H_[static_cast<size_t>(i) * n_ + j] * y_[j];
      Hy_[i] = v;
      yHy += y_[i] * v;
    }
    const double rho = 1.0 / sy;
    const double c = (rho * rho) * yHy + rho;
    for (int i = 0; i < n_; ++i) {
      for (int j = 0; j < n_; ++j) {
        H_[static_cast<size_t>(i) * n_ + j] +=
            c * s_[i] * s_[j] - rho * (Hy_[i] * s_[j] + s_[i] * Hy_[j]);
      }
    }
  }
  return fx;
}

// A compass search from x_ (objective fx) over shrinking steps: along each
// axis, and along the sum and difference of each pair of axes of which one is
// against the boundary, so that a point held against a slanting boundary can
// slide along it. Moves only to admissible points that lower the objective,
// polling on from the direction after the last move; returns the objective
// reached at x_.
double MultiStart::compass(Objective f, Admissible ok, double fx) {
  // the directions: (i, j, kind) with kind 0 the axis i (j = i), 1 the sum,
  // 2 the difference; each in both signs
  for (double step = 0.1; step >= 1e-10 && !spent(); step *= 0.1) {
    int sinceMove = 0, d = 0;
    const int dirs = 2 * n_ * n_;  // (i, j) pairs including i = j, two signs... see below
    while (sinceMove < dirs && !spent()) {
      const int sign = (d % 2 == 0) ? 1 : -1;
      const int pair = d / 2;
      const int i = pair / n_, j = pair % n_;
      d = (d + 1) % dirs;
      ++sinceMove;
      if (j < i) continue;  // each pair once; i == j the axis
      const bool edge = !(upOpen_[i] && downOpen_[i]) || !(upOpen_[j] && downOpen_[j]);
      for (int kind = (i == j ? 0 : 1); kind <= (i == j ? 0 : 2); ++kind) {
        if (kind > 0 && !edge) continue;
        xs_ = x_;
        if (kind == 0) {
          xs_[i] += sign * scaleOf(x_[i]) * step;
        } else {
          const double m = std::min(scaleOf(x_[i]), scaleOf(x_[j])) * step;
          xs_[i] += sign * m;
          xs_[j] += (kind == 1 ? sign : -sign) * m;
        }
        double fs = 0;
        if (feasible(f, ok, xs_, fs) && fs < fx) {
          x_ = xs_;
          fx = fs;
          sinceMove = 0;
        }
      }
    }
  }
  return fx;
}

double MultiStart::minimise(Objective f, Admissible ok, std::span<double> x) {
  double fx = 0;
  if (static_cast<int>(x.size()) != n_ || !feasible(f, ok, x, fx)) return kInf;
  std::copy(x.begin(), x.end(), x_.begin());
  evaluations_ = 0;
  central_ = false;
  for (int round = 0; round <= opt_.maxPolish && !spent(); ++round) {
    if (nearKnown() || !gradient(f, ok, fx)) break;
    curvatureStart(f, ok, fx);
    const double before = fx;
    fx = bfgs(f, ok, fx);
    const double noise = opt_.fTol * std::max(1.0, std::fabs(fx));
    if (before - fx > noise) continue;
    // Stopped against the boundary: a boundary that is not along an axis holds
    // BFGS where it first touches it, so search along it.
    if (!gradient(f, ok, fx)) break;
    bool onBoundary = false;
    for (int i = 0; i < n_; ++i) onBoundary = onBoundary || !upOpen_[i] || !downOpen_[i];
    if (!onBoundary) break;
    const double along = compass(f, ok, fx);
    if (!(fx - along > noise)) {
      fx = std::min(fx, along);
      break;
    }
    fx = along;
  }
  std::copy(x_.begin(), x_.end(), x.begin());
  return fx;
}

double MultiStart::minimise(Objective f, Gradient g, Admissible ok, std::span<double> x) {
  grad_ = &g;
  const double fx = minimise(f, ok, x);
  grad_ = nullptr;
  return fx;
}

const MultiStartResult& MultiStart::run(Objective f, Gradient g, Admissible ok,
                                        std::span<const double> starts) {
  grad_ = &g;
  run(f, ok, starts);
  grad_ = nullptr;
  return best_;
}

double MultiStart::minimise(Objective f, std::span<double> x) {
  auto anywhere = [](std::span<const double>) { return true; };
  return minimise(f, anywhere, x);
}

const MultiStartResult& MultiStart::run(Objective f, Admissible ok,
                                        std::span<const double> starts) {
  best_.f = kInf;
  best_.start = -1;
  best_.runs = 0;
  std::fill(best_.x.begin(), best_.x.end(), 0.0);
  const int k = n_ > 0 ? static_cast<int>(starts.size()) / n_ : 0;
  for (int s = 0; s < k; ++s) {
    std::copy_n(starts.begin() + static_cast<std::ptrdiff_t>(s) * n_, n_, xr_.begin());
    const double fs = minimise(f, ok, xr_);
    if (!std::isfinite(fs)) continue;
    ++best_.runs;
    if (fs < best_.f) {
      best_.f = fs;
      best_.start = s;
      best_.x = xr_;
    }
  }
  return best_;
}

const MultiStartResult& MultiStart::run(Objective f, std::span<const double> starts) {
  auto anywhere = [](std::span<const double>) { return true; };
  return run(f, anywhere, starts);
}

void MultiStart::setKnown(std::span<const double> x, double radius) {
  std::copy(x.begin(), x.end(), known_.begin());
  radius_ = radius;
}

void MultiStart::forgetKnown() { radius_ = 0; }

bool MultiStart::spent() const {
  return opt_.maxEvaluations > 0 && evaluations_ >= opt_.maxEvaluations;
}

bool MultiStart::nearKnown() const {
  if (!(radius_ > 0)) return false;
  for (int i = 0; i < n_; ++i)
    if (!(std::fabs(x_[i] - known_[i]) <= radius_ * scaleOf(known_[i]))) return false;
  return true;
}

bool keyBeaten(double best, double key, double relTol) {
  return best < key - relTol * std::max(1.0, std::fabs(key));
}

}  // namespace kv
