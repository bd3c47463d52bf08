/*
 * Builds one student's variant of the Klein model. allocate sizes the Variant's arrays. extendData
 * stretches each observed series over the whole sample. drawModel draws the coefficients and the
 * disturbance covariance from menus. setTargets, sizeTest and positiveDefinite turn these into
 * targets and checks. drawDisturbances and workingData fill the per-period data. allocate must run
 * first, since setTargets fills the arrays it sized.
 */
#include "programs/klein1/variant.hpp"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "programs/klein1/model.hpp"

namespace klein {

void Variant::allocate(int NEXO, int NOBS, int NCOEF, int NSTOC) {
  XEXT.resize(NEXO, NOBS);
  EPSN.resize(3, NOBS + 1);  // the last batch writes one value into the next column
  // Coefficient slots plus the lower triangle of the covariance: 24 slots and 3 equations give 24
  // + 6 = 30.
  const int L = NCOEF + NSTOC * (NSTOC + 1) / 2;
  CTONDI.resize(L);
  CTARGT.resize(L);
  CEST.resize(L);
  CGEN.resize(L);
  NCOEU.resize(NSTOC);
  LOGC.resize(NOBS);
}

void extendData(kv::Matrix& XOBS, kv::Matrix& XEXT, const kv::Matrix& XHIS, kv::Matrix& YOBS,
                const kv::Matrix& YSUM, const Observed& obs) {
  const int NOBS = XOBS.cols();
  for (int j = 1; j <= XOBS.rows(); ++j) {
    const int F = obs.xFirst(j), L = obs.xLast(j);
    int s = F, d = +1;
    // s bounces between F and L, so with F = 1, L = 3 the columns read 1, 2, 3, 2, 1, 2, 3, ...
    for (int t = F; t <= NOBS; ++t) {
      XOBS(j, t) = XHIS(j, s);
      XEXT(j, t) = XOBS(j, t);
      s = s + d;
      if (s <= F || s >= L) d = -d;
    }
  }
  for (int i = 1; i <= YOBS.rows(); ++i) {
    const int F = obs.yFirst(i), L = obs.yLast(i);
    const int n = L - F + 1;
    // Phases the cycle so that each observed column t maps onto itself: with F = 3, L = 6 (n = 4,
    // r = 2), t = 1 reads column 5, t = 2 column 6, and t = 3 column 3.
    const int r = (F - 1) % n;
    int s = r == 0 ? F : L + 1 - r;
    for (int t = 1; t <= YOBS.cols(); ++t) {
      YOBS(i, t) = YSUM(i, s);
      s = s == L ? F : s + 1;
    }
  }
}

void drawDisturbances(Stream rnd, kv::Matrix& EPSN, int NINIT0, int NFINSM0, double RHOSIMUL) {
  const long room = static_cast<long>(EPSN.rows()) * EPSN.cols();
  for (int t = NINIT0; t <= NFINSM0; ++t) {
    // room - used is the space from column t to the end of EPSN.
    const long used = static_cast<long>(t - 1) * EPSN.rows();
    rnd.normals(EPSN.col(t), 3, static_cast<int>(room - used));
  }
  const double c = std::sqrt(1 - RHOSIMUL * RHOSIMUL);
  // Ascending t uses the already transformed t-1. The factor sqrt(1 - rho^2) keeps a unit-variance
  // series at unit variance, and column NINIT0 stays as drawn.
  for (int t = NINIT0 + 1; t <= NFINSM0; ++t)
    for (int j = 1; j <= 3; ++j) EPSN(j, t) = RHOSIMUL * EPSN(j, t - 1) + c * EPSN(j, t);
}

namespace {

// The value a menu row gives for the uniform u: the start value, replaced by
// the value of every threshold that u exceeds, the lowest threshold first.
double menu(double u, double start, std::initializer_list<std::pair<double, double>> steps) {
  double v = start;
  for (const auto& [threshold, value] : steps)
    if (u > threshold) v = value;
  return v;
}

}  // namespace

void pureKlein(int& KLONLY, kv::Vec<double>& COEF) {
  KLONLY = 1;
  // Zeroes slots 5 to 8 of each block of eight.
  for (int k : {5, 6, 7, 8, 13, 14, 15, 16, 21, 22, 23, 24}) COEF(k) = 0;
}

void drawModel(Stream rnd, int ISTUD, int& KLONLY, kv::Vec<double>& COEF, kv::Matrix& SIGU) {
  // The three intercepts get 25 to 29, by student number.
  const double k0 = 25 + ISTUD % 5;
  double a[25] = {};  // a[1..24]
  a[1] = a[9] = a[17] = k0;
  a[7] = 0.9;
  a[10] = 0.4;
  a[11] = 0.3;
  a[16] = -0.5;
  a[18] = 0.3;
  a[19] = a[20] = a[21] = a[22] = a[23] = 0.1;

  a[2] = menu(rnd.uniform(), 0.1, {{0.5, 0.2}});
  a[3] = menu(rnd.uniform(), 0.2, {{0.5, 0.3}});
  // u = 0.6 exceeds 0.25 and 0.5, so 0.8.
  a[4] = menu(rnd.uniform(), 0.6, {{0.25, 0.7}, {0.5, 0.8}, {0.75, 0.9}});
  a[5] = menu(rnd.uniform(), 0.1, {{0.5, 0.2}});
  a[6] = menu(rnd.uniform(), 0.1, {{0.5, 0.2}});
  a[8] = menu(rnd.uniform(), 1.0, {{0.3, 0.8}, {0.7, 0.9}});
  a[12] = menu(rnd.uniform(), -0.1, {{0.5, -0.2}});
  {
    // Slots 13 and 14 move together: u = 0.5 gives 2 and -0.2.
    const double u = rnd.uniform();  // one draw for both
    a[13] = menu(u, 1, {{0.33, 2}, {0.66, 3}});
    a[14] = menu(u, -0.1, {{0.33, -0.2}, {0.66, -0.3}});
  }
  a[15] = menu(rnd.uniform(), 1.0, {{0.3, 0.8}, {0.7, 0.9}});
  a[24] = menu(rnd.uniform(), 0.1, {{0.5, 0.2}});
  for (int k = 1; k <= 24; ++k) COEF(k) = a[k];

  SIGU.fill(0);
  const double S11 = menu(rnd.uniform(), 1, {{0.3, 2}, {0.7, 3}});
  const double S22 = menu(rnd.uniform(), 1, {{0.5, 2}});
  const double S33 = menu(rnd.uniform(), 1, {{0.3, 2}, {0.7, 3}});
  const double g = menu(rnd.uniform(), +1, {{0.5, -1}});
  SIGU(1, 1) = S11, SIGU(2, 2) = S22, SIGU(3, 3) = S33;
  // With S11 = S22 = 1 this covariance of -1 makes SIGU singular, which positiveDefinite rejects.
  SIGU(1, 2) = SIGU(2, 1) = -1;
  SIGU(1, 3) = SIGU(3, 1) = g;
  SIGU(2, 3) = SIGU(3, 2) = -g;

  if (KLONLY > 0) {
    pureKlein(KLONLY, COEF);
    return;
  }
  // Repeated draws can hit the same slot, so up to ten slots are zeroed.
  for (int draw = 1; draw <= 10; ++draw) {
    const int k = static_cast<int>(14 * rnd.uniform() + 1);
    COEF(IOPTRG[k - 1]) = 0;
  }
}

void setTargets(Variant& v, const kv::Vec<double>& COEF, int NCOEF, const kv::Matrix& SIGU,
                int NSTOC) {
  for (int k = 1; k <= NCOEF; ++k) v.CTONDI(k) = COEF(k);
  int k = NCOEF;
  // The lower triangle, column by column, after the coefficients.
  for (int j = 1; j <= NSTOC; ++j)
    for (int i = j; i <= NSTOC; ++i) v.CTONDI(++k) = SIGU(i, j);
  for (int m = 1; m <= v.CTONDI.size(); ++m) {
    const double c = v.CTONDI(m);
    // Each nonzero value moves 3e-7 away from zero, keeping its sign: 0.9 becomes 0.9000003. Zeros
    // stay zero.
    v.CTARGT(m) = c > 0 ? c + 3e-7 : c < 0 ? c - 3e-7 : 0;
    v.CEST(m) = v.CTARGT(m);
    v.CGEN(m) = v.CTARGT(m);
  }
}

// Gives 30 to 39 for a student and 0 for the historical data.
int sampleShift(int ISTUD, bool historical) { return historical ? 0 : 30 + ISTUD % 10; }

bool sizeTest(const kv::Vec<double>& COEF, const kv::Vec<int>& IBLK, int NSTOC,
              kv::Vec<int>& NCOEU, int& NCOUSUM) {
  NCOUSUM = 0;
  int slot = 0;
  for (int j = 1; j <= NSTOC; ++j) {
    NCOEU(j) = 0;
    // Each equation owns IBLK(j) consecutive slots, and only nonzero slots count.
    for (int m = 1; m <= IBLK(j); ++m)
      if (COEF(++slot) != 0) NCOEU(j) = NCOEU(j) + 1;
    NCOUSUM = NCOUSUM + NCOEU(j);
  }
  static constexpr int LIMIT[3] = {5, 7, 7};
  // Only the first three equations have a limit.
  for (int j = 1; j <= NSTOC && j <= 3; ++j)
    if (NCOEU(j) > LIMIT[j - 1]) return false;
  return true;
}

bool positiveDefinite(const kv::Matrix& S, int n) {
  double L[3][3] = {};
  if (n < 1 || n > 3) return false;
  for (int j = 0; j < n; ++j) {
    double d = S(j + 1, j + 1);
    for (int k = 0; k < j; ++k) d = d - L[j][k] * L[j][k];
    // A zero, negative or not-a-number pivot fails.
    if (!(d > 0)) return false;
    L[j][j] = std::sqrt(d);
    for (int i = j + 1; i < n; ++i) {
      double s = S(i + 1, j + 1);
      for (int k = 0; k < j; ++k) s = s - L[i][k] * L[j][k];
      L[i][j] = s / L[j][j];
    }
  }
  return true;
}

void workingData(kv::Matrix& XOBS, const kv::Matrix& XEXT, kv::Matrix& YSTOC,
                 const kv::Matrix& YOBS, kv::Vec<double>& LOGC, Blocks& blocks, kv::Units& io) {
  for (int t = 1; t <= XOBS.cols(); ++t) {
    for (int j = 1; j <= XOBS.rows(); ++j) XOBS(j, t) = XEXT(j, t);
    for (int i = 1; i <= YSTOC.rows(); ++i) YSTOC(i, t) = YOBS(i, t);
    // Consumption, row 1, in logarithms.
    LOGC(t) = SAFELOG(YSTOC(1, t), blocks, io);
  }
}

}  // namespace klein
