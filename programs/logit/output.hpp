// The logit exam's paper EXAMnnn.TXT and its solution block in EXAMOUT.TEX.
#pragma once

#include <span>
#include <string>

#include "frame/matrix.hpp"
#include "frame/records.hpp"
#include "programs/logit/statistics.hpp"

namespace kv::logit {

// The layout of a printed data row: number, Y, the intercept's regressor,
// REV, WAIT, RELIAB.
const Layout& rowLayout();

// The printed sample: rows NINIT..NFINSM of the outcome (row 1 of Y) and the
// regressors X(1..NEXO, t), numbered from 1.
struct PrintedSample {
  const Matrix& Y;
  const Matrix& X;
  int NEND = 0, NEXO = 0, NINIT = 0, NFINSM = 0;
  std::span<const std::string> ENDNAM, EXONAM;
};

// Writes the paper of student ISTUD on the exam-file unit (opened by the caller).
void writeExamPaper(int ISTUD, const PrintedSample& s);

// Appends the student's solution block to the solutions document.
void writeSolutionBlock(int ISTUD, const Answers& a);

// The first value of the solution block that would not print as a number in
// its field (not finite, or too wide), or nullptr when all fit.
const char* keyValueThatDoesNotFit(const Answers& a);

}  // namespace kv::logit
