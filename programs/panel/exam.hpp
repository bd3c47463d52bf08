// The exam routine of KORVELAN-PANEL.
#pragma once

#include "frame/driver.hpp"

namespace kv {

// Writes one random-effects panel exam per student and the solutions
// document; ends the run.
void ESAME06(ExamArgs& a);

}  // namespace kv
