// KORVELAN-REGRE2: time-series regression exams,
//   REALINV(t) = b1 + b2*REALGNP(t) + b3*REALINT(t) + u(t).
// The exam routine and the state it shares between its files: generation,
// calibration and search (generation.cpp), the statistics of the key
// (statistics.cpp), and the exam file and solution block (output.cpp).
#pragma once

#include <span>

#include "frame/leastsq.hpp"
#include "frame/matrix.hpp"
#include "frame/numols.hpp"
#include "frame/run.hpp"
#include "frame/skeleton.hpp"

namespace kv {

// Writes one time-series regression exam per student and the solutions
// document; ends the run.
void EXAMRG2(Run& run);
// The shape of data file the exam needs, checked once the series are read and
// before the coefficients: the data file of another program is refused by it.
void shapeRegre2(Run& run);

namespace regre2 {

inline constexpr int K = 3;          // regressors: CONSTANT, REALGNP, REALINT
inline constexpr int KA = K + 2;     // and the two lagged residuals of the LM test
inline constexpr int MAXOBS = 161;   // periods the rounded sample holds
inline constexpr int MAXEXO = 6;     // regressors the rounded sample holds
inline constexpr double FOREC_TEST = 165;  // the value the one-sided forecast test compares with

const Layout& rowLayout();

// The routine's state for the run, made at set-up.
struct Exam : ExamState {
  using ExamState::ExamState;
  double CTONDI[4] = {};  // b1, b2, b3 and the variance, as the key prints them
  double PHIMA[2] = {};   // moving-average weights of the disturbances
  double TCOV = 0;        // the target variance of the disturbances, V + 0.0001
  double TFAC = 0;        // its Cholesky factor
  double CEST[K] = {};    // the current estimates
  Matrix ZDRAW;           // (3, NOBS): draws, then whitened residuals
  Vec<double> ZRAW;       // (NOBS): the draws before the moving average
  Matrix FBASE;           // (NEND, NOBS): fitted values of the derivative pass
  NumOlsWork ols;         // work of OLSNUM and RESCOV
  Matrix RS;              // (1 + MAXEXO, MAXOBS): rounded sample, y(t) then X(1..NEXO, t)
  double W[27] = {};      // MATINV work
  LsFit last;             // the most recent fit on the rounded sample

  double y(int t) const { return RS(1, t); }
  double X(int j, int t) const { return RS(1 + j, t); }
  MatView xtxinv() { return {a.VCOV.data(), a.NCOEF}; }
  // URES(1, .): the residuals of the rounded sample, e[t - 1] for column t.
  std::span<double> e() { return {&a.URES(1, 1), static_cast<size_t>(a.NOBS)}; }
};

// The fit on the rounded sample; stops the run on an inversion failure. The
// residuals go to `resid` (indexed by column) when it is given.
LsFit roundedFit(Exam& ex, double* resid);

// A fit on the printed table that cannot be made: " INVERSION ERROR=" with the
// code and a line naming the fit (`fit`) and the likely cause in the data; the
// run ends without the closing lines.
[[noreturn]] void inversionError(Exam& ex, int ierr, std::string_view fit);

// The rounded sample as the statistics read it: REALINV y(t) and the
// regressors X(j, t) of the columns t = NINIT..NFINSM.
struct Sample {
  const Matrix& RS;  // row 1 y(t), rows 2.. X(j, t)
  int NINIT = 0, NFINSM = 0;
  double y(int t) const { return RS(1, t); }
  double X(int j, int t) const { return RS(1 + j, t); }
  int n() const { return NFINSM - NINIT + 1; }
};

// The answers of the solution block beside the estimates.
struct Answers {
  int n = 0, df = 0, df2 = 0;
  double t[K] = {};
  double Urss = 0, Rrss = 0, F = 0;  // the F test of both slopes
  double Forec = 0, Forec5 = 0, seFor = 0, tUnil = 0, dforec = 0;
  double DW = 0;
  double LM = 0, FLM = 0;
};

// t-ratios, the residuals e[t - 1] of the accepted fit f (inverse in V), the F
// test of both slopes, the forecast at the regressors of the last sample year
// and the Durbin-Watson value.
void basicStatistics(const Sample& s, const LsFit& f, MatView V, std::span<double> e,
                     Answers& r);

// The Durbin-Watson value of the residuals e[t - 1], t = NINIT..NFINSM.
double durbinWatson(std::span<const double> e, int NINIT, int NFINSM);

// The Lagrange-multiplier test for autocorrelation of order 2: the residuals
// regressed on the regressors and e(t-1), e(t-2) (0 before the sample: e needs
// the columns NINIT-2 and NINIT-1, which this sets), its n R^2 form LM, and
// the F form FLM from the regressions of y with and without the lagged
// residuals (the latter inverted in V). W: MATINV work of KA doubles. Returns
// 0, or the first non-zero inversion error code.
int lmTest(const Sample& s, std::span<double> e, MatView V, double* W, Answers& r);

// The exam file, the solution block and the progress line of the student.
// With `requireFit`, writes nothing and returns false when an answer is too
// wide for its field (the pass on the data as read prints it anyway).
bool output(Exam& ex, const LsFit& f, const Answers& r, bool requireFit);

}  // namespace regre2
}  // namespace kv
