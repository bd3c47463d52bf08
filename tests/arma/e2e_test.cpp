// End-to-end tests of KORVELAN-ARMA.
//
// Each test copies the sample inputs (or a variant of them) into a scratch
// folder, runs the program there and reads what a student and a teacher get.
// Nothing here shares code with the program: both printed series of every exam
// are read with the test support's fixed-column reader and every candidate
// model is estimated again by this file's own conditional least squares in
// long double (the innovations before the sample at zero, the constant an
// intercept; AR models by the support's least squares on lags). Every value of
// the solution blocks is then checked against these estimates at the printed
// precision, and the identification, residual and BIC tests are run again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/support.hpp"

namespace {

using namespace kvtest;
using Vector = std::vector<Real>;

// The students of the sample run: the sample's NAMES.TXT holds 30; the
// unoptimised sanitizer build checks the first 8 of them.
#ifdef KV_SANITIZED_BUILD
const int kStudents = 8;
#else
const int kStudents = 30;
#endif
const int kPeriods = 200;  // the sample's periods 1..200
const Real kScale = 0.987654321L;

// ---------------------------------------------------------------- the models

struct ModelInfo {
  std::string name;
  int q, p;  // MA and AR orders; K = 1 + q + p coefficients
  int K() const { return 1 + q + p; }
};
const std::vector<ModelInfo> kModels = {
    {"MA(1)", 1, 0}, {"MA(2)", 2, 0}, {"AR(1)", 0, 1}, {"AR(2)", 0, 2}, {"ARMA(1,1)", 1, 1}};

const ModelInfo& modelNamed(const std::string& name) {
  for (const ModelInfo& m : kModels)
    if (m.name == name) return m;
  throw std::runtime_error("no model named \"" + name + "\"");
}

// The round coefficient sets each model is drawn with (MA before AR).
std::vector<Vector> roundCoefficients(const std::string& model) {
  if (model == "MA(1)") return {{0.7L}, {0.8L}, {0.9L}};
  if (model == "MA(2)") return {{0.6L, 0.3L}, {0.5L, 0.3L}, {0.4L, 0.4L}, {0.4L, 0.5L}, {0.3L, 0.6L}};
  if (model == "AR(1)") return {{0.5L}, {0.6L}, {0.7L}};
  if (model == "AR(2)") return {{0.3L, 0.3L}, {0.4L, 0.3L}, {0.3L, 0.4L}};
  std::vector<Vector> out;
  for (Real theta : {0.7L, 0.8L, 0.9L})
    for (Real phi : {0.4L, 0.5L, 0.6L}) out.push_back({theta, phi});
  return out;
}

// ---------------------------------------------------------------- estimation

// A fitted model on a printed series y(1..n) (y[0] is period 1).
struct Fit {
  Vector b;    // constant, MA coefficients, AR coefficients
  Real s2 = 0;
  Real ssr = 0;
  Vector e;    // residuals; e[t] for t >= p
  bool ok = false;
};

// The conditional sum of squares of an MA(q)/ARMA(1,1) model: the residuals
// from period p + 1 on, those before at zero. With `grad`, also the gradient
// and the Gauss-Newton matrix from the residuals' derivatives.
Real css(const Vector& y, const ModelInfo& m, const Vector& b, Vector* e = nullptr,
         Vector* grad = nullptr, std::vector<Vector>* gn = nullptr) {
  const int n = static_cast<int>(y.size()), K = m.K();
  Vector res(n, 0);
  std::vector<Vector> d(n, Vector(K, 0));  // d[t][i] = de(t)/db(i)
  if (grad) grad->assign(K, 0);
  if (gn) gn->assign(K, Vector(K, 0));
  Real s = 0;
  for (int t = m.p; t < n; ++t) {
    Real r = y[t] - b[0];
    Vector dt(K, 0);
    dt[0] = -1;
    for (int k = 1; k <= m.q; ++k) {
      const Real ek = t - k >= m.p ? res[t - k] : 0;
      r -= b[k] * ek;
      dt[k] -= ek;
    }
    for (int k = 1; k <= m.p; ++k) {
      r -= b[m.q + k] * y[t - k];
      dt[m.q + k] -= y[t - k];
    }
    for (int k = 1; k <= m.q; ++k)
      if (t - k >= m.p)
        for (int i = 0; i < K; ++i) dt[i] -= b[k] * d[t - k][i];
    res[t] = r;
    d[t] = dt;
    s += r * r;
    if (grad)
      for (int i = 0; i < K; ++i) {
        (*grad)[i] += 2 * r * dt[i];
        for (int j = 0; j < K; ++j) (*gn)[i][j] += dt[i] * dt[j];
      }
  }
  if (e) *e = res;
  return s;
}

// Solves A x = r (small, dense) by Gaussian elimination with partial pivoting.
Vector solve(std::vector<Vector> A, Vector r) {
  const int K = static_cast<int>(r.size());
  for (int c = 0; c < K; ++c) {
    int piv = c;
    for (int i = c + 1; i < K; ++i)
      if (std::fabs(A[i][c]) > std::fabs(A[piv][c])) piv = i;
    std::swap(A[c], A[piv]);
    std::swap(r[c], r[piv]);
    for (int i = c + 1; i < K; ++i) {
      const Real f = A[i][c] / A[c][c];
      for (int j = c; j < K; ++j) A[i][j] -= f * A[c][j];
      r[i] -= f * r[c];
    }
  }
  Vector x(K);
  for (int i = K - 1; i >= 0; --i) {
    Real s = r[i];
    for (int j = i + 1; j < K; ++j) s -= A[i][j] * x[j];
    x[i] = s / A[i][i];
  }
  return x;
}

// Gauss-Newton steps on the sum of squares, each halved until it lowers it.
Fit minimiseCss(const Vector& y, const ModelInfo& m, Vector b) {
  Fit f;
  Real s = css(y, m, b);
  for (int iter = 0; iter < 500; ++iter) {
    Vector grad;
    std::vector<Vector> gn;
    css(y, m, b, nullptr, &grad, &gn);
    for (Real& g : grad) g = -g / 2;
    const Vector step = solve(gn, grad);
    Real lambda = 1;
    bool moved = false;
    for (int h = 0; h < 60; ++h, lambda /= 2) {
      Vector bt = b;
      for (int i = 0; i < m.K(); ++i) bt[i] += lambda * step[i];
      bool inside = true;  // an invertible MA part, a stationary AR part
      if (m.q == 1 && !(std::fabs(bt[1]) < 1)) inside = false;
      if (m.q == 2 && !(bt[2] < 1 && bt[2] + bt[1] > -1 && bt[2] - bt[1] > -1)) inside = false;
      if (m.p == 1 && m.q == 1 && !(std::fabs(bt[2]) < 1)) inside = false;
      const Real st = inside ? css(y, m, bt) : std::numeric_limits<Real>::infinity();
      if (st < s) {
        b = bt;
        s = st;
        moved = true;
        break;
      }
    }
    Real size = 0;
    for (int i = 0; i < m.K(); ++i) size = std::max(size, std::fabs(lambda * step[i]) / (1 + std::fabs(b[i])));
    if (!moved || size < 1e-17L) break;
  }
  f.b = b;
  f.ssr = css(y, m, b, &f.e);
  f.ok = std::isfinite(static_cast<double>(f.ssr));
  return f;
}

Real mean(const Vector& y, int from = 0) {
  Real s = 0;
  for (size_t t = from; t < y.size(); ++t) s += y[t];
  return s / (y.size() - from);
}

// The least sum of squares of a model on y: AR by least squares on lags, MA
// and ARMA by Gauss-Newton from a plain start and from `hint` (the printed
// estimates, where known), keeping the lower minimum.
Fit estimate(const Vector& y, const ModelInfo& m, const Vector* hint = nullptr) {
  const int n = static_cast<int>(y.size());
  Fit f;
  if (m.q == 0) {
    RealMatrix x;
    Vector yy;
    for (int t = m.p; t < n; ++t) {
      Vector row = {1};
      for (int k = 1; k <= m.p; ++k) row.push_back(y[t - k]);
      x.push_back(row);
      yy.push_back(y[t]);
    }
    const LsFit ls = leastSquares(x, yy);
    f.b = ls.b;
    f.ssr = css(y, m, f.b, &f.e);
    f.ok = true;
  } else {
    const Real mu = mean(y);
    Vector start = m.q == 2 ? Vector{mu, 0.3L, 0.2L} : m.p == 1 ? Vector{mu / 2, 0.3L, 0.5L} : Vector{mu, 0.5L};
    f = minimiseCss(y, m, start);
    if (hint) {
      const Fit g = minimiseCss(y, m, *hint);
      if (g.ok && (!f.ok || g.ssr < f.ssr)) f = g;
    }
  }
  // s2 divides by the periods used: n for MA, n - p for AR and ARMA.
  f.s2 = f.ssr / (n - m.p);
  return f;
}

// The lowest sum of squares of an MA(q)/ARMA(1,1) model from the starts a
// package uses (zero MA coefficients; for ARMA(1,1) also the AR coefficient of
// the first autocorrelation) and from a spread over the invertible (and
// stationary) region; the constant is the one the sample mean implies.
Fit bestOfStarts(const Vector& y, const ModelInfo& m) {
  const Real mu = mean(y);
  std::vector<Vector> starts;
  if (m.p == 0 && m.q == 1) {
    for (Real th : {0.0L, 0.9L, -0.9L, 0.5L, -0.5L}) starts.push_back({mu, th});
  } else if (m.q == 2) {
    for (Real t1 : {-1.2L, -0.6L, 0.0L, 0.6L, 1.2L})
      for (Real t2 : {-0.6L, 0.0L, 0.6L})
        if (t2 + t1 > -1 && t2 - t1 > -1) starts.push_back({mu, t1, t2});
  } else {
    Real c0 = 0, c1 = 0;
    for (size_t t = 0; t < y.size(); ++t) c0 += (y[t] - mu) * (y[t] - mu);
    for (size_t t = 1; t < y.size(); ++t) c1 += (y[t] - mu) * (y[t - 1] - mu);
    starts.push_back({mu * (1 - c1 / c0), 0, c1 / c0});
    for (Real th : {-0.8L, 0.0L, 0.8L})
      for (Real ph : {-0.8L, 0.0L, 0.8L}) starts.push_back({mu * (1 - ph), th, ph});
  }
  Fit best;
  for (const Vector& s : starts) {
    const Fit f = minimiseCss(y, m, s);
    if (f.ok && (!best.ok || f.ssr < best.ssr)) best = f;
  }
  best.s2 = best.ssr / (static_cast<Real>(y.size()) - m.p);
  return best;
}

// ---------------------------------------------------------------- the answers

struct Answers {
  Real b[3] = {0, 0, 0}, s2 = 0;
  Real uncmean = 0, uncvar = 0, uncrho1 = 0, uncrho2 = 0;
  Real smplmea = 0, smplvar = 0, smplrh1 = 0, smplrh2 = 0;
  Real forec1 = 0, forec2 = 0;
};

Answers answersFor(const Vector& y, const ModelInfo& m, const Fit& f) {
  Answers a;
  const int n = static_cast<int>(y.size());
  for (int i = 0; i < m.K(); ++i) a.b[i] = f.b[i];
  a.s2 = f.s2;
  const Real c = f.b[0], s2 = f.s2;
  const Real yT = y[n - 1], yT1 = y[n - 2], eT = f.e[n - 1], eT1 = f.e[n - 2];
  if (m.name == "MA(1)") {
    const Real th = f.b[1];
    a.uncmean = c;
    a.uncvar = (1 + th * th) * s2;
    a.uncrho1 = th / (1 + th * th);
    a.uncrho2 = 0;
    a.forec1 = c + th * eT;
    a.forec2 = c;
  } else if (m.name == "MA(2)") {
    const Real t1 = f.b[1], t2 = f.b[2], g0 = 1 + t1 * t1 + t2 * t2;
    a.uncmean = c;
    a.uncvar = g0 * s2;
    a.uncrho1 = (t1 + t1 * t2) / g0;
    a.uncrho2 = t2 / g0;
    a.forec1 = c + t1 * eT + t2 * eT1;
    a.forec2 = c + t2 * eT;
  } else if (m.name == "AR(1)") {
    const Real ph = f.b[1];
    a.uncmean = c / (1 - ph);
    a.uncvar = s2 / (1 - ph * ph);
    a.uncrho1 = ph;
    a.uncrho2 = ph * ph;
    a.forec1 = c + ph * yT;
    a.forec2 = c + ph * a.forec1;
  } else if (m.name == "AR(2)") {
    const Real p1 = f.b[1], p2 = f.b[2];
    a.uncmean = c / (1 - p1 - p2);
    a.uncrho1 = p1 / (1 - p2);
    a.uncrho2 = p2 + p1 * a.uncrho1;
    a.uncvar = s2 / (1 - p1 * a.uncrho1 - p2 * a.uncrho2);  // the Yule-Walker form
    a.forec1 = c + p1 * yT + p2 * yT1;
    a.forec2 = c + p1 * a.forec1 + p2 * yT;
  } else {
    const Real th = f.b[1], ph = f.b[2];
    a.uncmean = c / (1 - ph);
    a.uncvar = (1 + th * th + 2 * th * ph) * s2 / (1 - ph * ph);
    a.uncrho1 = (th + ph) * (1 + th * ph) / (1 + th * th + 2 * th * ph);
    a.uncrho2 = ph * a.uncrho1;
    a.forec1 = c + ph * yT + th * eT;
    a.forec2 = c + ph * a.forec1;
  }
  // The sample moments about the whole sample's mean, divided by n.
  const Real mu = mean(y);
  Real ss = 0, c1 = 0, c2 = 0;
  for (int t = 0; t < n; ++t) ss += (y[t] - mu) * (y[t] - mu);
  for (int t = 1; t < n; ++t) c1 += (y[t] - mu) * (y[t - 1] - mu);
  for (int t = 2; t < n; ++t) c2 += (y[t] - mu) * (y[t - 2] - mu);
  a.smplmea = mu;
  a.smplvar = ss / n;
  a.smplrh1 = c1 / ss;
  a.smplrh2 = c2 / ss;
  return a;
}

// The lag-k correlation of x from index `from` on, with the mean and the
// divisor of its own range: t = from + k .. n - 1.
Real correlation(const Vector& x, int from, int k) {
  const int n = static_cast<int>(x.size()), m = n - from - k;
  Real s1 = 0, s2 = 0, s12 = 0;
  for (int t = from + k; t < n; ++t) s1 += x[t], s2 += x[t] * x[t], s12 += x[t] * x[t - k];
  const Real mu = s1 / m;
  return (s12 / m - mu * mu) / (s2 / m - mu * mu);
}

// The lag-k partial correlation: the last coefficient of x(t) on a constant and
// x(t-1) .. x(t-k), t = from + k .. n - 1.
Real partialCorrelation(const Vector& x, int from, int k) {
  RealMatrix r;
  Vector yy;
  for (int t = from + k; t < static_cast<int>(x.size()); ++t) {
    Vector row = {1};
    for (int j = 1; j <= k; ++j) row.push_back(x[t - j]);
    r.push_back(row);
    yy.push_back(x[t]);
  }
  return leastSquares(r, yy).b[k];
}

// The pattern each model's correlations must show ("" when they do).
std::string identification(const Vector& y, const ModelInfo& m) {
  const int n = static_cast<int>(y.size());
  Real acf[7], pacf[7], bnd[7];
  for (int k = 1; k <= 6; ++k) {
    acf[k] = correlation(y, m.p, k);
    pacf[k] = partialCorrelation(y, 0, k);
    bnd[k] = 1.96L / std::sqrt(static_cast<Real>(n - m.p - k));
  }
  auto A = [&](int k) { return std::fabs(acf[k]) >= bnd[k]; };
  auto P = [&](int k) { return std::fabs(pacf[k]) >= bnd[k]; };
  if (m.name == "MA(1)") {
    if (!A(1)) return "low ACF";
    if (A(2) || A(3) || A(4) || (A(5) && A(6))) return "high ACF";
    if (!(P(1) && P(2) && P(3) && P(4)) || !(P(5) || P(6))) return "low PACF";
  } else if (m.name == "MA(2)") {
    if (!A(1) || !A(2)) return "low ACF";
    if (A(3) || (A(4) && A(5) && A(6))) return "high ACF";
    if (!(P(1) && P(2) && P(3)) || !(P(4) || P(5) || P(6))) return "low PACF";
  } else {
    for (int k = 1; k <= 6; ++k)
      if (!A(k)) return "low ACF";
    if (m.name == "AR(1)") {
      if (!P(1)) return "low PACF";
      for (int k = 2; k <= 6; ++k)
        if (P(k)) return "high PACF";
    } else if (m.name == "AR(2)") {
      if (!P(1) || !P(2)) return "low PACF";
      for (int k = 3; k <= 6; ++k)
        if (P(k)) return "high PACF";
    } else if (!(P(1) && P(2) && P(3)) || !(P(4) || P(5) || P(6))) {
      return "low PACF";
    }
  }
  return "";
}

// The largest correlation or partial correlation of the residuals (from
// period p + 1 on) at lags 1..12, relative to its bound 1.69 / sqrt(n(k)).
Real residualCorrelation(const Fit& f, const ModelInfo& m) {
  const Vector e(f.e.begin(), f.e.end());
  const int n = static_cast<int>(e.size());
  Real worst = 0;
  for (int k = 1; k <= 12; ++k) {
    const Real bound = 1.69L / std::sqrt(static_cast<Real>(n - m.p - k));
    worst = std::max(worst, std::fabs(correlation(e, m.p, k)) / bound);
    worst = std::max(worst, std::fabs(partialCorrelation(e, m.p, k)) / bound);
  }
  return worst;
}

Real bic(const Fit& f, const ModelInfo& m, int n) {
  return n * std::log(f.s2) + m.K() * std::log(static_cast<Real>(n));
}

// ---------------------------------------------------------------- printed figures

// A printed figure is right when it shows the recomputed value at its
// decimals; a value within 1e-9 of a rounding boundary may show either side.
void expectFigure(const std::string& label, Real printed, Real computed, int d, const std::string& who) {
  const Real scale = std::pow(10.0L, d);
  const Real x = computed * scale;
  const Real lo = std::floor(x), frac = x - lo;
  const Real shown = std::round(printed * scale);
  const bool exact = shown == std::round(x);
  const bool boundary = std::fabs(frac - 0.5L) < 1e-9L * std::max<Real>(1, std::fabs(x)) &&
                        (shown == lo || shown == lo + 1);
  EXPECT_TRUE(exact || boundary) << who << " " << label << ": printed " << static_cast<double>(printed)
                                 << ", recomputed " << static_cast<double>(computed);
}

// ---------------------------------------------------------------- exam files

const std::string kTitleText = "Two different series: low order MA, AR or ARMA";
const std::string kHeading = "   t           Series1              Series2";
const std::vector<Item> kRowLayout = {Int(5), Lit("  "), Fix(21, 13), Fix(21, 13)};

struct ExamFile {
  Records box;
  std::vector<int> periods;
  Vector y1, y2;
};

// EXAMnnn.TXT: title, box, an empty record, the heading, then only data rows.
ExamFile readExamFile(const fs::path& p, int k, const std::string& name40) {
  const ExamPaper paper =
      readExamPaper(p, {studentName(k, name40) + " " + kTitleText}, {"", kHeading}, kRowLayout);
  ExamFile e;
  e.box = paper.box;
  for (const auto& v : paper.rows) {
    e.periods.push_back(static_cast<int>(v[0]));
    e.y1.push_back(v[1]);
    e.y2.push_back(v[2]);
  }
  return e;
}

// One solution block: the model and the 14 values (b3 absent for two coefficients).
struct Block {
  std::string head, model;
  bool hasB3 = true;
  Real v[14] = {};  // b1 b2 b3 sigma2 uncmean uncvar uncrho1 uncrho2 smplmea smplvar smplrh1 smplrh2 forec1 forec2
};

Block readBlock(const Records& tex, size_t at, bool first, const std::string& where) {
  Block b;
  const std::string head = tex.at(at);
  if (first) {
    b.head = head.substr(0, std::min<size_t>(head.size(), 45));
    b.model = trim(head.size() > 45 ? head.substr(45) : "");
  } else {
    if (head.substr(0, 45) != std::string(35, ' ') + "not round ")
      throw std::runtime_error(where + ": series 2 head \"" + head + "\"");
    b.model = trim(head.substr(45));
  }
  b.hasB3 = modelNamed(b.model).K() == 3;
  std::vector<Item> r1 = {Lit("       b1="), Fix(8, 2), Lit(";      b2="), Fix(9, 2), Lit(";      b3="),
                          b.hasB3 ? Fix(9, 2) : Lit("*********"), Lit(";  sigma2="), Fix(9, 2)};
  auto v = readRecord(tex.at(at + 1), r1, where);
  b.v[0] = v[0], b.v[1] = v[1];
  b.v[2] = b.hasB3 ? v[2] : 0;
  b.v[3] = v.back();
  v = readRecord(tex.at(at + 2), {Lit("  uncmean="), Fix(8, 2), Lit(";  uncvar="), Fix(9, 2), Lit("; uncrho1="),
                                  Fix(9, 2), Lit("; uncrho2="), Fix(9, 2)}, where);
  std::copy(v.begin(), v.end(), b.v + 4);
  v = readRecord(tex.at(at + 3), {Lit("  smplmea="), Fix(8, 2), Lit("; smplvar="), Fix(9, 2), Lit("; smplrh1="),
                                  Fix(9, 2), Lit("; smplrh2="), Fix(9, 2)}, where);
  std::copy(v.begin(), v.end(), b.v + 8);
  v = readRecord(tex.at(at + 4), {Lit("   forec1="), Fix(8, 2), Lit(";  forec2="), Fix(9, 2)}, where);
  b.v[12] = v[0], b.v[13] = v[1];
  return b;
}

// Checks one printed series against its block: estimates, variance, implied
// and sample moments and forecasts at the printed precision; the tests that
// kept it; and, for series 1, the round values themselves.
void checkSeries(const Vector& y, const Block& blk, int series, const std::string& who) {
  SCOPED_TRACE(who + ", series " + std::to_string(series) + " " + blk.model);
  const ModelInfo& m = modelNamed(blk.model);
  const int n = static_cast<int>(y.size());
  const int K = m.K();
  Vector hint(blk.v, blk.v + K);
  const Fit f = estimate(y, m, &hint);
  ASSERT_TRUE(f.ok);
  const Answers a = answersFor(y, m, f);
  const Real computed[14] = {a.b[0],    a.b[1],    a.b[2],    a.s2,      a.uncmean, a.uncvar,  a.uncrho1,
                             a.uncrho2, a.smplmea, a.smplvar, a.smplrh1, a.smplrh2, a.forec1,  a.forec2};
  const char* labels[14] = {"b1",      "b2",      "b3",      "sigma2",  "uncmean", "uncvar", "uncrho1",
                            "uncrho2", "smplmea", "smplvar", "smplrh1", "smplrh2", "forec1", "forec2"};
  for (int i = 0; i < 14; ++i)
    if (i != 2 || blk.hasB3) expectFigure(labels[i], blk.v[i], computed[i], 2, who);

  // The round values: series 1 meets them, series 2 meets them scaled.
  const Real c0 = series == 1 ? a.b[0] : a.b[0] / kScale;
  const Real level = std::round(c0 / 100) * 100;
  EXPECT_TRUE(series == 1 ? (level <= -100 && level >= -500) : (level >= 100 && level <= 500)) << "constant " << static_cast<double>(a.b[0]);
  const Real s2 = series == 1 ? a.s2 : a.s2 / kScale;
  const Real var = std::fabs(s2 - 100) < std::fabs(s2 - 400) ? 100 : std::fabs(s2 - 400) < std::fabs(s2 - 900) ? 400 : 900;
  Vector best;
  Real miss = std::numeric_limits<Real>::infinity();
  for (const Vector& c : roundCoefficients(m.name)) {
    Real d = 0;
    for (int i = 1; i < K; ++i) d += std::fabs(a.b[i] - (series == 1 ? 1 : kScale) * c[i - 1]);
    if (d < miss) miss = d, best = c;
  }
  const Real f2 = series == 1 ? 1 : kScale;
  Real total = miss + std::fabs(a.b[0] - f2 * level) + std::fabs(a.s2 - f2 * var);
  if (series == 1) {
    // The integer forecast target, from the round values' mean and variance.
    Real Y0 = level;
    if (m.p == 1) Y0 = level / (1 - best.back());
    if (m.p == 2) Y0 = level / (1 - best[0] - best[1]);
    const Real T = std::trunc(Y0 - std::sqrt(var) - 0.1L);
    total += std::fabs(a.forec1 - T);
    EXPECT_LT(total, 1e-7L) << "the round values and the forecast target, missed by " << static_cast<double>(total);
  } else {
    EXPECT_LT(total, 1e-4L + 1e-7L) << "the scaled round values, missed by " << static_cast<double>(total);
  }

  // The key is the best minimum: no start over the region beats it.
  if (m.q > 0) {
    const Fit g = bestOfStarts(y, m);
    ASSERT_TRUE(g.ok);
    EXPECT_GE(g.ssr, f.ssr * (1 - 1e-8L)) << "another start reaches MA " << static_cast<double>(g.b[1])
                                          << " with a lower sum of squares";
  }

  // The tests that kept the series, on the printed series; each other model
  // at the best minimum any start reaches.
  EXPECT_EQ(identification(y, m), "");
  EXPECT_LE(residualCorrelation(f, m), 1 + 1e-9L);
  const Real own = bic(f, m, n);
  for (const ModelInfo& c : kModels) {
    if (c.name == m.name) continue;
    const Fit g = c.q > 0 ? bestOfStarts(y, c) : estimate(y, c);
    if (g.ok) {
      EXPECT_GE(bic(g, c, n), own - 1e-9L * std::fabs(own)) << "competitor " << c.name;
    }
  }
}

// ---------------------------------------------------------------- tests

using ArmaEndToEnd = ProgramTest;

// The sample run: both printed series of every exam re-estimated.
TEST_F(ArmaEndToEnd, SampleRunPrintsTheSeriesItsKeyDescribes) {
  const fs::path dir = runFolder("run", sampleData(), sampleNames(kStudents));
  const RunResult run = runProgram(dir);
  ASSERT_EQ(run.status, 0) << run.console;
  ClassFiles files;
  ASSERT_NO_FATAL_FAILURE(readClassFiles(dir, kStudents, 11, files));
  const Records& tex = files.tex;
  const std::vector<std::string>& list = files.names;

  const Records progress = linesStarting(run.console, "Student n.");
  ASSERT_EQ(progress.size(), 2u * kStudents) << "one progress line per series";

  for (int k = 1; k <= kStudents; ++k) {
    const std::string who = "student " + num3(k);
    SCOPED_TRACE(who);
    const ExamFile exam = readExamFile(dir / ("EXAM" + num3(k) + ".TXT"), k, list[k - 1]);
    EXPECT_EQ(exam.box, files.box);
    // The sample starts k mod 20 periods late.
    const int shift = k % 20;
    ASSERT_EQ(exam.periods.size(), static_cast<size_t>(kPeriods - shift));
    for (size_t i = 0; i < exam.periods.size(); ++i) EXPECT_EQ(exam.periods[i], 1 + shift + static_cast<int>(i));

    const size_t at = kHeadRecords + 11 * (k - 1);
    EXPECT_TRUE(tex[at].empty());
    const Block b1 = readBlock(tex, at + 1, true, who + " block 1");
    const Block b2 = readBlock(tex, at + 6, false, who + " block 2");
    EXPECT_EQ(b1.head, studentName(k, list[k - 1]));
    for (int s = 0; s < 2; ++s) {
      char line[64];
      std::snprintf(line, sizeof line, "Student n.%3d; %-10s; Nprovc=", k, (s == 0 ? b1 : b2).model.c_str());
      EXPECT_EQ(progress[2 * (k - 1) + s].substr(0, std::string(line).size()), line);
    }
    checkSeries(exam.y1, b1, 1, who);
    checkSeries(exam.y2, b2, 2, who);
  }

}

// On a sample of 120 periods the sixth student's first accepted series 1 is
// discarded: series 2 uses up its attempts on that batch, and both series are
// built again on a new one. The solutions document holds only the blocks of
// the series printed, and each block is what its printed series gives.
// A second run with the same inputs gives the same files.
TEST_F(ArmaEndToEnd, ADiscardedSeriesLeavesNoBlock) {
  const Records dat = withControl(sampleData(), 9, 120);  // NFINPER
  const Records names = sampleNames(6);
  const fs::path dir = runFolder("run", dat, names), again = runFolder("again", dat, names);
  const RunResult run = runProgram(dir);
  ASSERT_EQ(run.status, 0) << run.console;
  ASSERT_EQ(runProgram(again).status, 0);
  expectSameFiles(dir, again, 6);

  const Records tex = readRecords(dir / "EXAMOUT.TEX");
  ASSERT_TRUE(isDocument(tex, 11u * 6)) << "two blocks per student, no more";
  EXPECT_EQ(linesStarting(run.console, "Student n.").size(), 12u);
  const std::vector<std::string> list = classNames(dir / "NAMES.TXT");
  const ExamFile exam = readExamFile(dir / "EXAM006.TXT", 6, list[5]);
  EXPECT_EQ(exam.periods.size(), 120u - 6u);
  const size_t at = kHeadRecords + 11 * 5;
  const Block b1 = readBlock(tex, at + 1, true, "block 1");
  EXPECT_EQ(b1.head, " 006 " + list[5]);
  checkSeries(exam.y1, b1, 1, "student 006");
  checkSeries(exam.y2, readBlock(tex, at + 6, false, "block 2"), 2, "student 006");
}

// With no students requested: one ordinary exam, 001, for a blank name.
TEST_F(ArmaEndToEnd, NoStudentsGivesOneExam) {
  fs::path dir;
  RunResult run;
  ASSERT_NO_FATAL_FAILURE(runOneExam(withControl(sampleData(), 0, 0), dir, run));  // NSTUD
  const ExamFile exam = readExamFile(dir / "EXAM001.TXT", 1, std::string(40, ' '));
  EXPECT_EQ(exam.periods.size(), static_cast<size_t>(kPeriods - 1));
  const Records tex = readRecords(dir / "EXAMOUT.TEX");
  ASSERT_TRUE(isDocument(tex, 11));
  const Block b1 = readBlock(tex, kHeadRecords + 1, true, "block 1");
  EXPECT_EQ(rtrim(b1.head), " 001");
  checkSeries(exam.y1, b1, 1, "the only student");
  checkSeries(exam.y2, readBlock(tex, kHeadRecords + 6, false, "block 2"), 2, "the only student");
}

// The data and the sample over periods first..last, with the series and the
// residual series over their 200 values from `from` (first by default).
void setPeriods(Records& dat, int first, int last, int from = INT_MIN) {
  if (from == INT_MIN) from = first;
  for (int i : {6, 8}) setControl(dat, i, first);  // NFIRST, NINIPER
  for (int i : {7, 9}) setControl(dat, i, last);   // NLAST, NFINPER
  char head[32];
  std::snprintf(head, sizeof head, "%5d%5d", from, from + kPeriods - 1);
  const Series y = seriesNamed(dat, "Y");
  dat[y.header].replace(0, 10, head);
  dat[seriesEnd(y)].replace(0, 10, head);
}

// The periods a class's rows print: the sample may end at 99999, the widest
// number the rows' I5 field shows.
TEST_F(ArmaEndToEnd, PeriodsUpTo99999ArePrinted) {
  Records dat = withControl(sampleData(), 0, 0);  // NSTUD
  setPeriods(dat, 99800, 99999);
  fs::path dir;
  RunResult run;
  ASSERT_NO_FATAL_FAILURE(runOneExam(dat, dir, run));
  const ExamFile exam = readExamFile(dir / "EXAM001.TXT", 1, std::string(40, ' '));
  ASSERT_EQ(exam.periods.size(), static_cast<size_t>(kPeriods - 1));
  EXPECT_EQ(exam.periods.front(), 99801);
  EXPECT_EQ(exam.periods.back(), 99999);
}

// A work count NREPBL below 1 is taken as 1: the class keeps its students.
TEST_F(ArmaEndToEnd, WorkCountBelowOneKeepsTheClass) {
  const fs::path dir = runFolder("run", withControl(sampleData(), 1, 0), sampleNames(3));  // NREPBL
  const RunResult run = runProgram(dir);
  ASSERT_EQ(run.status, 0) << run.console;
  EXPECT_EQ(examFiles(dir), examNames(3));
  EXPECT_EQ(linesStarting(run.console, "Student n.").size(), 6u);
  const Records tex = readRecords(dir / "EXAMOUT.TEX");
  EXPECT_TRUE(isDocument(tex, 11u * 3)) << "two blocks per student";
}

// Data files the exam cannot use are refused at set-up: the message, a line
// naming the file, the value and the limit, a complete solutions document
// without exams, an error status.
TEST_F(ArmaEndToEnd, UnusableDataAreRefusedAtSetUp) {
  struct Case {
    const char* folder;
    std::function<void(Records&, Records&)> edit;  // data file, class list
    const char* message;
    const char* mentions;
  };
  const Case cases[] = {
      {"short", [](Records& dat, Records&) { setControl(dat, 9, 55); },
       "KORVELAN-ARMA: INSUFFICIENT DIMENSIONS", "sample periods (NFINPER - NINIPER + 1) = 55, at least 56"},
      {"names", [](Records&, Records& names) { names = makeClassList(301); },
       "KORVELAN-ARMA: INSUFFICIENT DIMENSIONS", "NAMES.TXT: names = 301, at most 300"},
      {"noresid",
       [](Records& dat, Records&) {
         // NSTOC: the residual series' header and first values are then read as
         // the coefficient block, its next record as the covariance triangle.
         setControl(dat, 3, 0);
       },
       "KORVELAN-ARMA: INSUFFICIENT DIMENSIONS", "residual series (NSTOC) = 0, at least 1"},
      {"twoseries",
       [](Records& dat, Records&) {
         copySeries(dat, "Y");
         setControl(dat, 2, 2);  // NEND
       },
       "KORVELAN-ARMA: INSUFFICIENT DIMENSIONS", "endogenous series (NEND) = 2, at most 1"},
      {"probe",
       [](Records& dat, Records&) {
         // The residual of period 1 at -0.5: the probe's disturbance 2u + 1 is 0.
         dat[seriesEnd(seriesNamed(dat, "Y")) + 1].replace(0, 15, "      -0.500000");
       },
       " EQUATION WITH DISTURBANCE U(  1) DOES NOT APPEAR IN THE MODEL;", nullptr},
      {"period-past-99999",
       [](Records& dat, Records&) {
         // The data 99800..100010: the series cover 99800..99999, the sample
         // reaches past what the rows' I5 field prints.
         setPeriods(dat, 99800, 100010);
       },
       "*ERR* KORVELAN-ARMA.DAT: the sample 99800..100010 has period numbers the exam prints in 5 "
       "columns (I5); they must lie in -9999..99999",
       nullptr},
      {"period-below-minus-9999",
       [](Records& dat, Records&) { setPeriods(dat, -10005, -9800, -9999); },
       "*ERR* KORVELAN-ARMA.DAT: the sample -10005..-9800 has period numbers", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Records dat = sampleData(), names = sampleNames();
    c.edit(dat, names);
    const fs::path dir = runFolder(c.folder, dat, names);
    const RunResult run = runProgram(dir);
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(consoleHasLineStarting(run.console, c.message)) << run.console;
    if (c.mentions) {
      EXPECT_NE(run.console.find(c.mentions), std::string::npos) << run.console;
    }
    expectNoExams(dir);
  }
}

// A second run with fewer names leaves no paper of the first; a run that
// fails leaves the earlier run's files as they were and says so in its key.
TEST_F(ArmaEndToEnd, RerunsInOneFolderLoseNothing) { expectRerunsLoseNothing(); }

}  // namespace
