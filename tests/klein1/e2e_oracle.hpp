// What the end-to-end tests of KORVELAN-KLEIN1 know of an exam, and the
// estimators of their own they recompute it with. Nothing here shares code
// with the program: the student's paper is read as printed, the model is
// taken from its equations and identities, and every estimate is computed
// from the printed table in long double (least squares by the support
// library's Householder QR).
//
// The estimators are those a textbook gives for a system of equations:
// OLS equation by equation; 2SLS with the explanatory current endogenous
// variables replaced by their projections on the instruments (every
// exogenous variable of the table and every lagged endogenous variable the
// model reads); 3SLS, generalised least squares on the projected regressors
// with the 2SLS residual covariance divided by n. The consumption equation in
// logarithms by OLS, in exponential form and with an AR(1) error by nonlinear
// least squares (Newton steps with exact derivatives), their standard errors
// from the inverse Hessian of 0.5 n log(SSR/n).
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/support.hpp"

namespace kleine2e {

using kvtest::Real;
using kvtest::RealMatrix;
using Vector = std::vector<Real>;

// ------------------------------------------------------------------ the paper

// A stochastic equation as printed: the dependent variable, the regressor of
// every term (a(first), a(first + 1), ...).
struct Equation {
  std::string dep;
  std::vector<std::string> regs;
  int first = 0;
};

// The data table: column names as headed, one row per period from the period
// before the sample.
struct Table {
  std::vector<std::string> names;
  std::vector<int> years;
  std::vector<Vector> rows;  // rows[r][c]
  int column(const std::string& name) const {
    for (size_t c = 0; c < names.size(); ++c)
      if (names[c] == name) return static_cast<int>(c);
    throw std::runtime_error("no column " + name + " in the printed table");
  }
  bool has(const std::string& name) const {
    for (const auto& n : names)
      if (n == name) return true;
    return false;
  }
  int n() const { return static_cast<int>(rows.size()) - 1; }  // sample periods
};

struct Paper {
  std::vector<kvtest::Records::value_type> title;
  std::vector<Equation> eqs;
  kvtest::Records identities;
  Table table;
};

// The seven endogenous variables of the model, in the order of its matrices.
inline const std::vector<std::string>& endogenous() {
  static const std::vector<std::string> v = {"C", "I", "Wp", "X", "P", "K", "W"};
  return v;
}
inline int endoIndex(const std::string& name) {
  for (size_t i = 0; i < endogenous().size(); ++i)
    if (endogenous()[i] == name) return static_cast<int>(i);
  return -1;
}
inline bool isLag(const std::string& reg) { return reg.size() > 2 && reg.substr(reg.size() - 2) == "-1"; }
inline std::string lagged(const std::string& reg) { return reg.substr(0, reg.size() - 2); }

// ------------------------------------------------------------------ the system

// The model of a paper with the data of its table, and its estimators.
class System {
 public:
  explicit System(const Paper& p) : p_(p), n_(p.table.n()) {
    const Table& t = p.table;
    constant_ = static_cast<int>(endogenous().size());  // the first exogenous column
    for (int r = 0; r <= n_; ++r)
      if (t.rows[static_cast<size_t>(r)][static_cast<size_t>(constant_)] != 1)
        throw std::runtime_error("the intercept's column of the table is not all 1");
    // Instruments: every exogenous column, and every lagged variable the
    // model reads (K-1 through the identity K = K-1 + I).
    for (size_t c = endogenous().size(); c < t.names.size(); ++c) instruments_.push_back(t.names[c]);
    std::vector<std::string> lags = {"K"};
    for (const Equation& e : p.eqs)
      for (const std::string& r : e.regs)
        if (isLag(r)) lags.push_back(lagged(r));
    for (const std::string& v : endogenous())
      for (const std::string& l : lags)
        if (l == v) {
          instruments_.push_back(v + "-1");
          break;
        }
  }

  int n() const { return n_; }
  const std::vector<std::string>& instruments() const { return instruments_; }

  // Value of a variable at sample row r (1..n); "1" is the intercept, "X-1"
  // a lag; with `logs` every variable but the intercept in logarithms.
  Real value(const std::string& name, int r, bool logs = false) const {
    if (name == "1") return row(r)[static_cast<size_t>(constant_)];
    const bool lag = isLag(name);
    const std::string base = lag ? lagged(name) : name;
    const Real v = row(lag ? r - 1 : r)[static_cast<size_t>(p_.table.column(base))];
    return logs ? std::log(v) : v;
  }
  const Vector& row(int r) const { return p_.table.rows[static_cast<size_t>(r)]; }

  // Regressors of equation e over rows r1..n; with `projected` the current
  // endogenous ones are their projections on the instruments.
  RealMatrix design(size_t e, bool projected, bool logs = false, int r1 = 1) const {
    RealMatrix m;
    for (int r = r1; r <= n_; ++r) {
      Vector x;
      for (const std::string& reg : p_.eqs[e].regs) {
        if (projected && !isLag(reg) && endoIndex(reg) >= 0)
          x.push_back(projection(reg)[static_cast<size_t>(r - 1)]);
        else
          x.push_back(value(reg, r, logs && reg != "1"));
      }
      m.push_back(x);
    }
    return m;
  }
  Vector dependent(size_t e, bool logs = false, int r1 = 1) const {
    Vector y;
    for (int r = r1; r <= n_; ++r) y.push_back(value(p_.eqs[e].dep, r, logs));
    return y;
  }

  // The projection of a current endogenous variable on the instruments.
  Vector projection(const std::string& v) const {
    auto it = fitted_.find(v);
    if (it != fitted_.end()) return it->second;
    RealMatrix Z;
    Vector y;
    for (int r = 1; r <= n_; ++r) {
      Vector z;
      for (const std::string& i : instruments_) z.push_back(value(i, r));
      Z.push_back(z);
      y.push_back(value(v, r));
    }
    const Vector pi = kvtest::leastSquares(Z, y).b;
    Vector f;
    for (const Vector& z : Z) {
      Real s = 0;
      for (size_t k = 0; k < pi.size(); ++k) s += pi[k] * z[k];
      f.push_back(s);
    }
    return fitted_[v] = f;
  }

 private:
  const Paper& p_;
  int n_;
  int constant_ = 0;
  std::vector<std::string> instruments_;
  mutable std::map<std::string, Vector> fitted_;
};

// One exercise as the key reports it: the coefficients of every equation,
// the precision values (t-ratios or standard errors), the residual
// covariance.
struct Fit {
  std::vector<Vector> b;  // per equation
  Vector prec, prec2;     // packed
  RealMatrix S;           // 3 x 3, divisor n
};

inline Vector residuals(const RealMatrix& X, const Vector& y, const Vector& b) {
  Vector u;
  for (size_t r = 0; r < y.size(); ++r) {
    Real f = 0;
    for (size_t k = 0; k < b.size(); ++k) f += b[k] * X[r][k];
    u.push_back(y[r] - f);
  }
  return u;
}
inline RealMatrix covariance(const std::vector<Vector>& u) {
  RealMatrix S(u.size(), Vector(u.size(), 0));
  for (size_t i = 0; i < u.size(); ++i)
    for (size_t j = 0; j < u.size(); ++j) {
      for (size_t r = 0; r < u[i].size(); ++r) S[i][j] += u[i][r] * u[j][r];
      S[i][j] /= static_cast<Real>(u[i].size());
    }
  return S;
}
inline Real diagonalOfInverse(const kvtest::LsFit& f, size_t m) {
  Vector e(f.b.size(), 0);
  e[m] = 1;
  return f.quadInv(e);
}

// Equation by equation: OLS, or 2SLS with `projected`; the t-ratios divide
// the residual variance by n.
inline Fit singleEquations(const System& s, size_t neq, bool projected) {
  Fit f;
  std::vector<Vector> u;
  std::vector<kvtest::LsFit> fits;
  for (size_t e = 0; e < neq; ++e) {
    const kvtest::LsFit ls = kvtest::leastSquares(s.design(e, projected), s.dependent(e));
    fits.push_back(ls);
    f.b.push_back(ls.b);
    u.push_back(residuals(s.design(e, false), s.dependent(e), ls.b));
  }
  f.S = covariance(u);
  for (size_t e = 0; e < neq; ++e)
    for (size_t m = 0; m < f.b[e].size(); ++m)
      f.prec.push_back(f.b[e][m] / std::sqrt(diagonalOfInverse(fits[e], m) * f.S[e][e]));
  return f;
}

// Generalised least squares of all equations on their projected regressors
// with weight S^-1: least squares on the stacked data whitened with the
// Cholesky factor of S.
inline kvtest::LsFit whitenedFit(const System& s, size_t neq, const RealMatrix& S) {
  std::vector<RealMatrix> X;
  std::vector<Vector> Y;
  for (size_t e = 0; e < neq; ++e) {
    X.push_back(s.design(e, true));
    Y.push_back(s.dependent(e));
  }
  RealMatrix xs;
  Vector ys;
  kvtest::whitenedSystem(S, X, Y, xs, ys);
  return kvtest::leastSquares(xs, ys);
}

// 3SLS: the estimates with the 2SLS residual covariance; the t-ratios with
// the inverse of the system matrix built with it (prec) and with the 3SLS
// residual covariance (prec2).
inline Fit threeStage(const System& s, size_t neq) {
  const Fit two = singleEquations(s, neq, true);
  const kvtest::LsFit g = whitenedFit(s, neq, two.S);
  Fit f;
  std::vector<Vector> u;
  size_t o = 0;
  for (size_t e = 0; e < neq; ++e) {
    const size_t k = s.design(e, false)[0].size();
    f.b.emplace_back(g.b.begin() + static_cast<long>(o), g.b.begin() + static_cast<long>(o + k));
    u.push_back(residuals(s.design(e, false), s.dependent(e), f.b.back()));
    o += k;
  }
  f.S = covariance(u);
  const kvtest::LsFit g3 = whitenedFit(s, neq, f.S);
  for (size_t m = 0; m < g.b.size(); ++m) {
    f.prec.push_back(g.b[m] / std::sqrt(diagonalOfInverse(g, m)));
    f.prec2.push_back(g.b[m] / std::sqrt(diagonalOfInverse(g3, m)));
  }
  return f;
}

// ------------------------------------------------------------------ the linear model

// The structural form B y(t) = G x(t) + H y(t-1) + u(t) of the seven
// endogenous variables, from the estimates of the stochastic equations and
// the four identities.
class Model {
 public:
  Model(const Paper& p, const std::vector<Vector>& b) : p_(p), s_(p) {
    const size_t ne = endogenous().size();
    B_.assign(ne, Vector(ne, 0));
    H_.assign(ne, Vector(ne, 0));
    for (size_t i = 0; i < ne; ++i) B_[i][i] = 1;
    for (size_t e = 0; e < p.eqs.size(); ++e) {
      const int row = endoIndex(p.eqs[e].dep);
      for (size_t k = 0; k < p.eqs[e].regs.size(); ++k) {
        const std::string& reg = p.eqs[e].regs[k];
        if (isLag(reg)) H_[static_cast<size_t>(row)][static_cast<size_t>(endoIndex(lagged(reg)))] += b[e][k];
        else if (endoIndex(reg) >= 0) B_[static_cast<size_t>(row)][static_cast<size_t>(endoIndex(reg))] -= b[e][k];
        else exo_.push_back({row, reg == "1" ? p.table.names[endogenous().size()] : reg, b[e][k]});
      }
    }
    auto id = [](const std::string& v) { return static_cast<size_t>(endoIndex(v)); };
    B_[id("X")][id("C")] = -1, B_[id("X")][id("I")] = -1;
    exo_.push_back({endoIndex("X"), "G", 1});
    B_[id("P")][id("X")] = -1, B_[id("P")][id("Wp")] = 1;
    exo_.push_back({endoIndex("P"), "T", -1});
    B_[id("K")][id("I")] = -1, H_[id("K")][id("K")] = 1;
    B_[id("W")][id("Wp")] = -1;
    exo_.push_back({endoIndex("W"), "Wg", 1});
  }

  // The solution of one period from its exogenous row, the lags and the
  // disturbances of the three stochastic equations.
  Vector solve(const Vector& xrow, const Vector& lags, const Vector& u = Vector(3, 0)) const {
    const size_t ne = endogenous().size();
    Vector c(ne, 0);
    for (const Term& t : exo_)
      c[static_cast<size_t>(t.row)] += t.b * xrow[static_cast<size_t>(p_.table.column(t.name))];
    for (size_t i = 0; i < ne; ++i)
      for (size_t j = 0; j < ne; ++j) c[i] += H_[i][j] * lags[j];
    for (size_t e = 0; e < p_.eqs.size(); ++e) c[static_cast<size_t>(endoIndex(p_.eqs[e].dep))] += u[e];
    return gauss(B_, c);
  }
  Vector data(int r) const {
    Vector y;
    for (const std::string& v : endogenous()) y.push_back(s_.value(v, r));
    return y;
  }

  // What the solution block reports of the model: static and dynamic RMSE
  // and MAPE, the two forecasts with the exogenous variables at their last
  // values and their standard errors from the disturbance covariance S, the
  // impact and lag-1 multipliers of T and G.
  struct Simulation {
    Vector rmses, rmsed, mapes, maped, forc1, forc2, rdfst1, rdfst2, impT, impG, lagT, lagG;
  };
  Simulation simulate(const RealMatrix& S) const {
    const size_t ne = endogenous().size();
    const int n = s_.n();
    Simulation out;
    std::vector<Vector> stat, dyn;
    Vector prev = data(0);
    for (int r = 1; r <= n; ++r) {
      stat.push_back(solve(s_.row(r), data(r - 1)));
      dyn.push_back(solve(s_.row(r), r == 1 ? data(0) : dyn.back()));
    }
    auto fit = [&](const std::vector<Vector>& sol, Vector& rmse, Vector& mape) {
      rmse.assign(ne, 0);
      mape.assign(ne, 0);
      for (size_t i = 0; i < ne; ++i) {
        bool positive = true;
        for (int r = 1; r <= n; ++r) {
          const Real d = sol[static_cast<size_t>(r - 1)][i] - data(r)[i];
          rmse[i] += d * d;
          if (data(r)[i] <= 0) positive = false;
          mape[i] += std::fabs(d) * 100 / data(r)[i];
        }
        rmse[i] = std::sqrt(rmse[i] / n);
        mape[i] = positive ? mape[i] / n : Real(-99.99);
      }
    };
    fit(stat, out.rmses, out.mapes);
    fit(dyn, out.rmsed, out.maped);
    const Vector& last = s_.row(n);
    out.forc1 = solve(last, data(n));
    out.forc2 = solve(last, out.forc1);
    // Responses to the disturbances: D1 in the period itself, A D1 a period later.
    RealMatrix D1(ne, Vector(3, 0)), D2(ne, Vector(3, 0));
    for (size_t j = 0; j < 3; ++j) {
      Vector u(3, 0);
      u[j] = 1;
      const Vector y1 = solve(last, data(n), u);
      const Vector y2 = solve(last, y1);
      for (size_t i = 0; i < ne; ++i) {
        D1[i][j] = y1[i] - out.forc1[i];
        D2[i][j] = y2[i] - out.forc2[i];
      }
    }
    auto quadratic = [&](const RealMatrix& D, size_t i) {
      Real v = 0;
      for (size_t j = 0; j < 3; ++j)
        for (size_t k = 0; k < 3; ++k) v += D[i][k] * D[i][j] * S[k][j];
      return v;
    };
    for (size_t i = 0; i < ne; ++i) {
      out.rdfst1.push_back(std::sqrt(quadratic(D1, i)));
      out.rdfst2.push_back(std::sqrt(quadratic(D1, i) + quadratic(D2, i)));
    }
    auto multipliers = [&](const std::string& x, Vector& impact, Vector& lag1) {
      Vector moved = last;
      moved[static_cast<size_t>(p_.table.column(x))] += 1;
      const Vector y1 = solve(moved, data(n));
      const Vector y2 = solve(last, y1);
      for (size_t i = 0; i < ne; ++i) {
        impact.push_back(y1[i] - out.forc1[i]);
        lag1.push_back(y2[i] - out.forc2[i]);
      }
    };
    multipliers("T", out.impT, out.lagT);
    multipliers("G", out.impG, out.lagG);
    return out;
  }

  // [Beta;Gamma]: B, then the exogenous and the lagged columns (as Gamma =
  // minus their coefficients), over the names given.
  Vector betaGammaRow(size_t i, const std::vector<std::string>& exo,
                      const std::vector<std::string>& lags) const {
    Vector row = B_[i];
    for (const std::string& x : exo) {
      Real g = 0;
      for (const Term& t : exo_)
        if (static_cast<size_t>(t.row) == i && t.name == x) g -= t.b;
      row.push_back(g);
    }
    for (const std::string& l : lags) row.push_back(-H_[i][static_cast<size_t>(endoIndex(l))]);
    return row;
  }
  const RealMatrix& B() const { return B_; }

  static Vector gauss(RealMatrix A, Vector c) {
    const size_t n = c.size();
    for (size_t k = 0; k < n; ++k) {
      size_t p = k;
      for (size_t i = k + 1; i < n; ++i)
        if (std::fabs(A[i][k]) > std::fabs(A[p][k])) p = i;
      std::swap(A[k], A[p]);
      std::swap(c[k], c[p]);
      for (size_t i = k + 1; i < n; ++i) {
        const Real f = A[i][k] / A[k][k];
        for (size_t j = k; j < n; ++j) A[i][j] -= f * A[k][j];
        c[i] -= f * c[k];
      }
    }
    Vector y(n, 0);
    for (size_t k = n; k-- > 0;) {
      Real s = c[k];
      for (size_t j = k + 1; j < n; ++j) s -= A[k][j] * y[j];
      y[k] = s / A[k][k];
    }
    return y;
  }

 private:
  struct Term {
    int row;
    std::string name;  // the exogenous column
    Real b;
  };
  const Paper& p_;
  System s_;
  RealMatrix B_, H_;
  std::vector<Term> exo_;
};

// ------------------------------------------------------------------ the consumption equation

// The consumption equation C = exp(x'b) + e, x the log-linear regressors (1
// and the logarithms), over rows r1..n, with an AR(1) error of coefficient
// rho (the last parameter) when `ar`.
class Exponential {
 public:
  Exponential(const System& s, const Equation& eq, bool ar) : s_(s), eq_(eq), ar_(ar) {
    for (int r = r1() - 1; r <= s.n(); ++r) {
      Vector v;
      if (r >= 1)
        for (const std::string& reg : eq_.regs) v.push_back(reg == "1" ? s_.value(reg, r) : s_.value(reg, r, true));
      x_.push_back(v);
      c_.push_back(s_.value("C", r));
    }
  }
  int r1() const { return ar_ ? 2 : 1; }
  const Vector& x(int r) const { return x_[static_cast<size_t>(r - r1() + 1)]; }
  Real C(int r) const { return c_[static_cast<size_t>(r - r1() + 1)]; }
  size_t K() const { return eq_.regs.size(); }
  int n() const { return s_.n(); }
  Real e(const Vector& th, int r) const {
    Real z = 0;
    const Vector& xr = x(r);
    for (size_t k = 0; k < xr.size(); ++k) z += th[k] * xr[k];
    return std::exp(z);
  }
  // The residual of row r, its gradient and its second derivatives.
  Real residual(const Vector& th, int r, Vector& g, RealMatrix& h) const {
    const size_t K = eq_.regs.size(), p = th.size();
    const Real C = this->C(r), C1 = ar_ ? this->C(r - 1) : 0;
    const Real et = e(th, r), el = ar_ ? e(th, r - 1) : 0, rho = ar_ ? th[K] : 0;
    const Vector& xt = x(r);
    const Vector& xl = ar_ ? x(r - 1) : xt;
    g.assign(p, 0);
    h.assign(p, Vector(p, 0));
    for (size_t i = 0; i < K; ++i) {
      g[i] = -(et * xt[i] - rho * el * xl[i]);
      for (size_t j = 0; j < K; ++j) h[i][j] = -(et * xt[i] * xt[j] - rho * el * xl[i] * xl[j]);
      if (ar_) h[i][K] = h[K][i] = el * xl[i];
    }
    if (ar_) g[K] = el - C1;
    return ar_ ? (C - rho * C1) - (et - rho * el) : C - et;
  }
  // Newton steps on the sum of squares to its minimum.
  Vector fit(Vector th) const {
    for (int it = 0; it < 100; ++it) {
      const size_t p = th.size();
      Vector G;
      RealMatrix M;
      sums(th, G, M);
      for (Real& v : G) v = -v;
      const Vector d = Model::gauss(M, G);
      Real biggest = 0;
      for (size_t k = 0; k < p; ++k) th[k] += d[k], biggest = std::max(biggest, std::fabs(d[k]));
      if (biggest < 1e-17L) break;
    }
    return th;
  }
  Real ssr(const Vector& th) const {
    Real s = 0;
    for (int r = r1(); r <= s_.n(); ++r) {
      Vector g;
      RealMatrix h;
      const Real u = residual(th, r, g, h);
      s += u * u;
    }
    return s;
  }
  // Standard errors: the roots of the diagonal of the inverse Hessian of
  // 0.5 n log(SSR/n).
  Vector standardErrors(const Vector& th) const {
    const size_t p = th.size();
    const Real n = s_.n() - r1() + 1;
    Vector G;
    RealMatrix M;
    const Real S = sums(th, G, M);
    RealMatrix H(p, Vector(p, 0));
    for (size_t i = 0; i < p; ++i)
      for (size_t j = 0; j < p; ++j) H[i][j] = n * (M[i][j] / S - 2 * G[i] * G[j] / (S * S));
    Vector se;
    for (size_t m = 0; m < p; ++m) {
      Vector e(p, 0);
      e[m] = 1;
      se.push_back(std::sqrt(Model::gauss(H, e)[m]));
    }
    return se;
  }
  // The sums over the sample of the residual u times its gradient g (G) and
  // of g g' + u times its Hessian (M); returns the sum of squares.
  Real sums(const Vector& th, Vector& G, RealMatrix& M) const {
    const size_t p = th.size();
    Real S = 0;
    G.assign(p, 0);
    M.assign(p, Vector(p, 0));
    for (int r = r1(); r <= s_.n(); ++r) {
      Vector g;
      RealMatrix h;
      const Real u = residual(th, r, g, h);
      S += u * u;
      for (size_t i = 0; i < p; ++i) {
        G[i] += u * g[i];
        for (size_t j = 0; j < p; ++j) M[i][j] += g[i] * g[j] + u * h[i][j];
      }
    }
    return S;
  }
  // The sum of squares, +inf where an exponential or a square has no value.
  Real ssrOrInf(const Vector& th) const {
    Real s = 0;
    for (int r = r1(); r <= s_.n(); ++r) {
      Real z = 0, zl = 0;
      for (size_t k = 0; k < K(); ++k) {
        z += th[k] * x(r)[k];
        if (ar_) zl += th[k] * x(r - 1)[k];
      }
      const Real rho = ar_ ? th[K()] : 0;
      const Real u = ar_ ? (C(r) - rho * C(r - 1)) - (std::exp(z) - rho * std::exp(zl)) : C(r) - std::exp(z);
      s += u * u;
    }
    return std::isfinite(s) ? s : std::numeric_limits<Real>::infinity();
  }
  // A package's least squares from a start: Levenberg-Marquardt steps on the
  // residuals' exact gradients, only the first `free` parameters moving (the
  // rest, rho in a profile, held), until no step lowers the sum of squares.
  Vector marquardt(Vector th, size_t free) const {
    Real S = ssrOrInf(th), lambda = 1e-3L;
    if (!std::isfinite(S)) return th;
    for (int it = 0; it < 400; ++it) {
      RealMatrix A(free, Vector(free, 0));
      Vector b(free, 0), g;
      RealMatrix h;
      for (int r = r1(); r <= s_.n(); ++r) {
        const Real u = residual(th, r, g, h);
        for (size_t i = 0; i < free; ++i) {
          b[i] -= g[i] * u;
          for (size_t j = 0; j < free; ++j) A[i][j] += g[i] * g[j];
        }
      }
      bool lower = false;
      for (; lambda < 1e20L; lambda *= 10) {
        RealMatrix M = A;
        for (size_t i = 0; i < free; ++i) M[i][i] *= 1 + lambda;
        const Vector d = Model::gauss(M, b);
        Vector trial = th;
        for (size_t i = 0; i < free; ++i) trial[i] += d[i];
        const Real St = ssrOrInf(trial);
        if (St < S) {
          const bool done = S - St <= 1e-16L * S;
          th = trial, S = St, lower = !done;
          lambda = std::max(lambda / 10, 1e-12L);
          break;
        }
      }
      if (!lower) break;
    }
    return th;
  }
  // The least sum of squares over rho for the AR(1) error: at every rho of a
  // fine grid over (-1, 1) the coefficients fitted with rho held (each from
  // the last's), the best grid point then freed. The exact global check of a
  // one-dimensional problem once each profile point is its own minimum.
  Real profileMinimum(const Vector& b, Vector& at) const {
    Vector th = b;
    th.push_back(0);
    Real best = std::numeric_limits<Real>::infinity();
    for (int side = -1; side <= 1; side += 2) {  // from rho 0 outwards, both ways
      Vector cur = th;
      for (int step = 0; step <= 98; ++step) {
        cur[K()] = side * step * 0.01L;
        cur = marquardt(cur, K());
        const Real S = ssrOrInf(cur);
        if (S < best) best = S, at = cur;
      }
    }
    at = marquardt(at, K() + 1);
    return std::min(best, ssrOrInf(at));
  }
  Vector residuals(const Vector& th) const {
    Vector u;
    for (int r = r1(); r <= s_.n(); ++r) {
      Vector g;
      RealMatrix h;
      u.push_back(residual(th, r, g, h));
    }
    return u;
  }

 private:
  const System& s_;
  const Equation& eq_;
  bool ar_;
  std::vector<Vector> x_;  // the regressors of every row from r1() - 1
  Vector c_;               // consumption of those rows
};

}  // namespace kleine2e
