// The Klein-I model evaluators: each equation and identity, the order of the
// writes that makes one in-place call a Gauss-Seidel sweep, and the failures
// of the nonlinear forms (logarithms of values <= 0, exponent overflow).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "klein_fixture.hpp"
#include "programs/klein1/model.hpp"

namespace {

using kleintest::CapturedConsole;
using kleintest::col;
using kleintest::KleinFixture;

// Coefficients 0.01*k in every slot, so each slot's term is visible.
std::vector<double> slots() {
  std::vector<double> a(24);
  for (int k = 1; k <= 24; ++k) a[k - 1] = 0.01 * k;
  return a;
}

class ModelOnKleinData : public ::testing::Test {
 protected:
  KleinFixture fx;
  std::vector<double> a = slots();
  double u[3] = {0.5, -0.25, 0.125};
  int t = col(1930);
  double y(int i) { return fx.YHIS(i, t); }
  double lag(int i) { return fx.YHIS(i, t - 1); }
  double x(int j) { return fx.XOBS(j, t); }
  template <class M>
  int eval(const M& model, const double* YT, double* YOUT) {
    int ier = 0;
    model(YT, fx.XOBS.data(), 7, fx.NOBS, t, fx.YHIS.data(), 8, u, a.data(), YOUT, ier, 3, 24);
    return ier;
  }
  // Consumption's systematic part in logs.
  double Z(double P, double P1, double W, double T, double W1, double C1, double Sc, double one) {
    return a[0] * one + a[1] * std::log(P) + a[2] * std::log(P1) + a[3] * std::log(W) +
           a[4] * std::log(T) + a[5] * std::log(W1) + a[6] * std::log(C1) + a[7] * std::log(Sc);
  }
};

TEST_F(ModelOnKleinData, LinearEquationsAndIdentitiesWithSeparateVectors) {
  double YOUT[8];
  YOUT[7] = -123;
  EXPECT_EQ(eval(klein::KleinLin{}, fx.YHIS.col(t), YOUT), 0);
  EXPECT_EQ(YOUT[0], a[0] * x(1) + a[1] * y(5) + a[2] * lag(5) + a[3] * y(7) + a[4] * x(3) +
                         a[5] * lag(7) + a[6] * lag(1) + a[7] * x(7) + u[0]);
  EXPECT_EQ(YOUT[1], a[8] * x(1) + a[9] * y(5) + a[10] * lag(5) + a[11] * lag(6) + a[12] * x(4) +
                         a[13] * lag(2) + a[14] * x(6) + a[15] * x(3) + u[1]);
  EXPECT_EQ(YOUT[2], a[16] * x(1) + a[17] * y(4) + a[18] * lag(4) + a[19] * x(4) +
                         a[20] * x(2) + a[21] * lag(7) + a[22] * lag(2) + a[23] * x(5) + u[2]);
  // Separate vectors: the identities use the incoming values.
  EXPECT_EQ(YOUT[3], (y(1) + y(2)) + x(5));
  EXPECT_EQ(YOUT[4], (y(4) - x(3)) - y(3));
  EXPECT_EQ(YOUT[5], lag(6) + y(2));
  EXPECT_EQ(YOUT[6], y(3) + x(2));
  EXPECT_EQ(YOUT[7], -123);  // the auxiliary slot is left alone
  // On the historical data the identities reproduce the data.
  for (int i = 4; i <= 7; ++i) EXPECT_NEAR(YOUT[i - 1], y(i), 1e-12);
}

TEST_F(ModelOnKleinData, OneInPlaceCallIsOneGaussSeidelSweep) {
  double Y[8];
  for (int i = 0; i < 8; ++i) Y[i] = y(i + 1);
  eval(klein::KleinLin{}, Y, Y);
  double sep[8];
  eval(klein::KleinLin{}, fx.YHIS.col(t), sep);
  EXPECT_EQ(Y[0], sep[0]);
  EXPECT_EQ(Y[3], (Y[0] + Y[1]) + x(5));  // X from the new C and I
  EXPECT_EQ(Y[4], (Y[3] - x(3)) - Y[2]);  // P from the new X and Wp
  EXPECT_EQ(Y[5], lag(6) + Y[1]);
  EXPECT_EQ(Y[6], Y[2] + x(2));
  // Investment and wages come before the identities, so they see the
  // incoming P and X.
  EXPECT_EQ(Y[1], sep[1]);
  EXPECT_EQ(Y[2], sep[2]);
}

TEST_F(ModelOnKleinData, LogFormWithSeparateAndSharedVectors) {
  klein::KleinLn ln{fx.blocks, fx.con.io};
  double YOUT[8];
  EXPECT_EQ(eval(ln, fx.YHIS.col(t), YOUT), 0);
  const double z = Z(y(5), lag(5), y(7), x(3), lag(7), lag(1), x(7), x(1));
  EXPECT_NEAR(YOUT[7], z + u[0], 1e-13);
  EXPECT_EQ(YOUT[0], std::exp(y(8)));  // the incoming eighth value
  double Y[8];
  for (int i = 0; i < 8; ++i) Y[i] = y(i + 1);
  EXPECT_EQ(eval(ln, Y, Y), 0);
  EXPECT_NEAR(Y[7], z + u[0], 1e-13);
  EXPECT_EQ(Y[0], std::exp(Y[7]));
  EXPECT_TRUE(fx.con.lines().empty());
}

TEST_F(ModelOnKleinData, ExponentialAndArForms) {
  klein::KleinEx ex{fx.blocks, fx.con.io};
  double YOUT[8];
  EXPECT_EQ(eval(ex, fx.YHIS.col(t), YOUT), 0);
  const double z = Z(y(5), lag(5), y(7), x(3), lag(7), lag(1), x(7), x(1));
  EXPECT_NEAR(YOUT[7], z, 1e-13);  // Z without the disturbance
  EXPECT_NEAR(YOUT[0], std::exp(z) + u[0], 1e-12);

  fx.blocks.RHO = 0.4;
  klein::KleinAr ar{fx.blocks, fx.con.io};
  EXPECT_EQ(eval(ar, fx.YHIS.col(t), YOUT), 0);
  auto lag2 = [&](int i) { return fx.YHIS(i, t - 2); };
  auto x1 = [&](int j) { return fx.XOBS(j, t - 1); };
  const double zl = Z(lag(5), lag2(5), lag(7), x1(3), lag2(7), lag2(1), x1(7), x1(1));
  EXPECT_NEAR(YOUT[7], z, 1e-13);
  EXPECT_NEAR(YOUT[0], 0.4 * lag(1) + std::exp(z) - 0.4 * std::exp(zl) + u[0], 1e-10);
  // Two periods back: the second column is the first it can evaluate.
  int ier = 0;
  ar(fx.YHIS.col(2), fx.XOBS.data(), 7, fx.NOBS, 2, fx.YHIS.data(), 8, u, a.data(), YOUT, ier,
     3, 24);
  EXPECT_EQ(ier, 1);
}

TEST_F(ModelOnKleinData, NonPositiveValuesReportAndFailTheNonlinearForms) {
  klein::KleinLn ln{fx.blocks, fx.con.io};
  fx.YHIS(5, t) = 0;  // P = 0
  double YOUT[8];
  for (double& v : YOUT) v = -7;
  EXPECT_EQ(eval(ln, fx.YHIS.col(t), YOUT), 1);
  ASSERT_EQ(fx.con.lines().size(), 1u + 1u + 1u + 1u);
  EXPECT_EQ(fx.con.lines()[0].substr(0, 2), "I=");
  EXPECT_EQ(fx.con.lines()[3], " ******WARNING: LOG OF .LE.0");
  for (double v : YOUT) EXPECT_NE(v, -7);  // all eight are still written
  const double z = Z(1, lag(5), y(7), x(3), lag(7), lag(1), x(7), x(1)) + a[1] * -20.0;
  EXPECT_NEAR(YOUT[7], z + u[0], 1e-12);  // ln P taken as -20

  // A non-positive lag of P prints the report once, and the log warning once.
  KleinFixture f2;
  klein::KleinLn ln2{f2.blocks, f2.con.io};
  f2.YHIS(5, t - 1) = -1;
  int ier = 0;
  ln2(f2.YHIS.col(t), f2.XOBS.data(), 7, f2.NOBS, t, f2.YHIS.data(), 8, u, a.data(), YOUT, ier,
      3, 24);
  EXPECT_EQ(ier, 1);
  EXPECT_EQ(f2.con.lines().size(), 4u);

  // The exponential form has no report, only the warning; the flag is
  // cleared at the next call.
  KleinFixture f3;
  klein::KleinEx ex{f3.blocks, f3.con.io};
  f3.XOBS(7, t) = 0;  // Sc
  ier = 0;
  ex(f3.YHIS.col(t), f3.XOBS.data(), 7, f3.NOBS, t, f3.YHIS.data(), 8, u, a.data(), YOUT, ier,
     3, 24);
  EXPECT_EQ(ier, 1);
  EXPECT_EQ(f3.con.lines(), std::vector<std::string>{" ******WARNING: LOG OF .LE.0"});
  f3.XOBS(7, t) = 1;
  ier = 0;
  ex(f3.YHIS.col(t), f3.XOBS.data(), 7, f3.NOBS, t, f3.YHIS.data(), 8, u, a.data(), YOUT, ier,
     3, 24);
  EXPECT_EQ(ier, 0);
}

TEST_F(ModelOnKleinData, AnExponentBeyondADoubleFailsTheEvaluation) {
  a[0] = 800;  // the intercept of the log form: exp(800 + ...) overflows
  double YOUT[8];
  klein::KleinEx ex{fx.blocks, fx.con.io};
  EXPECT_EQ(eval(ex, fx.YHIS.col(t), YOUT), 1);
  klein::KleinAr ar{fx.blocks, fx.con.io};
  EXPECT_EQ(eval(ar, fx.YHIS.col(t), YOUT), 1);
  klein::KleinLn ln{fx.blocks, fx.con.io};
  double Y[8];
  for (int i = 0; i < 8; ++i) Y[i] = y(i + 1);
  EXPECT_EQ(eval(ln, Y, Y), 1);  // exp(Z + u1) of the shared vector
  EXPECT_TRUE(fx.con.lines().empty());
}

TEST(Safelog, OfOneIsZeroAndOfZeroIsMinusTwentyWithAWarning) {
  klein::Blocks b;
  CapturedConsole con;
  EXPECT_EQ(klein::SAFELOG(1, b, con.io), 0.0);
  EXPECT_EQ(b.SFLAG, 0);
  EXPECT_TRUE(con.lines().empty());
  EXPECT_EQ(klein::SAFELOG(0, b, con.io), -20.0);
  EXPECT_EQ(b.SFLAG, 1);
  EXPECT_EQ(klein::SAFELOG(std::nan(""), b, con.io), -20.0);
  EXPECT_EQ(con.lines().size(), 2u);
}

}  // namespace
