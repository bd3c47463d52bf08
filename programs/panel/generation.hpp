// Generation of a student's panel: the round targets, the panel's own data
// extension, the unit effects and the idiosyncratic deviates, and the
// calibration passes that replace the deviates by rescaled GLS residuals until
// the random-effects estimates equal the targets.
#pragma once

#include "frame/driver.hpp"
#include "frame/matrix.hpp"
#include "programs/panel/fixed_effects.hpp"
#include "programs/panel/random_effects.hpp"

namespace kv::panel {

inline constexpr int MAXPRV = 1300;     // calibration passes of one attempt
inline constexpr double CALTOL = 1e-14; // how close the estimates come to the targets
inline constexpr int SEED = 18092006;

// The round values of student K: b1..b4 and the two variances.
struct Targets {
  double b[KREG] = {};
  double VARUT = 0;  // variance of the unit effect u(i)
  double VARET = 0;  // variance of the idiosyncratic disturbance eps(i,t)
  bool tieToFunds = false;  // the effects are tied to the firms' FUNDS
};
Targets targetsFor(int K);

// ESAME06's own state, allocated at set-up and kept for the whole run.
struct PanelState {
  int ISTUD = 0;
  int NINIT0 = 0, NFINSM0 = 0;  // the base sample as the driver passed it
  int IUFIRST = 0, IULAST = 0, NU = 0;  // its units
  int ISHIFT = 0;               // whole units: 4 * MOD(K, 10) columns
  int NPROVE = 0;               // calibration passes of the current attempt

  Matrix XC;         // (4, NOBS) the regressors as read: the source of the extension
  Matrix XSUMU;      // (4, IULAST) XSUMU(j, iu): sum of regressor j over unit iu
  Matrix EPS;        // (2, NOBS) EPS(1, t) the deviate of column t; row 2 its partner
  Vec<double> UEFF;  // (IULAST + 1) the unit effects; the last cell takes a partner
  double m3 = 0, s3 = 0;  // mean and spread of FUNDS' unit sums

  Targets tg;
  double SQSU = 0, SQSE = 0;         // sqrt(VARUT), sqrt(VARET)
  double CEST[KREG] = {};            // GLS estimates of the current pass
  double VARU = 0, VARE = 0;         // and of the two variance components
  GlsResult gls;                     // how the last GLSITER ended

  Matrix VML;                        // (6, 6) ML covariance of (b1..b4, su, se)
  double TRAT[KREG] = {};
  FixedEffects fe;
  double HSTAT = 0;

  Work work;
  double W[8] = {};                  // inversion work

  void size(int NOBS);
};

// The panel's data extension: regressor i, observed over columns f..l, repeats
// its columns cyclically from column 1 (going back to 1 whenever the source
// column leaves f..l); an endogenous series takes in every column the observed
// value of the column congruent to it modulo its length. Draws nothing;
// running it again changes nothing.
void extendPanel(ExamArgs& a, const Matrix& XC);

// Unit sums of the regressors over the base sample, and FUNDS' mean and
// spread over its units.
void unitSums(const ExamArgs& a, PanelState& s);

// Makes the drawn effects UEFF(IUFIRST..IULAST) orthogonal to the unit sums
// and standardises them. Returns the inversion code of the unit sums'
// cross-product (0 on success); a zero spread leaves non-finite effects.
int prepareEffects(PanelState& s);

// Targets of student K into COEF (and the state), with the FUNDS tie where the
// rule asks for it.
void setTargets(ExamArgs& a, PanelState& s, int K);

// The sample of columns NINIT..NFINSM with the simulated PRODUCT as y.
Sample sampleOf(const ExamArgs& a, int NINIT, int NFINSM);

// Draws the attempt's deviates from the continuing stream, in this order: one
// NORRND call of count 1 per base-sample column (its partner deviate goes to
// row 2), then one call of count IULAST into the unit effects.
void drawDeviates(int& ISEED, PanelState& s);

enum class PassOutcome { Converged, NotYet, Failed };

// Why a calibration pass failed.
enum class PassFailure {
  None,
  GlsInversion,  // an inversion inside GLSITER failed (code in PassResult)
  ZeroVariance,  // the idiosyncratic variance came out 0: no rescaling possible
  NotFinite,     // the estimates are not numbers
};

struct PassResult {
  PassOutcome outcome = PassOutcome::NotYet;
  PassFailure why = PassFailure::None;
  int code = 0;
  bool glsConverged = true;  // false: GLSITER stopped after 200 iterations (the pass goes on)
};

// One calibration pass: simulate PRODUCT from the targets and the current
// deviates, apply the floors, estimate by GLS, replace the deviates by the
// rescaled residuals and move the sample start to NINIT0 + ISHIFT. Converged
// when this pass's estimates equal the targets within 1e-14 on the sample the
// exam prints.
PassResult calibrationPass(ExamArgs& a, PanelState& s);

}  // namespace kv::panel
