// The program entry, the data-file driver and the coefficient readers: they
// read the data file into the run's exam argument list and hand the run to the
// program's exam routine.
#pragma once

#include <iosfwd>
#include <string>

#include "frame/run.hpp"

namespace kv {

inline constexpr int AREA_SIZE = 2400000;  // workspace units of four bytes

// Reads the coefficient blocks (and the covariance triangle) from unit 1.
using CoefReader = void (*)(Run& run);
void COEFRD(Run& run);   // blocks only
void COEFCOV(Run& run);  // blocks, then the lower triangle of VCOV

// The exam routine of a program: never returns; ends the run through stop().
using ExamRoutine = void (*)(Run& run);

// Empty hooks the frame calls at fixed points.
void USRDATA(ExamArgs& a);
void USRINIT();

// Refuses, with the program's own message, a data file whose series do not
// have the shape the program needs (the data file of another program).
// Called once the series are read, before the coefficients.
using ShapeCheck = void (*)(Run& run);

struct ProgramSpec {
  std::string name;  // "KORVELAN-REGRE1": the data file is name + ".DAT"
  CoefReader reader;
  ExamRoutine exam;
  ShapeCheck shape = nullptr;
};

// The first free index of the workspace for these control values: one more than
// the four-byte units that the driver's arrays take.
long long areaFirstFree(int NEND, int NEXO, int NSTOC, int NCOEF, long long NOBS);

// The program entry: makes the run, opens the data file, reads the control
// record, checks and sizes the workspace, reads the data (SIMDRV) and calls the
// exam routine. Returns the run's exit status: 0 for a normal end, non-zero for
// an error end. Console records go to `console` (standard output when nullptr).
int MAINPROG(const ProgramSpec& program, std::ostream* console = nullptr);

// The data-file driver, from the record after the control record on. Never
// returns normally: it ends in the exam routine.
void SIMDRV(Run& run, const ProgramSpec& program, int NFINPER);

}  // namespace kv
