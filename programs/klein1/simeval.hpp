// One estimation exercise of the Klein exam from start to end: estimate, the
// residual covariance, the static and the dynamic solution of the sample with
// their RMSE and MAPE, the forecasts of the two periods after the sample with
// the standard errors the disturbances give them, and the impact and lag-1
// multipliers of every exogenous variable, with the acceptance tests of the
// dynamic fit and of the signs of the tax and spending multipliers.
#pragma once

#include "programs/klein1/roles.hpp"

namespace klein {

// SIMEVAL's results for one exercise (at most 8 endogenous and 7 exogenous
// variables).
struct SimResults {
  kv::Vec<double> FORC1{8}, FORC2{8};    // forecasts of NFINSM + 1 and NFINSM + 2
  kv::Vec<double> RMSES{8}, RMSED{8};    // RMSE of the static and the dynamic solution
  kv::Vec<double> MAPES{8}, MAPED{8};    // MAPE of both (-99.99: a data value <= 0)
  kv::Matrix IMPMLT{8, 7}, LAG1MLT{8, 7};  // (i, k): exogenous k on endogenous i
  kv::Vec<double> RDFST1{8}, RDFST2{8};  // standard errors of the two forecasts
};

// What went wrong in a call, whatever the mode: the estimator's flag (0 when
// it succeeded; the call then ended at once) and whether a solver call of the
// solutions, forecasts or multipliers failed. In strict mode the call ends at
// the first failure; in lenient mode (KSTOP = 0) it goes on through failed
// solutions, and the caller learns here what the returned IER alone would not
// tell.
struct SimFailures {
  int estimator = 0;
  bool solver = false;
};

// SIMEVAL: the exercise with ESTIM, MODEL and SOLVER over NINIT..NFINSM of
// the list. A failed estimator ends the call with its IER. KSTOP != 0
// (strict): any other failure ends the call with IER = 1. KSTOP = 0
// (lenient): the work goes on through failed solutions and tests, and IER is
// the flag of the last solver call.
// Columns NFINSM + 1 and NFINSM + 2 of YHIS and XOBS are overwritten with
// copies of column NFINSM.
SimFailures SIMEVAL(EstList& L, SimResults& R, Solver SOLVER, Model MODEL, Estim ESTIM,
                    kv::Matrix& WK);

// R(i) := the root mean squared difference of YS(i, t) from YH(i, t) over
// N1..N2 (divided by the number of periods), i = 1..NEND.
void RMSECOMP(kv::Vec<double>& R, int N1, int N2, int NEND, const kv::Matrix& YH,
              const kv::Matrix& YS);

// R(i) := the mean absolute percentage difference of YS(i, t) from YH(i, t)
// over N1..N2, or -99.99 when a data value YH(i, t) of the span is <= 0.
void MAPECOMP(kv::Vec<double>& R, int N1, int N2, int NEND, const kv::Matrix& YH,
              const kv::Matrix& YS);

}  // namespace klein
