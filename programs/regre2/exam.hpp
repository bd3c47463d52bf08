// The exam routine of KORVELAN-REGRE2.
#pragma once

#include "frame/driver.hpp"

namespace kv {

// Writes one time-series regression exam per student and the solutions
// document; ends the run.
void EXAMRG2(ExamArgs& a);

}  // namespace kv
