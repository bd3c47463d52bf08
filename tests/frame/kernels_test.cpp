/*
 * Tests the kv numeric kernels against hand-worked results and an independent long double
 * computation. MATINV inverts a matrix in place with row exchanges, reports status in ierr (0,
 * 1000 for bad arguments or a zero row, 2000 for a zero pivot) and stores the chosen pivot rows in
 * W. SUBINV inverts a square block inside a larger matrix, printing a caller-given Layout when the
 * block is singular. OLSFIT is checked for coefficients, RSS, s2, the inverse in V and residuals,
 * and forecastSe reuses that V. VECMAT, VCOPY and PENDIST get small exact cases.
 */
#include "frame/kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frame/leastsq.hpp"
#include "frame/records.hpp"

namespace {

// A square test matrix given by rows, stored by columns with leading dimension ld.
std::vector<double> byColumns(const std::vector<std::vector<double>>& rows, int ld) {
  // Requires ld >= n; every slot below row n of each column keeps -77.0, so stray writes into the
  // padding show up. For example, 2 rows with ld 3 give 6 slots, and a[2] and a[5] stay -77.
  int n = static_cast<int>(rows.size());
  std::vector<double> a(static_cast<size_t>(ld) * n, -77.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i + static_cast<size_t>(j) * ld] = rows[i][j];
  return a;
}

// In "scaled pivot" both column 1 entries are 1, yet row 2 is expected as pivot because row 1 also
// holds 1000. In "tie to lowest row" both rows scale to the same ratio and row 1 wins.
TEST(Matinv, SmallCases) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> rows;
    int ierr;
    std::vector<std::vector<double>> inverse;  // empty when it fails
    double firstPivotRow;
  };
  const Case cases[] = {
      {"exchange", {{0, 1}, {1, 0}}, 0, {{0, 1}, {1, 0}}, 2},
      {"scaled pivot", {{1, 1000}, {1, 1}}, 0, {{-1.0 / 999, 1000.0 / 999}, {1.0 / 999, -1.0 / 999}}, 2},
      {"tie to lowest row", {{2, 1}, {2, 1.5}}, 0, {{1.5, -1}, {-2, 2}}, 1},
      {"one by one", {{4}}, 0, {{0.25}}, 1},
      {"zero pivot", {{1, 2}, {2, 4}}, 2000, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int n = static_cast<int>(c.rows.size());
    std::vector<double> a = byColumns(c.rows, n);
    std::vector<double> w(n);
    // A value MATINV never produces, so a call that leaves ierr unset fails the check.
    int ierr = 12345;
    kv::MATINV(a.data(), n, n, w.data(), ierr);
    EXPECT_EQ(ierr, c.ierr);
    // Failing cases carry no inverse; only the status is checked for them.
    if (c.ierr != 0) continue;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) EXPECT_NEAR(a[i + j * n], c.inverse[i][j], 1e-14);
    // W holds 1-based pivot row numbers as doubles.
    EXPECT_EQ(w[0], c.firstPivotRow);
  }
}

// Exact results, bit for bit, worked out apart from this code by following the
// elimination literally in double arithmetic: the multipliers go through the
// reciprocal of the pivot, so any other order of operations shows. Both
// matrices exchange rows 1 and 2 at step 1, which carries row 1's scale down,
// and tie at step 2, where the lowest tied row wins: row 2 itself in the
// first, row 3 over row 4 in the second (which ties again at step 3).
TEST(Matinv, ExactResultsWithTiesAfterTheFirstStep) {
  struct Case {
    std::vector<std::vector<double>> rows, inverse;
    std::vector<double> pivotRows;  // W on return
  };
  const Case cases[] = {
      {{{2, 9, 7}, {4, 10, 3}, {-2, -9, 6}},
       {{-0.4182692307692307, 0.5625, 0.20673076923076925},
        {0.14423076923076922, -0.125, -0.10576923076923078},
        {0.07692307692307693, 0.0, 0.07692307692307693}},
       {2, 2, 3}},
      {{{5, -5, -3, 6}, {8, -6, 1, 4}, {-4, 8, -1, 4}, {3, -6, -3, 3}},
       {{1.4800000000000002, -0.54, -0.5800000000000001, -1.4666666666666668},
        {1.0400000000000003, -0.4200000000000001, -0.3400000000000001, -1.0666666666666669},
        {-1.5999999999999999, 0.7999999999999999, 0.6, 1.3333333333333333},
        {-1.0, 0.5, 0.5, 1.0}},
       {2, 3, 3, 4}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.rows.size());
    SCOPED_TRACE(n);
    std::vector<double> a = byColumns(c.rows, n);
    std::vector<double> w(n);
    // Preset to a non-zero value so success must actively write 0.
    int ierr = -1;
    kv::MATINV(a.data(), n, n, w.data(), ierr);
    ASSERT_EQ(ierr, 0);
    // Vectors compare with exact equality, so each pivot row must match exactly.
    EXPECT_EQ(w, c.pivotRows);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) EXPECT_EQ(a[i + j * n], c.inverse[i][j]) << i << "," << j;
  }
}

// ist is the signed leading dimension (negative selects row storage, as in the random test). n =
// 0, |ist| = 0 and |ist| < n must all be rejected with 1000, as must a matrix with an all-zero
// row.
TEST(Matinv, BadArgumentsAndZeroRowLeaveMatrixUnchanged) {
  struct Case {
    const char* name;
    int ist, n;
    std::vector<std::vector<double>> rows;
  };
  const Case cases[] = {
      {"zero second row", 3, 3, {{1, 2, 3}, {0, 0, 0}, {4, 5, 7}}},
      {"zero last row", 3, 3, {{1, 2, 3}, {4, 5, 7}, {0, 0, 0}}},
      {"order 0", 3, 0, {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}},
      {"leading dimension 0", 0, 3, {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}},
      {"leading dimension below order", 2, 3, {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}},
      {"row storage, leading dimension below order", -2, 3, {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Always stored with leading dimension 3, so the buffer has 9 elements whatever c.ist says.
    std::vector<double> a = byColumns(c.rows, 3);
    const std::vector<double> before = a;
    std::vector<double> w(3);
    int ierr = 0;
    kv::MATINV(a.data(), c.ist, c.n, w.data(), ierr);
    EXPECT_EQ(ierr, 1000);
    // The whole buffer is compared, so rejection must happen before any element is written.
    EXPECT_EQ(a, before);
  }
}

// ierr is not reset between calls, so a 0 after a 2000 shows that success overwrites an earlier
// failure code.
TEST(Matinv, ErrorCodeIsSetAfreshOnEachCall) {
  const std::vector<double> singular = byColumns({{1, 2}, {2, 4}}, 2);
  const std::vector<double> regular = byColumns({{2, 0}, {0, 4}}, 2);
  double w[2];
  int ierr = 0;
  for (int expected : {2000, 0, 2000, 2000, 0}) {
    // A fresh copy each time, because MATINV overwrites its argument.
    std::vector<double> a = expected == 0 ? regular : singular;
    kv::MATINV(a.data(), 2, 2, w, ierr);
    EXPECT_EQ(ierr, expected);
  }
}

// Independent check: A times the computed inverse, formed here, is the identity.
TEST(Matinv, RandomMatricesTimesInverseGiveIdentity) {
  // A fixed seed keeps any failing case reproducible.
  std::mt19937 gen(20240611);
  std::uniform_real_distribution<double> unif(-1.0, 1.0);
  for (int n = 1; n <= 10; ++n) {
    for (int rep = 0; rep < 20; ++rep) {
      // Diagonally dominant after a random row permutation, so well conditioned
      // but not in pivot order; rows get very different scales.
      std::vector<std::vector<double>> rows(n, std::vector<double>(n));
      std::vector<int> perm(n);
      for (int i = 0; i < n; ++i) perm[i] = i;
      std::shuffle(perm.begin(), perm.end(), gen);
      for (int i = 0; i < n; ++i) {
        // The scale is 10^k with k in -3..3, so row sizes differ by up to six orders of magnitude.
        double scale = std::pow(10.0, static_cast<int>(gen() % 7) - 3);
        // Row perm[i] gets its dominant entry in column i: 2n plus at most 1 against at most n-1
        // from the other entries. The large entries therefore lie off the diagonal unless perm is
        // the identity.
        for (int j = 0; j < n; ++j) rows[perm[i]][j] = scale * (unif(gen) + (i == j ? 2.0 * n : 0.0));
      }
      // Two padding slots per column (or row) let the test detect writes past n.
      const int ld = n + 2;
      for (bool byRows : {false, true}) {
        SCOPED_TRACE(testing::Message() << "n=" << n << " rep=" << rep << " byRows=" << byRows);
        std::vector<double> a(static_cast<size_t>(ld) * n, -77.0);
        // With byRows each row is contiguous with stride ld; otherwise each column is.
        auto at = [&](int i, int j) -> double& {  // 0-based
          return byRows ? a[j + static_cast<size_t>(i) * ld] : a[i + static_cast<size_t>(j) * ld];
        };
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) at(i, j) = rows[i][j];
        std::vector<double> w(n);
        int ierr = -1;
        // A negative leading dimension tells MATINV that the matrix is stored by rows.
        kv::MATINV(a.data(), byRows ? -ld : ld, n, w.data(), ierr);
        ASSERT_EQ(ierr, 0);
        for (int i = 0; i < n; ++i) {
          for (int j = 0; j < n; ++j) {
            // The product is summed in long double so the check's own rounding stays well below
            // the 1e-10 tolerance.
            long double s = 0;
            for (int k = 0; k < n; ++k) s += static_cast<long double>(rows[i][k]) * at(k, j);
            // With a row of the original times a column of the inverse, entry (i,j) must be 1 on
            // the diagonal and 0 off it. The padding check that follows uses the same index in
            // both layouts, because padding sits after every stride of ld.
            ASSERT_NEAR(static_cast<double>(s), i == j ? 1.0 : 0.0, 1e-10) << i << "," << j;
          }
        }
        // The padding below each column (or after each row) is not touched.
        for (int j = 0; j < n; ++j)
          for (int i = n; i < ld; ++i) ASSERT_EQ(a[i + static_cast<size_t>(j) * ld], -77.0);
      }
    }
  }
}

// The singular-matrix messages of two programs, given by the caller.
const kv::Layout& kleinSingular() {
  // A function-local static, built once on first use. Quoted text becomes a line with its leading
  // blank, and / starts a new line, as the expected console text below shows.
  static const kv::Layout l("(' MATRIX IS SINGULAR')");
  return l;
}
const kv::Layout& olsSingular() {
  static const kv::Layout l(
      "(' OLS: MATRIX IS SINGULAR',/,' ITERATION INVALID FOR THIS EQUATION',/,"
      "' INITIAL COEFFICIENTS REMAIN UNCHANGED')");
  return l;
}

// console is declared before io, so it is constructed before io receives its address; tests read
// everything SUBINV prints from console.
class Subinv : public ::testing::Test {
 protected:
  std::ostringstream console;
  kv::Units io{&console};
};

// A 6 x 5 array filled with 10i + j, with a 2 x 2 block at 0-based offset 2. Only those four
// entries may change, and b and w are scratch sized k*k and k.
TEST_F(Subinv, InvertsOnlyTheBlock) {
  const int lda = 6;  // a 5 x 5 matrix with one row of padding
  std::vector<double> a(lda * 5);
  for (int j = 1; j <= 5; ++j)
    for (int i = 1; i <= lda; ++i) a[(i - 1) + (j - 1) * lda] = 10.0 * i + j;
  // Block of rows and columns 3 and 4: (2 1; 1 1), inverse (1 -1; -1 2).
  a[2 + 2 * lda] = 2;
  a[2 + 3 * lda] = 1;
  a[3 + 2 * lda] = 1;
  a[3 + 3 * lda] = 1;
  std::vector<double> expect = a;
  expect[2 + 2 * lda] = 1;
  expect[2 + 3 * lda] = -1;
  expect[3 + 2 * lda] = -1;
  expect[3 + 3 * lda] = 2;

  double b[4], w[2];
  int ier = 7;
  // ier goes in as 7 and must still be 7, so a successful call leaves the status untouched.
  kv::SUBINV(io, a.data(), lda, b, w, 2, 2, ier, olsSingular());
  EXPECT_EQ(ier, 7);
  for (size_t k = 0; k < a.size(); ++k) EXPECT_DOUBLE_EQ(a[k], expect[k]) << k;
  EXPECT_EQ(console.str(), "");
}

// On a singular block SUBINV sets ier to 1, zeroes the k x k block and prints the given layout.
// With k = 0 nothing is zeroed, yet the case still expects status 1 and the message.
TEST_F(Subinv, SingularBlockIsZeroedWithTheProgramsMessage) {
  struct Case {
    const kv::Layout& message;
    int k;
    const char* text;
  };
  const Case cases[] = {
      {kleinSingular(), 2, " MATRIX IS SINGULAR\n"},
      {olsSingular(), 2,
       " OLS: MATRIX IS SINGULAR\n ITERATION INVALID FOR THIS EQUATION\n"
       " INITIAL COEFFICIENTS REMAIN UNCHANGED\n"},
      {kleinSingular(), 0, " MATRIX IS SINGULAR\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Clears output left over from the previous case.
    console.str("");
    // 4 x 4, block at offset 1: rows/columns 2 and 3 hold (1 2; 2 4).
    std::vector<double> a(16);
    for (int k = 0; k < 16; ++k) a[k] = k + 1.0;
    a[1 + 1 * 4] = 1;
    a[1 + 2 * 4] = 2;
    a[2 + 1 * 4] = 2;
    a[2 + 2 * 4] = 4;
    std::vector<double> expect = a;
    // Zeroes 0-based rows and columns 1..k, which is the block at offset 1.
    for (int j = 1; j <= c.k; ++j)
      for (int i = 1; i <= c.k; ++i) expect[i + j * 4] = 0.0;
    double b[4], w[2];
    int ier = 0;
    kv::SUBINV(io, a.data(), 4, b, w, c.k, 1, ier, c.message);
    EXPECT_EQ(ier, 1);
    EXPECT_EQ(a, expect);
    EXPECT_EQ(console.str(), c.text);
  }
}

// R[j] is the sum over i of V[i] times A(i,j). The NaN padding makes any read past row 3 visible,
// and R[3] staying 99 shows that only N results are written.
TEST(Vecmat, RowVectorTimesMatrixSummedInOrder) {
  // Leading dimension 4 for a 3 x 3 matrix; the padding row must not be read.
  const double nan = std::nan("");
  const double A[12] = {1, 1, 1, nan, -1, 1, 1, nan, 3, 1, 1, nan};
  const double V[3] = {1, 1e16, -1e16};
  double R[4] = {5, 5, 5, 99};
  kv::VECMAT(V, A, 4, R, 3);
  // Summed from i = 1 the small first term is rounded into the large second
  // one (1e16 + 3 gives 1e16 + 4); summed from i = N the large terms would
  // cancel first and leave 1, -1 and 3.
  EXPECT_EQ(R[0], 0.0);
  EXPECT_EQ(R[1], 0.0);
  EXPECT_EQ(R[2], 4.0);
  EXPECT_EQ(R[3], 99.0);
}

// With n = 0 nothing is written; with n = 3 the fourth element of B must stay 9.
TEST(Vcopy, CopiesExactlyNElements) {
  const double A[3] = {1.5, -2.5, 3.5};
  double B[4] = {9, 9, 9, 9};
  kv::VCOPY(A, 0, B);
  EXPECT_EQ(B[0], 9.0);
  kv::VCOPY(A, 3, B);
  EXPECT_EQ(B[0], 1.5);
  EXPECT_EQ(B[1], -2.5);
  EXPECT_EQ(B[2], 3.5);
  EXPECT_EQ(B[3], 9.0);
}

// Each estimate below its target adds 1e12 whatever the gap, and each estimate above adds its
// excess. For example, {0,2.5,3,3} against {1,2,3,4} gives 2e12 + 0.5, and equal values add 0.
TEST(Pendist, OneSidedDistance) {
  struct Case {
    const char* name;
    std::vector<double> est, target;
    double d, tol;
  };
  const Case cases[] = {
      {"all equal", {1, 2, 3, 4}, {1, 2, 3, 4}, 0.0, 0.0},
      {"one below", {1, 2, 3, 4}, {1, 2, 3, 4.0001}, 1.0e12, 0.0},
      {"all just above", {1.001, 2.001, 3.001, 4.001}, {1, 2, 3, 4}, 0.004, 1e-12},
      {"two below, one above", {0, 2.5, 3, 3}, {1, 2, 3, 4}, 2.0e12 + 0.5, 0.0},
      {"five estimates", {1, 2, 3, 4, 5.25}, {1, 2, 3, 4, 5}, 0.25, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset to -1 so an unset output cannot pass the 0.0 case.
    double D = -1;
    kv::PENDIST(c.est.data(), c.target.data(), static_cast<int>(c.est.size()), D);
    EXPECT_NEAR(D, c.d, c.tol);
  }
}

// ---------------------------------------------------------------------------
// Least squares, against a computation of its own in long double: Gaussian
// elimination with partial pivoting on the normal equations, the inverse
// column by column.

struct Oracle {
  // b are the coefficients, inv is the inverse of X'X stored by columns, and RSS is the sum of
  // squared residuals.
  std::vector<long double> b, inv;  // inv: K x K by columns
  long double RSS = 0;
};

// X[i][t] is regressor i at 0-based observation t. X'X and X'y are formed in long double and
// solved by Gauss-Jordan on [A | r | I]. Dividing each row by its remaining diagonal yields b and
// the inverse together.
Oracle oracleFit(const std::vector<std::vector<double>>& X, const std::vector<double>& y) {
  const int K = static_cast<int>(X.size()), n = static_cast<int>(y.size());
  std::vector<long double> A(K * K, 0), r(K, 0);
  for (int i = 0; i < K; ++i) {
    for (int t = 0; t < n; ++t) r[i] += static_cast<long double>(X[i][t]) * y[t];
    for (int j = 0; j < K; ++j)
      for (int t = 0; t < n; ++t) A[i + j * K] += static_cast<long double>(X[i][t]) * X[j][t];
  }
  // Solve A Z = [r | I].
  const int m = K + 1;
  std::vector<long double> M(K * (K + m));
  for (int i = 0; i < K; ++i) {
    for (int j = 0; j < K; ++j) M[i * (K + m) + j] = A[i + j * K];
    M[i * (K + m) + K] = r[i];
    for (int j = 0; j < K; ++j) M[i * (K + m) + K + 1 + j] = i == j ? 1 : 0;
  }
  for (int k = 0; k < K; ++k) {
    int p = k;
    for (int i = k + 1; i < K; ++i)
      if (std::fabs(M[i * (K + m) + k]) > std::fabs(M[p * (K + m) + k])) p = i;
    // The whole row is swapped, right-hand sides included, so the system stays equivalent.
    for (int j = 0; j < K + m; ++j) std::swap(M[k * (K + m) + j], M[p * (K + m) + j]);
    // Elimination runs above and below the pivot, leaving the left block diagonal, so no
    // back-substitution is needed.
    for (int i = 0; i < K; ++i) {
      if (i == k) continue;
      const long double f = M[i * (K + m) + k] / M[k * (K + m) + k];
      for (int j = 0; j < K + m; ++j) M[i * (K + m) + j] -= f * M[k * (K + m) + j];
    }
  }
  Oracle o;
  o.b.resize(K);
  o.inv.resize(K * K);
  for (int i = 0; i < K; ++i) {
    const long double d = M[i * (K + m) + i];
    o.b[i] = M[i * (K + m) + K] / d;
    for (int j = 0; j < K; ++j) o.inv[i + j * K] = M[i * (K + m) + K + 1 + j] / d;
  }
  for (int t = 0; t < n; ++t) {
    long double e = y[t];
    for (int i = 0; i < K; ++i) e -= o.b[i] * X[i][t];
    o.RSS += e * e;
  }
  return o;
}

TEST(Olsfit, AgreesWithAnIndependentFitOnASmallRandomDesign) {
  std::mt19937 gen(7031);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  // The fit uses t1..t2, 15 observations of 20, with 1-based t up to NOBS.
  const int K = 4, t1 = 3, t2 = 17, n = t2 - t1 + 1, NOBS = 20;
  // Data as printed: two decimals, regressors of different scales, a constant.
  auto two = [](double v) { return std::round(v * 100) / 100; };
  // The 1e300 fill outside the sample would swamp any sum that read it.
  std::vector<std::vector<double>> X(K, std::vector<double>(NOBS + 1, 1e300));
  std::vector<double> y(NOBS + 1, 1e300);  // outside t1..t2 nothing may be read
  for (int t = t1; t <= t2; ++t) {
    X[0][t] = 1;
    X[1][t] = two(20 + 40 * unif(gen));
    X[2][t] = two(0.5 + unif(gen));
    X[3][t] = two(1000 * unif(gen));
    y[t] = two(3 + 0.5 * X[1][t] - 4 * X[2][t] + 0.01 * X[3][t] + 2 * (unif(gen) - 0.5));
  }
  std::vector<std::vector<double>> Xs(K);
  // Hands the oracle only observations t1..t2, re-indexed from 0.
  for (int i = 0; i < K; ++i) Xs[i].assign(X[i].begin() + t1, X[i].begin() + t2 + 1);
  const Oracle o = oracleFit(Xs, std::vector<double>(y.begin() + t1, y.begin() + t2 + 1));

  // Both residual forms must give the same results within these tolerances.
  for (auto form : {kv::ResidualForm::FittedFirst, kv::ResidualForm::TermByTerm}) {
    SCOPED_TRACE(form == kv::ResidualForm::FittedFirst ? "fitted first" : "term by term");
    const int ld = K + 1;  // with a row of padding
    // The residual for observation t goes to (t - 1) * 2 with stride 2, so the odd slots and all
    // slots outside t1..t2 must stay -5.0.
    std::vector<double> V(ld * K, -77.0), W(K), resid(2 * NOBS + 2, -5.0);
    // The callbacks take a 1-based regressor j and observation t.
    const kv::LsFit f = kv::OLSFIT(
        K, t1, t2, [&](int j, int t) { return X[j - 1][t]; }, [&](int t) { return y[t]; },
        kv::MatView{V.data(), ld}, W.data(), form, resid.data(), 2);
    ASSERT_TRUE(f.ok()) << f.IERR;
    EXPECT_EQ(f.K, K);
    EXPECT_EQ(f.n, n);
    for (int i = 0; i < K; ++i)
      EXPECT_NEAR(f.b[i], static_cast<double>(o.b[i]), 1e-11 * std::fabs(o.b[i]) + 1e-13) << i;
    // An LsFit holds MAXREG coefficients; those beyond K must be zero.
    for (int i = K; i < kv::MAXREG; ++i) EXPECT_EQ(f.b[i], 0.0);
    EXPECT_NEAR(f.RSS, static_cast<double>(o.RSS), 1e-10 * o.RSS);
    EXPECT_NEAR(f.s2, static_cast<double>(o.RSS / (n - K)), 1e-10 * o.RSS);
    for (int i = 0; i < K; ++i)
      for (int j = 0; j < K; ++j) {
        const long double want = o.inv[i + j * K];
        // Each entry is scaled by sqrt(inv_ii * inv_jj), the natural size of an off-diagonal term.
        EXPECT_NEAR(V[i + j * ld], static_cast<double>(want),
                    1e-10 * std::sqrt(std::fabs(o.inv[i + i * K] * o.inv[j + j * K])))
            << i << "," << j;
      }
    for (int j = 0; j < K; ++j) EXPECT_EQ(V[K + j * ld], -77.0);  // padding row untouched
    // Residuals at (t - 1) * stride, nothing between them.
    for (int t = 1; t <= NOBS; ++t) {
      if (t < t1 || t > t2) {
        EXPECT_EQ(resid[(t - 1) * 2], -5.0) << t;
        continue;
      }
      long double e = y[t];
      for (int i = 0; i < K; ++i) e -= o.b[i] * X[i][t];
      EXPECT_NEAR(resid[(t - 1) * 2], static_cast<double>(e), 1e-10) << t;
      EXPECT_EQ(resid[(t - 1) * 2 + 1], -5.0) << t;
    }
    // The forecast standard error at a new point.
    const double x0[K] = {1, 40, 0.75, 500};
    long double q = 0;
    for (int i = 0; i < K; ++i)
      for (int j = 0; j < K; ++j) q += x0[i] * o.inv[i + j * K] * x0[j];
    // The forecast standard error is sqrt(s2 * (1 + x0' inv x0)), which accounts for both the new
    // disturbance and the error in the coefficients.
    const long double se = std::sqrt((q + 1) * (o.RSS / (n - K)));
    EXPECT_NEAR(kv::forecastSe(x0, kv::MatView{V.data(), ld}, K, f.s2), static_cast<double>(se),
                1e-10 * se);
  }
}

// Expects 1000 for a zero regressor or K of 0 or above MAXREG, and 2000 for a repeated column.
// Every failure must leave b, RSS and s2 zero and the residuals untouched.
TEST(Olsfit, SingularOrBadDesignReturnsTheStatusAndNothingElse) {
  const int NOBS = 6;
  const double col1[NOBS] = {1, 1, 1, 1, 1, 1}, col2[NOBS] = {2, 3, 5, 7, 11, 13};
  const double zero[NOBS] = {0, 0, 0, 0, 0, 0}, y[NOBS] = {1, 2, 2, 3, 5, 6};
  struct Case {
    const char* name;
    int K;
    const double* third;
    int ierr;
  };
  const Case cases[] = {
      {"a regressor that is zero throughout", 3, zero, 1000},
      {"a regressor repeated", 3, col2, 2000},
      {"no regressor", 0, zero, 1000},
      {"more regressors than a fit holds", kv::MAXREG + 1, zero, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // At least 1, so the buffers are not empty when K is 0.
    const int ld = c.K > 0 ? c.K : 1;
    std::vector<double> V(static_cast<size_t>(ld) * ld, 0.0), W(ld), resid(NOBS, -5.0);
    const kv::LsFit f = kv::OLSFIT(
        c.K, 1, NOBS,
        [&](int j, int t) { return j == 1 ? col1[t - 1] : j == 2 ? col2[t - 1] : c.third[t - 1]; },
        [&](int t) { return y[t - 1]; }, kv::MatView{V.data(), ld}, W.data(),
        kv::ResidualForm::FittedFirst, resid.data());
    EXPECT_FALSE(f.ok());
    EXPECT_EQ(f.IERR, c.ierr);
    for (double b : f.b) EXPECT_EQ(b, 0.0);
    EXPECT_EQ(f.RSS, 0.0);
    EXPECT_EQ(f.s2, 0.0);
    // -5.0 everywhere shows that no residual is written on failure.
    for (double e : resid) EXPECT_EQ(e, -5.0);
  }
}

}  // namespace
