#include "frame/multistart.hpp"

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Difference steps relative to a parameter's size: cube root of the machine
// epsilon for first derivatives, its fourth root for curvatures.
constexpr double kGradStep = 6.0554544523933395e-06;
constexpr double kCurvStep = 1.2207031250000000e-04;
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
      held_(n) {
  best_.x.assign(n, 0.0);
}

bool MultiStart::feasible(Objective f, Admissible ok, std::span<const double> x, double& fx) {
  if (!ok(x)) return false;
  fx = f(x);
  return std::isfinite(fx);
}

// g_ := the gradient at x_ (objective fx). Central differences; one-sided where
// one neighbour is outside the region; 0 where both are. False when no
// component could be formed at all.
bool MultiStart::gradient(Objective f, Admissible ok, double fx) {
  bool any = false;
  xs_ = x_;
  for (int i = 0; i < n_; ++i) {
    const double h = kGradStep * scaleOf(x_[i]);
    double fp = 0, fm = 0;
    xs_[i] = x_[i] + h;
    const bool up = feasible(f, ok, xs_, fp);
    xs_[i] = x_[i] - h;
    const bool down = feasible(f, ok, xs_, fm);
    xs_[i] = x_[i];
    upOpen_[i] = up;
    downOpen_[i] = down;
    if (up && down) {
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
  for (int iter = 0; iter < opt_.maxIter; ++iter) {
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
        ft = f(xt_);
        if (std::isfinite(ft) && ft <= fx + 1e-4 * t * slope) {
          accepted = true;
          break;
        }
        if (!std::isfinite(ft)) tOut = t;
      }
      t *= 0.5;
    }
    if (!accepted) return fx;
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
    if (!gradient(f, ok, ft)) return ft;
    for (int i = 0; i < n_; ++i) y_[i] = g_[i] - gt_[i];
    fx = ft;
    if (relStep <= opt_.xTol) return fx;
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
// axis and along the sum and difference of each pair of axes, so that a point
// held against a slanting boundary can slide along it. Moves only to admissible
// points that lower the objective; returns the objective reached at x_.
double MultiStart::compass(Objective f, Admissible ok, double fx) {
  int evaluations = 0;
  for (double step = 0.1; step >= 1e-10; step *= 0.1) {
    bool moved = true;
    while (moved && evaluations < 20000) {
      moved = false;
      for (int i = 0; i < n_ && !moved; ++i) {
        for (int j = i; j < n_ && !moved; ++j) {
          const double m = std::min(scaleOf(x_[i]), scaleOf(x_[j])) * step;
          // i == j: along axis i; else along e_i + e_j and e_i - e_j
          const int kinds = (i == j) ? 1 : 2;
          for (int kind = 0; kind < kinds && !moved; ++kind) {
            for (int sign = -1; sign <= 1 && !moved; sign += 2) {
              xs_ = x_;
              if (i == j) {
                xs_[i] += sign * scaleOf(x_[i]) * step;
              } else {
                xs_[i] += sign * m;
                xs_[j] += (kind == 0 ? sign : -sign) * m;
              }
              double fs = 0;
              ++evaluations;
              if (feasible(f, ok, xs_, fs) && fs < fx) {
                x_ = xs_;
                fx = fs;
                moved = true;
              }
            }
          }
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
  for (int round = 0; round <= opt_.maxPolish; ++round) {
    if (!gradient(f, ok, fx)) break;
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

bool keyBeaten(double best, double key, double relTol) {
  return best < key - relTol * std::max(1.0, std::fabs(key));
}

}  // namespace kv
