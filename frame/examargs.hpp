// The exam argument list: what the data-file driver hands to the exam routine,
// which owns all of it from then on and may change any of it. The arrays are
// sized from the control record at set-up and live for the whole run; each
// starts at zero unless the driver fills it. The exam routines use several of
// them as scratch space; each program's glossary entry says which.
#pragma once

#include <string>

#include "frame/matrix.hpp"

namespace kv {

inline constexpr int MAXSER = 120;  // series of each kind the name tables hold

struct ExamArgs {
  // Sample and data period.
  int NINIT = 0;    // column of the first sample period; the exam routine moves it per student
  int NFINSM = 0;   // column of the last sample period
  int NSIM = 0;     // number of sample periods, NFINSM - NINIT + 1 as read
  int NINIPER = 0;  // first sample period (control value)
  int NFIRST = 0;   // period of column 1 (the control value, widened to cover the sample)
  int NOBS = 0;     // period columns held; column 1 is period NFIRST

  // Control values.
  int NSTUD = 0;   // number of students; 0: work on the data as read
  int NREPBL = 0;  // a work count; several programs set it to 1 on the pass without students
  int NEND = 0;    // endogenous series
  int NSTOC = 0;   // residual series (stochastic equations)
  int NEXO = 0;    // exogenous series
  int NCOEF = 0;   // coefficients
  int IDYN = 0;    // the dynamic-solution switch; each exam routine stores its own value

  // Series as read, one column per period (column 1 = period NFIRST).
  Matrix YOBS;  // (NEND, NOBS) endogenous series; refilled over all columns by the extension
  Matrix XOBS;  // (NEXO, NOBS) exogenous series; refilled likewise, then the student's regressors
  Matrix URES;  // (NSTOC, NOBS) residual series as read; the exams keep residuals here
  Vec<int> IY1, IY2;  // (NEND) first and last period of each endogenous series
  Vec<int> IX1, IX2;  // (NEXO) first and last period of each exogenous series
  Vec<int> IU1, IU2;  // (NSTOC) first and last period of each residual series
  Vec<std::string> ENDNAM;  // (MAXSER) names of the endogenous series, 8 characters
  Vec<std::string> EXONAM;  // (MAXSER) names of the exogenous series, 8 characters
  Vec<int> IDISP;     // (NEND) display flags of the endogenous headers
  Vec<int> IXDISP;    // (NEXO) display flags of the exogenous headers
  int MPREND = 0;     // endogenous series whose display flag is 0

  // Coefficients.
  Vec<double> COEF;   // (NCOEF) as read; the exams keep the student's targets or estimates here
  Vec<int> IBLK;      // (NCOEF) size of each coefficient block (one block per equation)
  Matrix VCOV;        // (NCOEF, NCOEF) coefficient covariance as read (zero without it);
                      // the exams keep cross-product matrices and their inverses here
  Vec<double> COEF2;  // (NCOEF2) the copy of COEF that the model evaluator reads
  int NCOEF2 = 0;     // NCOEF

  // Copies of the endogenous series.
  Matrix YSTOC;  // (NEND, NOBS) copy of YOBS: the generated (stochastic) data of the exams
  Matrix YDET;   // (NEND, NOBS) copy of YOBS; scratch of the Klein exam
  Matrix YSUM;   // (NEND, NOBS) zero; the observed endogenous values the extension refills from

  // Work arrays, zero on entry: each exam routine gives them its own roles.
  Vec<double> USTOC;  // (NSTOC) disturbances of one period, read by the model evaluator
  Vec<double> YPREV;  // (NEND) a solver's previous iterate; the probe's perturbed values
  Vec<double> VENDA;  // (NEND) the probe's base values
  Vec<double> VENDB;  // (NEND) work vector
  Matrix SIGU;        // (NSTOC, NSTOC) disturbance covariance
  Matrix WEND;        // (NEND, NEND) a Cholesky factor of the disturbance covariance
  Vec<double> SQT;    // (NSTOC) work vector
  Matrix DERB;        // (MAXDER, NCOEF) derivatives
  int MAXDER = 0;     // NEND, at most 19: rows of DERB
  Matrix YSSQ, YMAX, YMIN;  // (NEND, NOBS) work matrices
  Vec<double> WNORM;  // (NOBS + 1) work vector

  int ISEED = 0;  // the random stream's state: 0 on entry, each exam routine sets its own seed

  // Not part of the list: what the driver knows besides, for messages.
  std::string dataFile;  // "KORVELAN-REGRE1.DAT", ...
  int NLAST = 0;         // last period of the data (widened to cover the sample)
};

}  // namespace kv
