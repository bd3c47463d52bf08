// Everything one run of a program owns: the unit table and console, the exam
// argument list, the class list, the normal-deviate table and the solver's
// counters. Made once by the program entry and passed by reference; nothing of
// a run lives in global or static storage, so a test can start a new run by
// making a new Run.
#pragma once

#include <iosfwd>
#include <string>

#include "frame/examargs.hpp"
#include "frame/names.hpp"
#include "frame/random.hpp"
#include "frame/records.hpp"
#include "frame/solvers.hpp"

namespace kv {

struct Run {
  // `program` is the program's name ("KORVELAN-REGRE1"), for messages; console
  // records go to `console`, standard output when it is nullptr.
  explicit Run(std::string program = "", std::ostream* console = nullptr)
      : program(std::move(program)), io(console) {}

  std::string program;
  Units io;
  ExamArgs args;
  ClassList names;        // STNAME, filled by RDNAMES
  NorrndTable norrnd;     // NORRND's shuffle table, filled by its first call
  GaussdCounters gaussd;  // GAUSSD's iteration total and failure count
};

}  // namespace kv
