// KORVELAN-KLEIN1: simultaneous-equations exams on random variants of Klein's
// model I. The exam routine KLEXAM and the state its phases share:
//   exam.cpp        set-up, the student loop and its redo paths, the pass on
//                   the data as read, the end of each student's turn;
//   variant.cpp     the data extension and the student's variant (draws,
//                   targets, sample shift, size test, working data);
//   phases.cpp      the round-number search, the estimation stage, the exam
//                   paper and the solution block;
//   model.cpp, solvers.cpp
//                   the model and its one-period solvers;
//   estimation.cpp, lsq.cpp, ols.cpp, tsls.cpp, nls.cpp
//                   what the estimators share, their least-squares solves,
//                   OLS, the instruments, 2SLS and 3SLS, the nonlinear fits;
//   identify.cpp    the rank-condition and iteration matrices;
//   checks.cpp, options.cpp
//                   the checks of generated data, the exam options.
#pragma once

#include <string>

#include "frame/run.hpp"
#include "frame/skeleton.hpp"
#include "programs/klein1/model.hpp"
#include "programs/klein1/options.hpp"
#include "programs/klein1/roles.hpp"
#include "programs/klein1/solvers.hpp"
#include "programs/klein1/variant.hpp"

namespace kv {
// Writes one Klein-I exam per student and the solutions document; ends the run.
void KLEXAM(Run& run);
}  // namespace kv

namespace klein {

inline constexpr int SEED = 9122014;
inline constexpr int MAXOBS = 161;   // period columns the program's arrays hold
inline constexpr int MAXNAMES = 300;

// The state of the exam routine for the run, made at set-up.
struct Exam {
  explicit Exam(kv::Run& r) : run(r), a(r.args), io(r.io) {}
  kv::Run& run;
  kv::ExamArgs& a;
  kv::Units& io;

  kv::Skeleton sk;      // ISTUD, NINIT0, NFINSM0, ISHIFT, NPROVE, the probe's IEQ and MAXBLK
  Options opt;          // the four exam options
  int MAXPRV = 99;      // calibration passes of the round-number search
  int NCOMAX = 0;       // largest number of coefficient slots of one equation
  kv::Vec<std::string> LAGNAM{NKLEIN};  // names of the lagged variables ("C-1", ...)
  kv::Matrix XHIS;      // (NEXO, NOBS) the exogenous series as read
  Observed obs;         // the observed columns of every series
  Variant var;          // the student's variant and the extended data
  Cells cells;          // the work cells of the common estimation list
  Blocks blocks;        // XREG, RHO, SFLAG, the solvers' matrices and counters,
                        // NENDK and the rank-condition matrices
  IterationMatrices iteration;  // the Jacobi and Gauss-Seidel matrices ITERMAT fills
  ClockReading ITSTART; // the time of day at the end of the set-up
  bool historical = false;  // the pass on the data as read

  // The evaluators and solvers, bound to the run's state.
  KleinLin KLEINLIN;
  KleinLn KLEINLN{blocks, io};
  KleinEx KLEINEX{blocks, io};
  KleinAr KLEINAR{blocks, io};
  Gauslin GAUSLIN{blocks, io};
  Gausnonl GAUSNONL{blocks, io};

  // The common estimation list over the exam's storage, with first sample
  // period NINIT (the AR(1) exercise passes NINIT + 1).
  EstList list(int NINIT);
};

// How a phase of an attempt ended.
enum class Step {
  Continue,  // go on with the next phase
  Redo,      // redo the student (the phase has written its reason, if any)
};

// The phases after the variant draw, in the order of an attempt.
// The round-number search, its polishing and the final data of a student.
Step searchPhase(Exam& ex);
// The estimation stage: every estimator, the solutions, the matrices.
Step estimationStage(Exam& ex);
// The exam paper EXAMnnn.TXT and the student's solution block.
void writePaperAndBlock(Exam& ex);

}  // namespace klein
