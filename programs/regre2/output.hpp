// What KORVELAN-REGRE2 writes for an accepted student: the exam file, the
// solution block and the console progress line.
#pragma once

#include "frame/driver.hpp"
#include "programs/regre2/statistics.hpp"

namespace kv::regre2 {

// The counts of the progress line.
struct Progress {
  int ISTUD = 0, NPROVC = 0, NPROVE = 0;
};

void writeExam(const ExamArgs& a, const Sample& s, const Fit& f, const Answers& r,
               const Progress& p);

}  // namespace kv::regre2
