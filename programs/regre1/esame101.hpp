// The exam routine of KORVELAN-REGRE1.
#pragma once

#include "frame/driver.hpp"

namespace kv {

// Writes one cross-section regression exam per student and the solutions
// document; ends the run.
void ESAME101(ExamArgs& a);

}  // namespace kv
