// KORVELAN-KLEIN1: simultaneous-equations exams on random variants of Klein's
// model I. The exam routine KLEXAM and the state its phases share:
//   exam.cpp        set-up, the student loop and its redo paths, the pass on
//                   the data as read, the end of each student's turn;
//   variant.cpp     the data extension and the student's variant (draws,
//                   targets, sample shift, size test, working data);
//   search.cpp      the round-number search, its polishing and the final data;
//   simeval.cpp     one estimation exercise: estimates, solutions, fit,
//                   forecasts and their standard errors, multipliers;
//   stage.cpp       the estimation stage: the six exercises and the matrices;
//   output.cpp      the exam paper and the solution block;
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
#include "programs/klein1/bestfit.hpp"
#include "programs/klein1/model.hpp"
#include "programs/klein1/options.hpp"
#include "programs/klein1/roles.hpp"
#include "programs/klein1/simeval.hpp"
#include "programs/klein1/solvers.hpp"
#include "programs/klein1/variant.hpp"

namespace kv {
// Writes one Klein-I exam per student and the solutions document; ends the run.
void KLEXAM(Run& run);
// The shape of data file the exam needs, checked once the series are read and
// before the coefficients: the data file of another program is refused by it.
void shapeKlein1(Run& run);
}  // namespace kv

namespace klein {

inline constexpr int SEED = 9122014;
inline constexpr int MAXOBS = 161;   // period columns the program's arrays hold
inline constexpr int MAXNAMES = 300;

// What the round-number search keeps for an attempt.
struct SearchState {
  kv::Vec<double> CFINAL;  // (NCOEF + 6) the generating values of the converged pass
  kv::Matrix UGEN;         // (3, NOBS) the disturbances of every generated period
  double DBEST = 0;        // the best one-sided distance of the polishing
  void allocate(int NCOEF, int NOBS) {
    CFINAL.resize(NCOEF + 6);
    UGEN.resize(3, NOBS);
  }
};

// One exercise of the estimation stage as the solution block prints it: the
// coefficients by slot, the precision values in packed unrestricted order
// (t-ratios or standard errors; the second t-ratios of 3SLS), the residual
// covariance and SIMEVAL's results.
struct ResultSet {
  kv::Vec<double> A{24};
  kv::Vec<double> prec{24};
  kv::Vec<double> prec2{24};
  kv::Matrix SIG{3, 3};
  SimResults sim;
};

// The results of the estimation stage for the student.
struct StageResults {
  ResultSet OLS, TSLS, THSLS;  // the linear model
  ResultSet LN, EX, AR;        // the consumption equation in logs, exponential, with AR(1) error
  double RHO = 0;              // the AR(1) coefficient
  double SERHO = 0;            // its standard error
};

// The state of the exam routine for the run, made at set-up.
// Of the skeleton's state it uses ISTUD, NINIT0, NFINSM0, ISHIFT, NPROVE and
// the probe's IEQ and MAXBLK.
struct Exam : kv::ExamState {
  using kv::ExamState::ExamState;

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
  SearchState search;   // the round-number search of the attempt
  StageResults res;     // the estimation stage's results
  BestFit bestFit{NSLOT, MAXOBS};  // the nonlinear keys against other starts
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
// The pass on the data as read: the printed rows through the table's layout,
// the logarithm of consumption from them. Redo when a value does not fit.
Step historicalData(Exam& ex);
// The estimation stage: every estimator, the solutions, the matrices.
Step estimationStage(Exam& ex);
// The exam paper EXAMnnn.TXT and the student's solution block. With
// `requireFit`, writes nothing and returns false when an answer of the block
// would not fit its field (the pass on the data as read prints it anyway).
bool writePaperAndBlock(Exam& ex, bool requireFit);

// The printed data table's row layout, "(I5,16F13.6)".
const kv::Layout& rowLayout();

}  // namespace klein
