// KORVELAN-REGRE3: dynamic consumption-function exams,
//   C(t) = b1 + b2*Y(t) + b3*C(t-1) + u(t).
// The exam routine and the state it shares between its files: generation,
// calibration and search (generation.cpp), the model's evaluator, its residual
// covariance and the restricted fit (model.cpp), the statistics of the key
// (statistics.cpp), and the exam file and solution block (output.cpp).
#pragma once

#include <span>

#include "frame/leastsq.hpp"
#include "frame/matrix.hpp"
#include "frame/numols.hpp"
#include "frame/run.hpp"
#include "frame/skeleton.hpp"

namespace kv {

// Writes one consumption-function exam per student and the solutions
// document; ends the run.
void EXAMRG3(Run& run);
// The shape of data file the exam needs, checked once the series are read and
// before the coefficients: the data file of another program is refused by it.
void shapeRegre3(Run& run);

// The model evaluator: YOUT(1) := COEF(2)*X(2,IT) + COEF(1)*X(1,IT) +
// COEF(3)*YLAG(1,IT-1) + USTOC(1), added in that order. Row 1 of X is the
// constant, row 2 income. Period 1 has no period before it: its lag is 0.
void EVALLAG(const double* YT, const double* X, int NEXO, int NOBS, int IT, const double* YLAG,
             int NEND, const double* USTOC, const double* COEF, double* YOUT, int& IERR,
             int NSTOC, int NCOEF);

namespace regre3 {

inline constexpr int K = 3;         // coefficients: constant, income, lagged consumption
inline constexpr int MAXOBS = 161;  // periods the data file may hold
inline constexpr int MAXEXO = 6;    // exogenous series the data file may hold

const Layout& rowLayout();  // (I5,2X,5F15.6): label, consumption, constant, income

// The rounded sample as the fits and the statistics read it: row 1 of RS is
// consumption C(t), rows 2..4 the regressors X(1,t) constant, X(2,t) income
// and X(3,t) lagged consumption C(t-1), for columns NINIT..NFINSM (column
// NINIT-1 holds the pre-sample period that gives the first lag).
struct Sample {
  const Matrix& RS;
  int NINIT = 0, NFINSM = 0;
  double C(int t) const { return RS(1, t); }
  double X(int k, int t) const { return RS(1 + k, t); }
  int n() const { return NFINSM - NINIT + 1; }
};

// The restricted model b2 = b3 - b3^2, fitted by least squares with b1
// concentrated out: b3 = a, b2 = a - a*a.
struct RestrictedFit {
  bool converged = false;  // false: no minimum found (the student is redone)
  int ITER = 0;            // Newton steps of the run that ended at the minimum
  double a = 0;            // the restricted b3
  double b1 = 0;           // the restricted constant at a
  // The Newton path from the start value ended elsewhere than at the
  // least-squares minimum (or did not end): the minimum was found from the
  // stationary points of the profiled sum of squares instead.
  bool replaced = false;
  bool newtonConverged = false;  // the path from the start value converged ...
  double aNewton = 0;            // ... at this a
};

// RESTFIT: the restricted fit from the start value a0. Newton's method on the
// residual sum of squares profiled over a, at most 30 steps, converged when
// the squared step falls below 1e-20. Where that path ends at the global
// least-squares minimum its result stands as it is; otherwise the minimum is
// taken from the real roots of the profile's derivative (a cubic), each
// polished by the same Newton steps, and the one with the smallest residual
// sum of squares is reported.
RestrictedFit RESTFIT(const Sample& s, double a0);

// One Newton step of the restricted fit at a: the concentrated constant at a
// and the next a. The sums run over t = NINIT..NFINSM in increasing t.
struct NewtonStep {
  double b1 = 0, anew = 0;
};
NewtonStep newtonStep(const Sample& s, double a);

// The residual sum of squares of C on (b1, b2, b3) over the sample, each
// residual formed as ((C(t) - b1) - b2*Y(t)) - b3*C(t-1).
double restrictedRss(const Sample& s, double b1, double b2, double b3);

// The round value a uniform u selects from four, by strict comparisons: the
// first, then the second if u > 0.25, the third if u > 0.5, the fourth if
// u > 0.75.
double pick(double u, const double (&values)[4]);

// The answers of the solution block beside the estimates.
struct WaldForms {
  double wald = 0, w12 = 0, w13 = 0, w2 = 0, w3 = 0, wbis = 0;
};

struct Answers {
  int n = 0;                   // sample periods, whatever DOFSW says
  double b[K] = {}, Var = 0;   // the estimates and RSS / NDOF
  double t[K] = {};            // t-ratios with Var
  double LRP = 0, seLRP = 0;   // long-run propensity and its asymptotic standard error
  double r = 0, q = 0;         // the restriction in its two algebraic forms
  WaldForms H, OP;             // with Var (X'X)^-1 and with the outer product of the scores
  double logLu = 0, logLr = 0;
  RestrictedFit rfit;
  double br[K] = {}, Varr = 0;  // restricted coefficients and RSS_r / NDOF
  double LR = 0, LM = 0;
};

// The quadratic form g'Vg of a gradient of (b2, b3) and a 2 x 2 block V held
// by columns (V11, V21, V12, V22), summed as (g1 V11 + g2 V21) g1 + (g1 V12 +
// g2 V22) g2.
double QF(const double g[2], const double V[4]);

// The six Wald forms of the restriction with the covariance block V of (b2, b3).
WaldForms waldForms(double b2, double b3, const double V[4]);

// The routine's state for the run, made at set-up.
struct Exam : ExamState {
  using ExamState::ExamState;
  bool DOFSW = false;      // variances divided by n - 3 (true) or by n (false)
  double CTONDI[4] = {};   // b1, b2, b3 and the variance, as the key prints them
  double VARTRG = 0;       // the target variance, Var + 1e-8
  double SIGTRG = 0;       // its square root
  double SIGGEN = 0;       // the generating standard deviation of the disturbances
  double CGEN[K] = {};     // the generating coefficients
  double CEST[K] = {};     // the current estimates
  Matrix ZDRAW;            // (3, NOBS): the student's standard normal draws
  NumOlsWork ols;          // work of OLSNUM and RESCOVD
  Matrix RS;               // (1 + K, NOBS): the rounded sample (see Sample)
  Vec<double> YINC;        // (NOBS): income as extended from the data file
  double DBEST = 0;        // the best distance of the search
  double W[4] = {};        // MATINV work
  LsFit last;              // the most recent fit on the rounded sample
  double lastVar = 0;      // its variance RSS / NDOF

  // The divisor of every estimated variance: n, or n - NCOEF with DOFSW, for
  // the sample as it stands.
  double NDOF() const;
  Sample sample() const { return Sample{RS, a.NINIT, a.NFINSM}; }
  MatView xtxinv() { return {a.VCOV.data(), a.NCOEF}; }
};

// The exam file, the solution block and the progress line of the student.
// With `requireFit`, writes nothing and returns false when an answer is too
// wide for its field (the pass on the data as read prints it anyway).
bool output(Exam& ex, const Answers& r, bool requireFit);

// What statistics() found: Ok, or why the student cannot be given this key.
enum class StatsStatus { Ok, NoRestrictedMinimum, OuterProductSingular };

// Every statistic of the key from the final fit `f` on the rounded sample,
// its inverse cross-product matrix V and the divisor NDOF of its variances.
StatsStatus statistics(const Sample& s, const LsFit& f, MatView V, double NDOF, Answers& r);

}  // namespace regre3
}  // namespace kv
