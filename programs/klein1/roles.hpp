// The three kinds of routine KORVELAN-KLEIN1 hands to other routines, the
// common estimation list they share, and the blocks of state that several of
// them read and write.
//
// A model evaluator (MODEL) gives the right-hand side of every equation of the
// model for one period; a one-period solver (SOLVER) solves the model for one
// period through a MODEL; an estimator (ESTIM) estimates the stochastic
// equations over the sample. Every routine that estimates takes the common
// estimation list EstList, a struct of references to the arrays the exam
// routine keeps, so the estimators, the simulation driver, the instrument
// search and the matrix routines all see the same storage.
#pragma once

#include <array>
#include <cassert>

#include "frame/function_ref.hpp"
#include "frame/matrix.hpp"
#include "frame/records.hpp"
#include "frame/solvers.hpp"

namespace klein {

// MODEL: for period IT, YOUT(i) := the right-hand side of the equation of
// endogenous variable i, from the current values YT, the lags in column IT-1
// of YLAG (NEND rows), column IT of XOBS (NEXO rows), the disturbances U and
// the coefficients AM. YOUT may be the same storage as YT. IER is set to 1
// when the period cannot be evaluated and is otherwise left as it was.
// The frame's evaluator list: the arguments are (YT, XOBS, NEXO, NOBS, IT,
// YLAG, NEND, U, AM, YOUT, IER, NSTOC, NA).
using Model = kv::Evaluator;

// SOLVER: solves period IT from the start values in column IT of YSTART, with
// lags from column IT-1 of YLAG; the solution goes to YSOL; YPREV is work.
// IER := 0 at entry, 1 on failure.
using Solver = kv::FunctionRef<void(const double* YSTART, const double* YLAG, int NEND, int NOBS,
                                const double* XOBS, int NEXO, const double* U, int NSTOC, int IT,
                                double* YSOL, double* YPREV, int& IER, const double* AM,
                                double TOL, int NA, Model MODEL)>;

// The estimators' least-squares work, sized for 24 coefficients, three
// equations and 161 periods: the packed regressors of every sample period and
// the matrix of one solve.
struct LsWork {
  kv::Matrix DXS{24, 161};   // DXS(p, t): packed regressor p of period t
  kv::Matrix X{483, 24};     // the regressor matrix of a solve, a row per observation
  kv::Vec<double> y{483};    // its right-hand side
  double tau[24] = {};       // the factors of its reflectors
};

// PHI(j, m, e), (29, 29, 3): 1 when variable j (in the column order of
// BETGAM) is the m-th variable excluded from stochastic equation e.
struct PhiArray {
  std::array<int, 29 * 29 * 3> v{};
  int& operator()(int j, int m, int e) { return v[index(j, m, e)]; }
  int operator()(int j, int m, int e) const { return v[index(j, m, e)]; }
  static size_t index(int j, int m, int e) {
    assert(j >= 1 && j <= 29 && m >= 1 && m <= 29 && e >= 1 && e <= 3);
    return static_cast<size_t>((j - 1) + 29 * ((m - 1) + 29 * (e - 1)));
  }
};

// The Jacobi and Gauss-Seidel iteration matrices of the current endogenous
// variables (8 x 8, rows and columns 1..NENDK used), which ITERMAT fills.
struct IterationMatrices {
  kv::Matrix JMAT{8, 8};    // I - B: the coefficients of the current variables
  kv::Matrix LMAT{8, 8};    // its lower triangle with the diagonal
  kv::Matrix UMAT{8, 8};    // its upper triangle with the diagonal
  kv::Matrix IMLMAT{8, 8};  // (I - LMAT)^-1
  kv::Matrix GSMAT{8, 8};   // (I - LMAT)^-1 UMAT
};

// Storage that several routines share outside the estimation list.
struct Blocks {
  // The packed unrestricted regressors of the first stochastic equation,
  // XREG(k, t), as the last OLSEQ left them (24 x 161).
  kv::Matrix XREG{24, 161};
  // The AR(1) coefficient of the consumption equation.
  double RHO = 0;
  // Raised by SAFELOG for an argument <= 0, cleared by the evaluators that use it.
  int SFLAG = 0;
  // The linear model's coefficient matrices as GAUSLIN last built them:
  // BETA the inverse of B (8 x 8), BCOPY = B, GAMX (8 x 7) of the exogenous
  // and GAML (8 x 8) of the lagged endogenous variables.
  kv::Matrix BETA{8, 8}, BCOPY{8, 8}, GAMX{8, 7}, GAML{8, 8};
  // GAUSLIN's reduced form for the coefficients it last built the matrices
  // from, so that the many periods solved with one set of coefficients
  // invert B once: the same operations on the same numbers give the same
  // solution.
  struct ReducedForm {
    bool valid = false;
    int NEND = 0, NEXO = 0;
    double AM[24] = {};
    double Px[8][7] = {}, Pl[8][8] = {};
  } reduced;
  // GAUSNONL's counters for the whole run: the iteration count of its last
  // completed call and the number of its calls that failed.
  int IPREV = 0, NREJ = 0;
  // The rank-condition matrices: IDRANK is told NENDK and NBETGAM and leaves
  // [Beta;Gamma] (rows 1..NENDK, NBETGAM columns: the current endogenous
  // variables, the exogenous and the lagged endogenous variables of the
  // model), PHI, the number NPHI(e) of variables excluded from equation e,
  // and BGPHI(e) = [Beta;Gamma]*PHI(., ., e) (8 x 29 each).
  int NENDK = 7;    // endogenous variables of the model proper
  int NBETGAM = 0;  // NENDK + NINSTR, set by the caller before IDRANK
  kv::Matrix BETGAM{8, 29};
  PhiArray PHI;
  kv::Vec<int> NPHI{3};
  std::array<kv::Matrix, 3> BGPHI{kv::Matrix(8, 29), kv::Matrix(8, 29), kv::Matrix(8, 29)};
  // The estimators' own storage.
  LsWork ls;
};

// The common estimation list. Scalars that no routine writes are held by
// value; everything a routine writes is a reference to the exam routine's
// storage. Matrices keep their leading dimension: YOBS, YSIM, YHIS and FT have
// NEND rows, XOBS NEXO rows, URES and SIGMA NSTOC rows, VC NCOEF rows.
struct EstList {
  int NINIT;            // first period of the sample (column index)
  int NFINSM;           // last period of the sample
  int ISTUD;            // current student; read by no routine
  kv::Matrix& YOBS;     // endogenous data: start values and lags of INSTRUM
  int NEND;
  int NOBS;
  kv::Matrix& XOBS;     // exogenous data
  int NEXO;
  kv::Vec<double>& U;   // disturbances handed to the model evaluator
  int NSTOC;
  kv::Matrix& YSIM;     // simulated solutions (SIMEVAL)
  kv::Vec<double>& F;   // right-hand sides of one evaluation
  kv::Vec<double>& A;   // coefficients by slot; the estimates on return
  int NCOEF;
  kv::Vec<double>& WINV;   // work vector of the inversions
  kv::Vec<double>& BSAVE;  // (NSTOC) value of the slot being perturbed
  kv::Matrix& VC;          // cross products; on return a covariance or its factor
  kv::Vec<double>& F0;     // right-hand sides at NINIT with U = 0
  kv::Matrix& URES;        // residuals of the stochastic equations
  kv::Matrix& SIGMA;       // residual covariance
  int KSTOP;               // non-zero: SIMEVAL stops at the first error
  kv::Matrix& YHIS;        // the endogenous data the estimators fit
  kv::Matrix& FT;          // right-hand sides of every sample period; work columns
  const kv::Vec<int>& NCOEQ;  // slots of each equation in A
  int ISTAGE;              // stage number of THSLS's messages
  int NCOMAX;              // largest NCOEQ(i)
  kv::Vec<double>& XTY;    // right-hand side of the normal equations, packed
  kv::Matrix& WSUB;        // (NCOMAX, NCOMAX) work of the block inversions
  kv::Vec<int>& IEQ;       // disturbance-to-equation map
  int& IER;                // error flag
  kv::Vec<double>& AM;     // the coefficient copy the model evaluator reads
  int NA;
  kv::Vec<int>& IEXO;      // exogenous variables that appear in the model
  int& NIEXO;
  kv::Vec<int>& ILAG;      // endogenous variables that appear lagged
  int& NILAG;
  kv::Matrix& Z;           // (20, NOBS) instruments, one row each
  kv::Matrix& YHAT;        // (8, NOBS) first-stage fitted values
  kv::Vec<double>& PIHAT;  // first-stage coefficients of one variable
  kv::Vec<double>& ZTY;    // instruments times one variable
  int& NINSTR;             // NIEXO + NILAG
  const kv::Vec<double>& A0;   // starting coefficients; 0 marks a restricted slot
  const kv::Vec<int>& NCOEU;   // unrestricted slots of each equation
  int NCOUSUM;                 // total of NCOEU
  Blocks& shared;              // XREG, RHO and the solver's matrices
  kv::Units& io;               // the console of the run
};

// The work cells of the common list that the exam routine owns itself (the
// other members are arrays of the exam argument list). Sized for the model's
// limits: 24 coefficients, 8 endogenous and 7 exogenous variables, 20
// instruments, NOBS period columns.
struct Cells {
  kv::Vec<double> A{24};        // coefficients by slot, the estimates on return
  kv::Vec<double> WINV{24};     // work of the inversions
  kv::Vec<double> XTY{24};
  kv::Matrix WSUB{24, 24};
  kv::Vec<int> IEQ{3};
  int IER = 0;
  kv::Vec<int> IEXO{7};
  int NIEXO = 0;
  kv::Vec<int> ILAG{8};
  int NILAG = 0;
  kv::Matrix Z, YHAT;           // (20, NOBS), (8, NOBS)
  kv::Vec<double> PIHAT{20}, ZTY{20};
  int NINSTR = 0;
  kv::Matrix WK{24, 24};        // the 3SLS covariance
  void allocate(int NOBS) {
    Z.resize(20, NOBS);
    YHAT.resize(8, NOBS);
  }
};

// ESTIM: estimates the stochastic equations over NINIT..NFINSM of YHIS; the
// caller sets IER := 0 first. WK receives the 3SLS covariance (24 x 24).
using Estim = kv::FunctionRef<void(EstList& L, Solver SOLVER, Model MODEL, kv::Matrix& WK)>;

}  // namespace klein
