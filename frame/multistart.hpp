// Multi-start acceptance of a nonlinear key. A maximum-likelihood or nonlinear
// least-squares estimate printed as the key must be the best optimum a
// student's package finds on the printed data from its usual starts, not a
// nearer stationary point. The program gives
//   - its objective: a function of the parameter vector, to be MINIMISED
//     (-lnL, a sum of squares), returning +inf or NaN outside the admissible
//     region;
//   - its admissible region: a test of a parameter vector (closed region; a
//     point on the boundary that passes the test may be returned);
//   - its starts: a few parameter vectors, one after another in one span.
// MultiStart runs one deterministic local minimiser from each start and
// reports the best objective and where it was reached; keyBeaten decides
// whether that best is lower than the key's objective by more than rounding
// noise.
//
// The local minimiser is BFGS on difference gradients (forward far from the
// minimum, central near it, one-sided at the boundary), with a backtracking line search that never accepts a point
// outside the region or with a non-finite objective; its first inverse
// Hessian is the diagonal of the curvature, so parameters of very different
// size (a variance in thousands next to coefficients below 1) are handled.
// A coordinate whose move would leave the region is held; where BFGS stops
// against the boundary, a compass search slides along it (also along a
// slanting boundary such as a1 + b1 <= 1). Each run ends with restarts from
// the point reached until one no longer improves (the polish). A program that
// has the objective's gradient may give it; the runs then need far fewer
// evaluations. All work space is allocated when the MultiStart is made; the
// minimisation itself allocates nothing.
//
//   kv::MultiStart ms(3);
//   const auto& best = ms.run(objective, admissible, starts);   // starts: 3*k values
//   if (kv::keyBeaten(best.f, keyObjective)) ... redo the student
#pragma once

#include <limits>
#include <span>
#include <vector>

#include "frame/function_ref.hpp"

namespace kv {

// The objective at a parameter vector (of the MultiStart's size).
using Objective = FunctionRef<double(std::span<const double> x)>;
// The gradient of the objective at an admissible parameter vector, into g.
// Optional: without it the gradient is formed by differences.
using Gradient = FunctionRef<void(std::span<const double> x, std::span<double> g)>;
// Whether a parameter vector lies in the admissible region.
using Admissible = FunctionRef<bool(std::span<const double> x)>;

struct MultiStartOptions {
  int maxIter = 500;        // BFGS iterations of one local run
  int maxPolish = 5;        // restarts from the point reached (the polish)
  double fTol = 1e-12;      // relative decrease of the objective that ends a run
  double xTol = 1e-10;      // relative step that ends a run
  // Objective evaluations after which a run stops where it is (0: no limit).
  // A run that needs this many creeps along a boundary where the objective
  // has no minimum (a variance parameter towards 0).
  long maxEvaluations = 0;
};

// The best point found. f is +inf when no start could be evaluated.
struct MultiStartResult {
  double f = std::numeric_limits<double>::infinity();
  std::vector<double> x;  // where f was reached
  int start = -1;         // which start (0-based) reached it; -1 when none
  int runs = 0;           // starts that were admissible and run
};

class MultiStart {
 public:
  // Work space for parameter vectors of n elements.
  explicit MultiStart(int n, MultiStartOptions opt = {});

  int size() const { return n_; }

  // A local minimisation from x, which is replaced by the point reached.
  // Returns the objective there, or +inf (x unchanged) when the start is
  // outside the region or its objective is not finite.
  double minimise(Objective f, Admissible ok, std::span<double> x);
  double minimise(Objective f, std::span<double> x);  // region: where f is finite
  double minimise(Objective f, Gradient g, Admissible ok, std::span<double> x);

  // One local minimisation from each start (starts holds k*n values, start i
  // at [i*n, (i+1)*n)). The best over all starts; the earliest start wins a tie.
  const MultiStartResult& run(Objective f, Admissible ok, std::span<const double> starts);
  const MultiStartResult& run(Objective f, std::span<const double> starts);
  const MultiStartResult& run(Objective f, Gradient g, Admissible ok,
                              std::span<const double> starts);

  const MultiStartResult& result() const { return best_; }

  // A known local minimum, such as the key polished on the printed data: a
  // later run that comes within `radius` of it (relative to each coordinate's
  // size, 0.01 at least) stops there, since it can only end at that minimum,
  // and returns the objective it has reached. This spares the polish of every
  // start that leads back to the key. forgetKnown() ends it.
  void setKnown(std::span<const double> x, double radius);
  void forgetKnown();

 private:
  bool feasible(Objective f, Admissible ok, std::span<const double> x, double& fx);
  bool gradient(Objective f, Admissible ok, double fx);
  void curvatureStart(Objective f, Admissible ok, double fx);
  double direction(bool diagonalOnly);
  double bfgs(Objective f, Admissible ok, double fx);
  double compass(Objective f, Admissible ok, double fx);
  bool nearKnown() const;
  bool spent() const;

  int n_;
  MultiStartOptions opt_;
  MultiStartResult best_;
  // work, all of size n (H: n*n)
  std::vector<double> x_, g_, xt_, gt_, d_, s_, y_, Hy_, H_, xs_, xr_;
  std::vector<char> upOpen_, downOpen_, held_;  // per coordinate, at x_
  std::vector<double> known_;
  double radius_ = 0;
  long evaluations_ = 0;  // of the current run
  bool central_ = false;  // central differences for the gradient
  const Gradient* grad_ = nullptr;  // the caller's gradient, during a run that has one
};

// Whether a key is beaten: the best objective found is lower than the key's by
// more than relTol * max(1, |key|). The key's objective should itself be the
// local minimum polished from the key on the printed data, so that what is left
// is the difference between two optima, not the rounding of the key.
bool keyBeaten(double best, double key, double relTol = 1e-8);

}  // namespace kv
