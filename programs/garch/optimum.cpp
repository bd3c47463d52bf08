// The best maximum of the likelihood on the printed table. A student refits
// the model on the table with a package, which starts from least squares and a
// pair of alfa1, beta1 such as 0.1, 0.8; the likelihood may have more than one
// maximum, and the calibration only makes the round values one of them. So the
// table is refitted here from those starts and a spread of others, with the
// program's own likelihood (the period before the sample at the mean squared
// residual), and the key must be the best maximum they reach.
#include <algorithm>
#include <cmath>
#include <span>

#include "frame/leastsq.hpp"
#include "frame/skeleton.hpp"
#include "programs/garch/exam.hpp"

namespace kv::garch {

namespace {

// alfa1, beta1 of the starts: the usual defaults first, then pairs spread
// over the region (little of either, a large reaction, a long memory, middle
// points).
constexpr double PAIRS[][2] = {{0.1, 0.8},  {0.05, 0.9}, {0.3, 0.3}, {0.4, 0.1}, {0.1, 0.1},
                               {0.6, 0.3},  {0.02, 0.95}, {0.2, 0.6}, {0.05, 0.5}, {0.5, 0.2}};
constexpr int NPAIRS = static_cast<int>(sizeof PAIRS / sizeof PAIRS[0]);
// Without students the one fit also runs from a grid over the region.
constexpr double GRIDA[] = {0.0, 0.05, 0.1, 0.2, 0.3, 0.5, 0.7};
constexpr double GRIDB[] = {0.0, 0.2, 0.4, 0.6, 0.8, 0.9, 0.97};
constexpr int MAXSTARTS = NPAIRS + 7 * 7;

// How much lower than the key's -lnL a start must end for the key to be
// beaten: far above the polish's rounding, far below the gaps between two
// maxima of a table (a few hundredths at least).
constexpr double BEATEN = 1e-8;
// A start that comes this close to the key (relative to each parameter) ends
// at the key.
constexpr double NEAR = 1e-2;

bool admissible(std::span<const double> p) {
  for (double v : p)
    if (!std::isfinite(v)) return false;
  return admissibleVariance(p.data());
}

}  // namespace

bool admissibleVariance(const double* THETA) {
  const double a0 = THETA[IALFA0], a1 = THETA[IALFA1], b1 = THETA[IBETA1];
  return a0 > 0 && a1 >= 0 && b1 >= 0 && a1 + b1 <= 1;
}

void PrintedFit::allocate(int NEXO, int NOBS) {
  XP.resize(NEXO, NOBS);
  YP.resize(1, NOBS);
  ESQ.resize(1, NOBS);
  URES.resize(1, NOBS);
  FIT.resize(1, NOBS);
  HT.resize(NOBS);
}

bool readPrintedTable(Exam& ex) {
  ExamArgs& a = ex.a;
  PrintedFit& pf = ex.pf;
  static const Layout row("(I5,2X,F21.13,5F8.3)");
  double back[1 + 5];
  for (int t = a.NINIT; t <= a.NFINSM; ++t) {
    const std::span<const double> x(a.XOBS.col(t), static_cast<size_t>(a.NEXO));
    if (ROUNDROW(ex.sk.ROWBUF, row, t + a.NFIRST - 1, a.YSTOC(1, t), x,
                 std::span<double>(back, 1 + a.NEXO)) != 0)
      return false;
    pf.YP(1, t) = back[0];
    for (int j = 1; j <= a.NEXO; ++j) pf.XP(j, t) = back[j];
  }
  return true;
}

namespace {

// -lnL on the printed table over the current sample.
struct TableObjective {
  Exam& ex;
  double operator()(std::span<const double> p) const {
    return -VALUNC(ex.pf.L, ex.a.NINIT, ex.a.NFINSM, p.data());
  }
};

// The gradient of -lnL on the table over the current sample, through the
// variance recursion: the period before the sample holds the mean squared
// residual S as e^2 and h, and S moves with the coefficients.
struct TableGradient {
  Exam& ex;
  void operator()(std::span<const double> p, std::span<double> g) const {
    const int T1 = ex.a.NINIT, T2 = ex.a.NFINSM;
    const Matrix& X = ex.pf.XP;
    const Matrix& Y = ex.pf.YP;
    Matrix& E = ex.pf.URES;
    const double a0 = p[IALFA0], a1 = p[IALFA1], b1 = p[IBETA1];
    const double n = T2 - T1 + 1;
    double S = 0, dS[K] = {};
    for (int t = T1; t <= T2; ++t) {
      double fit = p[0] * X(1, t);
      for (int k = 1; k < K; ++k) fit = fit + p[k] * X(k + 1, t);
      const double e = Y(1, t) - fit;
      E(1, t) = e;
      S = S + e * e;
      for (int k = 0; k < K; ++k) dS[k] = dS[k] - 2 * e * X(k + 1, t);
    }
    S = S / n;
    // e^2 and h of the period before, and their derivatives
    double e2 = S, h = S, de2[N] = {}, dh[N] = {};
    for (int k = 0; k < K; ++k) de2[k] = dh[k] = dS[k] / n;
    for (int i = 0; i < N; ++i) g[i] = 0;
    for (int t = T1; t <= T2; ++t) {
      const double ht = a0 + a1 * e2 + b1 * h;
      double dht[N];
      for (int k = 0; k < K; ++k) dht[k] = a1 * de2[k] + b1 * dh[k];
      dht[IALFA0] = 1 + b1 * dh[IALFA0];
      dht[IALFA1] = e2 + b1 * dh[IALFA1];
      dht[IBETA1] = h + b1 * dh[IBETA1];
      const double e = E(1, t);
      const double w = 0.5 * (1 - e * e / ht) / ht;  // d(-lnL_t)/dh
      for (int i = 0; i < N; ++i) g[i] = g[i] + w * dht[i];
      for (int k = 0; k < K; ++k) g[k] = g[k] - (e / ht) * X(k + 1, t);  // de/db_k = -x_k
      e2 = e * e;
      h = ht;
      for (int i = 0; i < N; ++i) dh[i] = dht[i];
      for (int k = 0; k < K; ++k) de2[k] = -2 * e * X(k + 1, t);
      de2[IALFA0] = de2[IALFA1] = de2[IBETA1] = 0;
    }
  }
};

// The starts into `starts`: least squares on the printed table for b1..b3,
// and alfa0 = s2 (1 - alfa1 - beta1), s2 the mean squared residual. Returns
// how many; 0 when least squares fail or leave no variance.
int tableStarts(Exam& ex, std::span<double> starts, bool grid) {
  ExamArgs& a = ex.a;
  PrintedFit& pf = ex.pf;
  const LsFit ls = OLSFIT(
      K, a.NINIT, a.NFINSM, [&](int j, int t) { return pf.XP(j, t); },
      [&](int t) { return pf.YP(1, t); }, MatView{pf.XTX, K}, pf.W);
  if (!ls.ok() || !(ls.RSS > 0)) return 0;
  const double s2 = ls.RSS / ls.n;
  int k = 0;
  auto add = [&](double a1, double b1) {
    double* p = starts.data() + k * N;
    for (int j = 0; j < K; ++j) p[j] = ls.b[j];
    p[IALFA1] = a1;
    p[IBETA1] = b1;
    p[IALFA0] = s2 * (1 - a1 - b1);
    k = k + 1;
  };
  for (const auto& pair : PAIRS) add(pair[0], pair[1]);
  if (grid)
    for (double a1 : GRIDA)
      for (double b1 : GRIDB)
        if (a1 + b1 < 0.995) add(a1, b1);
  return k;
}

}  // namespace

const MultiStartResult& bestOnTable(Exam& ex) {
  double starts[MAXSTARTS * N];
  const int k = tableStarts(ex, starts, true);
  TableObjective f{ex};
  TableGradient g{ex};
  return ex.pf.ms.run(f, g, admissible,
                      std::span<const double>(starts, static_cast<size_t>(k) * N));
}

bool keyIsBestOnTable(Exam& ex) {
  PrintedFit& pf = ex.pf;
  TableObjective f{ex};
  TableGradient g{ex};
  std::copy(ex.CEST, ex.CEST + N, pf.key);
  const double key = pf.ms.minimise(f, g, admissible, pf.key);
  pf.ms.setKnown(std::span<const double>(pf.key, N), NEAR);
  double starts[NPAIRS * N];
  const int k = tableStarts(ex, starts, false);
  for (int s = 0; s < k; ++s) {
    const double reached = pf.ms.minimise(f, g, admissible, std::span<double>(starts + s * N, N));
    if (keyBeaten(reached, key, BEATEN)) {
      pf.ms.forgetKnown();
      return false;
    }
  }
  pf.ms.forgetKnown();
  return true;
}

}  // namespace kv::garch
