// KORVELAN-LOGIT's exam routine.
#pragma once

#include "frame/driver.hpp"

namespace kv {

// The logit exam: never returns; ends the run.
[[noreturn]] void LOGEXAM(ExamArgs& a);

}  // namespace kv
