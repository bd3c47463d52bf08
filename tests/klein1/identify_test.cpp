// The rank-condition matrices and the iteration matrices of the linear model,
// on Klein's data with the 2SLS estimates of the pure Klein-I model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "klein_fixture.hpp"
#include "programs/klein1/identify.hpp"
#include "programs/klein1/model.hpp"
#include "programs/klein1/ols.hpp"
#include "programs/klein1/solvers.hpp"
#include "programs/klein1/tsls.hpp"

namespace {

using kleintest::col;
using kleintest::KleinFixture;

// The rank of the r x c matrix m (rows of doubles), by elimination with
// complete pivoting; entries below `tol` times the largest count as zero.
int rankOf(std::vector<std::vector<long double>> m, double tol = 1e-10) {
  const size_t r = m.size(), c = m.empty() ? 0 : m[0].size();
  long double big = 0;
  for (auto& row : m)
    for (auto v : row) big = std::max(big, std::fabs(v));
  int rank = 0;
  std::vector<bool> usedRow(r), usedCol(c);
  for (;;) {
    long double best = 0;
    size_t pi = 0, pj = 0;
    for (size_t i = 0; i < r; ++i)
      for (size_t j = 0; j < c; ++j)
        if (!usedRow[i] && !usedCol[j] && std::fabs(m[i][j]) > best)
          best = std::fabs(m[i][j]), pi = i, pj = j;
    if (best <= tol * big) return rank;
    ++rank;
    usedRow[pi] = usedCol[pj] = true;
    for (size_t i = 0; i < r; ++i)
      if (!usedRow[i]) {
        const long double f = m[i][pj] / m[pi][pj];
        for (size_t j = 0; j < c; ++j) m[i][j] -= f * m[pi][j];
      }
  }
}

class KleinMatrices : public ::testing::Test {
 protected:
  KleinMatrices() : gauslin{fx.blocks, fx.con.io}, L(fx.list(col(1921), col(1941))) {
    const std::vector<std::pair<int, double>> a0 = {
        {1, 16}, {2, 0.2}, {3, 0.1}, {4, 0.8}, {9, 10}, {10, 0.5}, {11, 0.3}, {12, -0.1},
        {17, 1.5}, {18, 0.4}, {19, 0.15}, {20, 0.13}};
    for (auto [k, v] : a0) fx.A0(k) = v;
    klein::INSTRUM(L, gauslin, lin);
    EXPECT_EQ(L.IER, 0);
    klein::ESTCOV(L, gauslin, lin, klein::TSLS, fx.cells.WK);
    EXPECT_EQ(L.IER, 0);
    fx.blocks.NBETGAM = fx.blocks.NENDK + fx.cells.NINSTR;
  }
  double a(int k) const { return fx.cells.A(k); }

 public:
  KleinFixture fx;
  klein::KleinLin lin;
  klein::Gauslin gauslin;
  klein::EstList L;
};

TEST_F(KleinMatrices, RankConditionMatricesOfTheThreeEquations) {
  const kv::Matrix xobs = fx.XOBS, yhis = fx.YHIS;
  klein::IDRANK(L, gauslin, lin);
  ASSERT_EQ(L.IER, 0);
  EXPECT_TRUE(fx.con.lines().empty());
  EXPECT_EQ(0, std::memcmp(xobs.data(), fx.XOBS.data(), sizeof(double) * 7 * fx.NOBS));
  EXPECT_EQ(0, std::memcmp(yhis.data(), fx.YHIS.data(), sizeof(double) * 8 * fx.NOBS));

  // [Beta;Gamma] written from the model's own structure: columns C I Wp X P K
  // W | 1 Wg T A G | X-1 P-1 K-1, one row per equation, the identities last.
  ASSERT_EQ(fx.blocks.NBETGAM, 15);
  const double bg[7][15] = {
      {1, 0, 0, 0, -a(2), 0, -a(4), -a(1), 0, 0, 0, 0, 0, -a(3), 0},
      {0, 1, 0, 0, -a(10), 0, 0, -a(9), 0, 0, 0, 0, 0, -a(11), -a(12)},
      {0, 0, 1, -a(18), 0, 0, 0, -a(17), 0, 0, -a(20), 0, -a(19), 0, 0},
      {-1, -1, 0, 1, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0},
      {0, 0, 1, -1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
      {0, -1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, -1},
      {0, 0, -1, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0, 0, 0}};
  for (int i = 1; i <= 7; ++i)
    for (int j = 1; j <= 15; ++j) EXPECT_EQ(fx.blocks.BETGAM(i, j), bg[i - 1][j - 1]) << i << "," << j;

  // The variables each equation excludes, as column numbers of BETGAM.
  const std::vector<int> excluded[3] = {
      {2, 3, 4, 6, 9, 10, 11, 12, 13, 15},   // C: I Wp X K | Wg T A G | X-1 K-1
      {1, 3, 4, 6, 7, 9, 10, 11, 12, 13},    // I: C Wp X K W | Wg T A G | X-1
      {1, 2, 5, 6, 7, 9, 10, 12, 14, 15}};   // Wp: C I P K W | Wg T G | P-1 K-1
  for (int e = 1; e <= 3; ++e) {
    SCOPED_TRACE("equation " + std::to_string(e));
    // The order condition: 10 excluded variables, at least NENDK - 1 = 6.
    ASSERT_EQ(fx.blocks.NPHI(e), 10);
    std::vector<std::vector<long double>> m(7, std::vector<long double>(10));
    for (int k = 1; k <= 10; ++k) {
      for (int j = 1; j <= 15; ++j)
        EXPECT_EQ(fx.blocks.PHI(j, k, e), j == excluded[e - 1][k - 1] ? 1 : 0) << j << "," << k;
      for (int i = 1; i <= 7; ++i) {
        const double v = fx.blocks.BGPHI[e - 1](i, k);
        EXPECT_EQ(v, bg[i - 1][excluded[e - 1][k - 1] - 1]);
        m[i - 1][k - 1] = v;
        if (i == e) {
          EXPECT_EQ(v, 0.0);  // the equation's own row
        }
      }
    }
    // The rank condition: rank NENDK - 1 = 6, every equation identified.
    EXPECT_EQ(rankOf(m), 6);
  }
}

TEST_F(KleinMatrices, AValueAtTheFixedPointOfTheStepStillCountsAsIncluded) {
  fx.YHIS(5, col(1941)) = 0.2;  // P, in the consumption and investment equations
  fx.XOBS(4, col(1941)) = 0.2;  // A, in the wage equation
  klein::IDRANK(L, gauslin, lin);
  // Taken as excluded, P would make eleven exclusions of the consumption
  // equation and A eleven of the wage equation: the counts would not hold.
  ASSERT_EQ(L.IER, 0);
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(fx.blocks.PHI(5, k, 1), 0);
    EXPECT_EQ(fx.blocks.PHI(11, k, 3), 0);
  }
  EXPECT_EQ(fx.YHIS(5, col(1941)), 0.2);
}

TEST_F(KleinMatrices, InconsistentCountsFailWithoutTouchingTheMatricesTheyWouldSpoil) {
  struct Case {
    const char* what;
    std::function<void(KleinMatrices&)> arrange;
    std::vector<std::string> console;
  };
  const std::vector<Case> cases = {
      {"NBETGAM other than the columns", [](KleinMatrices& t) { t.fx.blocks.NBETGAM = 14; },
       {"JCOL=  15 DIFFERENT FROM NBETGAM=  14"}},
      {"an estimate of exactly 0 in a free slot",
       [](KleinMatrices& t) { t.fx.cells.A(3) = 0; },  // P-1 then looks excluded from C's
       {" EQUATION 1 EXCLUDES 11 VARIABLES, NOT NPHI= 10"}},
      {"a singular model", [](KleinMatrices& t) {
         t.fx.cells.A(2) = 0.6, t.fx.cells.A(10) = 0.4, t.fx.cells.A(4) = 0,
         t.fx.cells.A(18) = 0;
       },
       {" INVERSION OF BETA: IER= 2000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const kv::Vec<double> saved = fx.cells.A;
    fx.blocks.NBETGAM = 15;
    fx.blocks.NPHI(1) = -5;
    fx.blocks.BGPHI[1](1, 1) = 99;
    c.arrange(*this);
    fx.con.clear();
    klein::IDRANK(L, gauslin, lin);
    EXPECT_EQ(L.IER, 1);
    EXPECT_EQ(fx.con.lines(), c.console);
    EXPECT_EQ(fx.blocks.BGPHI[1](1, 1), 99);  // equation 2's matrix was not reached
    fx.cells.A = saved;
  }
}

TEST_F(KleinMatrices, IterationMatricesPropagateTheErrorsOfJacobiAndGaussSeidelSweeps) {
  klein::IterationMatrices M;
  M.GSMAT(8, 8) = 5;  // rows and columns beyond NENDK are left alone
  klein::ITERMAT(L, M, gauslin, lin);
  ASSERT_EQ(L.IER, 0);
  EXPECT_EQ(M.GSMAT(8, 8), 5);
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ(M.JMAT(i, i), 0.0);
    EXPECT_EQ(M.GSMAT(i, 1), 0.0);  // the first column: nothing precedes C
    for (int j = 1; j <= 7; ++j) {
      EXPECT_EQ(M.LMAT(i, j), j <= i ? M.JMAT(i, j) : 0.0);
      EXPECT_EQ(M.UMAT(i, j), i <= j ? M.JMAT(i, j) : 0.0);
    }
  }
  EXPECT_EQ(M.JMAT(1, 5), a(2));  // C on P
  EXPECT_EQ(M.JMAT(4, 1), 1.0);   // X = C + I + G

  // The linear model's error after one sweep is the matrix times the error
  // before it: Jacobi with separate vectors, Gauss-Seidel in place.
  const int t = col(1941);
  double ystar[8], work[8];
  int ier = 0;
  fx.U.fill(0);
  gauslin(fx.YHIS.data(), fx.YHIS.data(), 8, fx.NOBS, fx.XOBS.data(), 7, fx.U.data(), 3, t, ystar,
          work, ier, fx.cells.A.data(), 1e-12, 24, lin);
  ASSERT_EQ(ier, 0);
  const double d[7] = {0.5, -0.25, 1, 0.75, -1, 0.125, 2};
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "Gauss-Seidel" : "Jacobi");
    double y0[8], y1[8];
    for (int i = 0; i < 8; ++i) y0[i] = ystar[i] + (i < 7 ? d[i] : 0);
    for (int i = 0; i < 8; ++i) y1[i] = y0[i];
    lin(y0, fx.XOBS.data(), 7, fx.NOBS, t, fx.YHIS.data(), 8, fx.U.data(), fx.cells.A.data(),
        inPlace ? y0 : y1, ier, 3, 24);
    const double* after = inPlace ? y0 : y1;
    const kv::Matrix& G = inPlace ? M.GSMAT : M.JMAT;
    for (int i = 1; i <= 7; ++i) {
      double e = 0;
      for (int j = 1; j <= 7; ++j) e += G(i, j) * d[j - 1];
      EXPECT_NEAR(after[i - 1] - ystar[i - 1], e, 1e-10) << i;
    }
  }
}

TEST_F(KleinMatrices, IterationMatricesOfASingularModelAreNotMade) {
  klein::IterationMatrices M;
  M.JMAT(1, 1) = 7;
  fx.cells.A(2) = 0.6, fx.cells.A(10) = 0.4, fx.cells.A(4) = 0, fx.cells.A(18) = 0;
  klein::ITERMAT(L, M, gauslin, lin);
  EXPECT_EQ(L.IER, 1);
  EXPECT_EQ(M.JMAT(1, 1), 7);
}

}  // namespace
