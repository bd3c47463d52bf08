// The series generators of KORVELAN-ARMA and its model evaluator.
//
// A generator turns a parameter vector PAR = (b1, coefficients, s2) and a batch
// of standard normal shocks U into the series Y(NINIT..NFINSM), with the
// innovations e(t) = sqrt(s2) * U(t). All five take one argument list, so the
// exam calls each of them in one shape:
//   Y      out: the series, columns NINIT..NFINSM (no other column is touched)
//   PAR    in: the constant, the coefficients (MA before AR), the variance
//   K      the number of coefficients (PAR holds K + 1 values)
//   U      in: the shocks, columns NINIT..NFINSM
//   IER    out: 0 when the series is complete, 1 when it is rejected
//   Y0     the level before the sample (read by the AR and ARMA generators)
//   NMA, NAR  the orders q and p (not read)
// A coefficient test rejects unless 1 is greater than the absolute value (so a
// value that is not a number is rejected too); the variance must not be
// negative; a generated value beyond GENBIG in absolute value (or not a number)
// stops the series there, with IER = 1.
#pragma once

#include "programs/arma/models.hpp"

namespace kv::arma {

using Generator = void (*)(double* Y, const double* PAR, int K, int NINIT, int NFINSM,
                           const double* U, int& IER, double Y0, int NMA, int NAR);

// y(t) = (b1 + e(t)) + b2*e(t-1), e(NINIT-1) = 0.
void GENMA1(double* Y, const double* PAR, int K, int NINIT, int NFINSM, const double* U,
            int& IER, double Y0, int NMA, int NAR);
// y(t) = ((b1 + e(t)) + b2*e(t-1)) + b3*e(t-2), earlier innovations 0.
void GENMA2(double* Y, const double* PAR, int K, int NINIT, int NFINSM, const double* U,
            int& IER, double Y0, int NMA, int NAR);
// y(t) = (b2*y(t-1) + b1) + e(t), y(NINIT-1) = Y0.
void GENAR1(double* Y, const double* PAR, int K, int NINIT, int NFINSM, const double* U,
            int& IER, double Y0, int NMA, int NAR);
// y(t) = ((b2*y(t-1) + b1) + b3*y(t-2)) + e(t), y(NINIT-1) = y(NINIT-2) = Y0.
void GENAR2(double* Y, const double* PAR, int K, int NINIT, int NFINSM, const double* U,
            int& IER, double Y0, int NMA, int NAR);
// y(t) = ((b3*y(t-1) + b1) + b2*e(t-1)) + e(t): b2 is the MA coefficient and b3
// the AR one; y(NINIT-1) = Y0, e(NINIT-1) = 0.
void GENARMA(double* Y, const double* PAR, int K, int NINIT, int NFINSM, const double* U,
             int& IER, double Y0, int NMA, int NAR);

// The generator of each model.
Generator generatorOf(Model m);

// The model evaluator of this program, with the evaluator argument list:
// YOUT(1) := COEF(1) + USTOC(1), IERR := 0; nothing else is read. The set-up's
// disturbance probe calls it.
void ARMAMOD(const double* YT, const double* X, int NEXO, int NOBS, int IT, const double* YLAG,
             int NEND, const double* USTOC, const double* COEF, double* YOUT, int& IERR,
             int NSTOC, int NCOEF);

}  // namespace kv::arma
