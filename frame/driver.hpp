// The program entry, the data-file driver and the coefficient readers, and the
// exam argument list they hand to every program's exam routine.
#pragma once

#include <string>

#include "frame/matrix.hpp"

namespace kv {

inline constexpr int MAXSER = 120;       // series of each kind the name tables hold
inline constexpr int AREA_SIZE = 2400000; // workspace units of four bytes

// The exam argument list: what the driver hands to the exam routine, which owns
// all of it from then on and may change any of it. The arrays are sized from
// the control record at set-up and live for the whole run; each starts at zero
// unless the driver fills it.
struct ExamArgs {
  int NINIT = 0;    // column of the first sample period
  int NFINSM = 0;   // column of the last sample period
  int NINIPER = 0;  // first sample period (control value)
  Matrix YOBS;      // (NEND, NOBS) endogenous series as read
  int NEND = 0;
  int NOBS = 0;     // period columns held; column 1 is period NFIRST
  Matrix XOBS;      // (NEXO, NOBS) exogenous series as read
  int NEXO = 0;
  Vec<double> USTOC;  // (NSTOC) disturbances of one period, zero
  int NSTOC = 0;
  Matrix YDET;        // (NEND, NOBS) copy of YOBS
  Vec<double> YPREV;  // (NEND) zero
  Vec<double> COEF;   // (NCOEF) coefficients as read
  int NCOEF = 0;
  Matrix DERB;        // (MAXDER, NCOEF) zero
  Vec<double> VENDB;  // (NEND) zero
  Matrix DERA;        // (MAXDER, NCOEF) zero
  Matrix VCOV;        // (NCOEF, NCOEF) coefficient covariance, or zero
  Vec<double> VENDA;  // (NEND) zero
  Vec<std::string> EXONAM;  // (120) names of the exogenous series, 8 characters
  Vec<std::string> ENDNAM;  // (120) names of the endogenous series, 8 characters
  Matrix YSSQ;        // (NEND, NOBS) zero
  Vec<int> IDISP;     // (NEND) display flags of the endogenous headers
  Vec<int> IXDISP;    // (NEXO) flags of the exogenous headers
  Vec<double> WNORM;  // (NOBS + 1) zero
  Matrix URES;        // (NSTOC, NOBS) residual series as read
  Matrix SIGU;        // (NSTOC, NSTOC) zero
  int NFIRST = 0;     // period of column 1 (adjusted)
  int ISEED = 0;      // 0 on entry; each exam routine sets its own seed
  Vec<int> IU1, IU2;  // (NSTOC) first and last period of each residual series
  Vec<double> SQT;    // (NSTOC) zero
  Matrix WEND;        // (NEND, NEND) zero
  int NSTUD = 0;      // number of students; 0: work on the data as read
  Matrix YSTOC;       // (NEND, NOBS) copy of YOBS
  int IDYN = 0;
  Matrix YSUM;        // (NEND, NOBS) zero
  int NREPBL = 0;
  Matrix YMAX, YMIN;  // (NEND, NOBS) zero
  int MPREND = 0;     // endogenous series whose display flag is 0
  Vec<int> IBLK;      // (NCOEF) size of each coefficient block
  int MAXDER = 0;     // NEND, at most 19
  Vec<double> EMPTY1, EMPTY2, EMPTY3;  // three empty arrays
  int P20 = 0, P21 = 0;
  int NSIM = 0;       // number of sample periods
  Vec<int> IX1, IX2;  // (NEXO) first and last period of each exogenous series
  Vec<int> IY1, IY2;  // (NEND) first and last period of each endogenous series
  Vec<double> COEF2;  // (NCOEF2) copy of COEF that the model evaluator reads
  int NCOEF2 = 0;

  // Not part of the list: what the driver knows besides, for messages.
  std::string dataFile;  // "KORVELAN-REGRE1.DAT", ...
  int NLAST = 0;         // last period of the data (adjusted)
};

// Reads the coefficient blocks (and the covariance triangle) from unit 1.
using CoefReader = void (*)(ExamArgs& a);
void COEFRD(ExamArgs& a);   // blocks only
void COEFCOV(ExamArgs& a);  // blocks, then the lower triangle of VCOV

// The exam routine of a program: never returns; ends the run through stop().
using ExamRoutine = void (*)(ExamArgs& a);

// Empty hooks the frame calls at fixed points.
void USRDATA(ExamArgs& a);
void USRINIT();

struct ProgramSpec {
  std::string name;  // "KORVELAN-REGRE1": the data file is name + ".DAT"
  CoefReader reader;
  ExamRoutine exam;
};

// The first free index of the workspace for these control values: one more than
// the four-byte units that the driver's arrays take.
long long areaFirstFree(int NEND, int NEXO, int NSTOC, int NCOEF, long long NOBS);

// The program entry: opens the data file, reads the control record, checks and
// sizes the workspace, reads the data (SIMDRV) and calls the exam routine.
// Returns the run's exit status: 0 for a normal end, non-zero for an error end.
int MAINPROG(const ProgramSpec& program);

// The data-file driver, from the record after the control record on. Never
// returns normally: it ends in the exam routine.
void SIMDRV(ExamArgs& a, const ProgramSpec& program, int NFINPER);

}  // namespace kv
