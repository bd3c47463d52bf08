// KORVELAN-PANEL: random-effects panel exams,
//   PRODUCT(i,t) = b1 + b2*RESEARCH(i,t) + b3*FUNDS(i,t) + b4*DUMMYVAR(i,t) + u(i) + eps(i,t),
// for firms observed over four years. The exam routine and the state it shares
// between its files: set-up, generation and calibration (generation.cpp), the
// estimation and acceptance of a calibrated panel (statistics.cpp), and the
// exam file and solution block (output.cpp). The estimators themselves are in
// random_effects.hpp and fixed_effects.hpp.
#pragma once

#include "frame/matrix.hpp"
#include "frame/records.hpp"
#include "frame/run.hpp"
#include "frame/skeleton.hpp"
#include "programs/panel/fixed_effects.hpp"
#include "programs/panel/random_effects.hpp"

namespace kv {

// Writes one random-effects panel exam per student and the solutions
// document; ends the run.
void ESAME06(Run& run);
// The shape of data file the exam needs, checked once the series are read and
// before the coefficients: the data file of another program is refused by it.
void shapePanel(Run& run);

namespace panel {

inline constexpr int SEED = 18092006;
inline constexpr int MAXPRV = 1300;      // calibration passes of one attempt
// GLS stops when no coefficient moves by more than 100 GLSTOL of the data's
// size (GLSITER); the calibration's targets are met in the data's units too
// (COEFREL, SDREL).
inline constexpr double GLSTOL = 1e-14;

// The round values of student K: b1..b4 and the two variances.
struct Targets {
  double b[KREG] = {};
  double VARUT = 0;         // variance of the firm effect u(i)
  double VARET = 0;         // variance of the idiosyncratic disturbance eps(i,t)
  bool tieToFunds = false;  // the firm effects are tied to the firms' FUNDS
};
Targets targetsFor(int K);

// The routine's state for the run, made at set-up.
// Of the skeleton's state it uses ISTUD, NINIT0, NFINSM0, ISHIFT and NPROVE;
// XSAVE holds the regressors as read.
struct Exam : ExamState {
  using ExamState::ExamState;

  int IUFIRST = 0, IULAST = 0, NU = 0;  // the firms (units) of the base sample
  Matrix XSUMU;      // (4, IULAST) XSUMU(j, iu): regressor j summed over firm iu
  Matrix EPS;        // (2, NOBS) EPS(1, t): the deviate of column t; row 2 its partner
  Vec<double> UEFF;  // (IULAST + 1) the firm effects; the last cell takes a partner
  double m3 = 0, s3 = 0;  // mean and spread of FUNDS' firm sums

  Targets tg;
  double SQSU = 0, SQSE = 0;  // sqrt(VARUT), sqrt(VARET)
  double CEST[KREG] = {};     // GLS estimates of the current pass
  double VARU = 0, VARE = 0;  // and of the two variance components
  GlsResult gls;              // how the last GLSITER ended
  int glsIterations = 0;      // GLS iterations of the current attempt

  Matrix VML;  // (6, 6) ML covariance of (b1..b4, su, se)
  double TRAT[KREG] = {};
  FixedEffects fe;
  double HSTAT = 0;

  Work work;
  double W[8] = {};  // inversion work
};

// The panel's data extension: regressor i, observed over columns f..l, repeats
// its columns cyclically from column 1 (going back to 1 whenever the source
// column leaves f..l); an endogenous series takes in every column the observed
// value of the column congruent to it modulo its length. Draws nothing;
// running it again changes nothing.
void extendPanel(ExamArgs& a, const Matrix& XC);

// The sample of columns NINIT..NFINSM with the generated PRODUCT as y.
Sample sampleOf(const ExamArgs& a, int NINIT, int NFINSM);

// Estimation and acceptance of a calibrated panel on the current sample, with
// b the coefficients the key prints: ML covariance and t-ratios, fixed effects
// and the Hausman statistic. True when the panel is accepted; otherwise the
// reason is on the console.
bool estimateAndAccept(Exam& ex, const double b[KREG]);

// The layout of a data row: firm, year, PRODUCT with 13 decimals, the four
// regressors with two.
const Layout& rowLayout();

// The exam file of student K (rows NINIT..NFINSM), the solution block and the
// progress line. With `requireFit`, writes nothing and returns false when a
// value is too wide for its field (the pass on the data as read prints it
// anyway).
bool writeExam(Exam& ex, int K, bool requireFit);

}  // namespace panel
}  // namespace kv
