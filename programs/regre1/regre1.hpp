// KORVELAN-REGRE1: cross-section regression exams,
//   INCOME(i) = b1 + b2*HOURS(i) + b3*AGE(i) + b4*EDU(i) + u(i).
// The exam routine and the state it shares between its files: generation and
// calibration (generation.cpp), the statistics of the key (statistics.cpp),
// and the exam file and solution block (output.cpp).
#pragma once

#include "frame/leastsq.hpp"
#include "frame/matrix.hpp"
#include "frame/run.hpp"
#include "frame/skeleton.hpp"

namespace kv {

// Writes one cross-section regression exam per student and the solutions
// document; ends the run.
void ESAME101(Run& run);
// The shape of data file the exam needs, checked once the series are read and
// before the coefficients: the data file of another program is refused by it.
void shapeRegre1(Run& run);

namespace regre1 {

inline constexpr int K = 4;          // regressors: constant, HOURS, AGE, EDU
inline constexpr int MAXOBS = 161;   // observations the rounded sample holds
inline constexpr int MAXEXO = 6;     // regressors the rounded sample holds

// The two persons of the forecast and the equal-income test
// (constant, HOURS, AGE, EDU).
inline constexpr double X0[K] = {1, 40, 23, 16};
inline constexpr double X1[K] = {1, 40, 60, 5};

const Layout& rowLayout();

// The routine's state for the run, made at set-up.
struct Exam : ExamState {
  using ExamState::ExamState;
  double CTONDI[5] = {};  // b1..b4 and the variance, as printed
  double VT = 0;          // variance target
  double scale = 0;       // generating scale sqrt(VT)
  Matrix ZDRAW;           // (3, NOBS): draws, then rescaled residuals
  Matrix RS;              // (1 + MAXEXO, MAXOBS): rounded sample, y(t) then X(1..NEXO, t)
  double W[27] = {};      // MATINV work
  LsFit last;             // the most recent fit on the rounded sample
  double e[MAXOBS] = {};  // residuals of the final fit, e[t - 1] for observation t

  double y(int t) const { return RS(1, t); }
  double X(int j, int t) const { return RS(1 + j, t); }
  MatView xtxinv() { return {a.VCOV.data(), a.NCOEF}; }
};

// The fit on the rounded sample; stops the run on an inversion failure.
LsFit roundedFit(Exam& ex, double* resid);

// The answers of the exam, computed from the rounded sample after the final fit.
struct Answers {
  int n = 0;
  double varN = 0, t[K] = {}, t4unilat = 0, F = 0, Rrss = 0, Urss = 0, LR = 0;
  double forec = 0, seFor = 0, resetF = 0, equalF = 0;
};

Answers statistics(Exam& ex, const LsFit& f);

// The exam file, the solution block and the progress line of the student.
// With `requireFit`, writes nothing and returns false when an answer is too
// wide for its field (the check pass on the data as read prints it anyway).
bool output(Exam& ex, const Answers& r, bool requireFit);

// A fit on the printed table that cannot be made: " INVERSION ERROR=" with the
// code and a line naming the fit (`fit`) and the likely cause in the data; the
// run ends without the closing lines.
[[noreturn]] void inversionError(Exam& ex, int ierr, std::string_view fit);

}  // namespace regre1
}  // namespace kv
