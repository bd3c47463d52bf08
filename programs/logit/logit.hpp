// KORVELAN-LOGIT: binary logit exams,
//   logit prob(Y(i) = 1) = b1 + b2*REV(i) + b3*WAIT(i) + b4*RELIAB(i).
// The exam routine and the state it shares between its files: generation and
// the trial loop (generation.cpp), the estimator (estimator.cpp), the answers
// of the key (statistics.cpp), and the exam file and solution block
// (output.cpp).
#pragma once

#include <string>

#include "frame/matrix.hpp"
#include "frame/run.hpp"
#include "frame/skeleton.hpp"
#include "programs/logit/estimator.hpp"
#include "programs/logit/statistics.hpp"

namespace kv {

// Writes one logit exam per student and the solutions document; ends the run.
void LOGEXAM(Run& run);
// The shape of data file the exam needs, checked once the series are read and
// before the coefficients: the data file of another program is refused by it.
void shapeLogit(Run& run);

namespace logit {

inline constexpr int MAXOBS = 861;  // periods the routine holds
inline constexpr int MAXEXO = 6;    // exogenous series it holds

// The layout of a printed data row: number, Y, the intercept's regressor,
// REV, WAIT, RELIAB.
const Layout& rowLayout();

// The routine's state for the run, made at set-up.
struct Exam : ExamState {
  using ExamState::ExamState;
  Vec<double> CGEN, CEST;  // (NCOEF) generating coefficients, current estimates
  Vec<double> CLAST;       // (NCOEF) the estimates before the latest estimation
  Vec<double> U;           // (NOBS) the student's uniforms, one per sample period
  int NTRIAL = 0;          // trials since the tolerance last doubled, 1..20
  int NDOUBL = 0;          // doublings of the tolerance in this attempt
  int NUMPROV = 0;         // trials used: NTRIAL + 20 NDOUBL
  int NUNI = 0;            // ones in the simulated sample
  double TOLRND = 0;       // tolerance of the trial loop
  int IER = 0;             // error flag of the solver and the estimator
  int IBLKR[1] = {0};      // the block of the fit without RELIAB
  LogitWork work;          // the estimator's work and results (V, fitted index and probability)
  Answers ans;             // the key of the current student
  Vec<double> row;         // one row read back through the printed layout: Y, the regressors

  LogitSample sample() const;
  LogitBlocks blocks() const;
};

// The exam paper of the accepted student on the exam-file unit, then the
// solution block; the exam file is opened and closed here.
void writeExam(Exam& ex);

// The position (from 1) of the first value of the solution block that would
// not print as a number in its field, or 0 when all fit; `name` receives the
// label of that value.
int keyOverflow(const Exam& ex, std::string& name);

}  // namespace logit
}  // namespace kv
