// End-to-end tests of KORVELAN-KLEIN1: every printed exam re-read and
// re-estimated by the test's own estimators (e2e_oracle.hpp). The estimates
// of the estimator the option chooses must lie at or beyond their round
// values, away from zero, by at most 9e-5; every figure of the solution block
// that the recomputation covers must show what it gives at the printed
// precision: the estimates of every exercise with their t-ratios or standard
// errors and residual covariances, and for OLS, 2SLS and 3SLS the fit of the
// static and dynamic solutions, the forecasts with their standard errors,
// the multipliers and the matrices of page two. On the data as read the
// textbook estimates of Klein's model I come out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "e2e_oracle.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace kleine2e;
using kvtest::Fix;
using kvtest::Int;
using kvtest::Item;
using kvtest::Lit;
using kvtest::Records;
namespace fs = std::filesystem;

// A sanitizer or debug build runs some 20 times slower: it checks a smaller
// class (the first students of the sample class are the same students).
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
constexpr bool kSlowBuild = true;
#else
constexpr bool kSlowBuild = false;
#endif

// The records between the citation box and the first block: "\end{verbatim}",
// "\cleardoublepage", the students' type size, "\begin{verbatim}", then
// "\end{verbatim}", "\newpage", "\begin{verbatim}".
const size_t kFrameRecords = 7;

// The record index of the first option record (after the last coefficient block).
size_t optionRecord(const Records& dat) { return dat.size() - 4; }

std::string trimmed(const std::string& s) { return kvtest::trim(s); }

// ------------------------------------------------------------------ reading the paper

std::vector<Item> rowLayout(size_t values) {
  std::vector<Item> l = {Int(5)};
  for (size_t k = 0; k < values; ++k) l.push_back(Fix(13, 6));
  return l;
}

// The title records of a student, or of the pass on the data as read.
Records titleOf(int k, const std::string& name40) {
  if (k == 0)
    return {std::string(45, ' ') + " Klein-I model with historical data",
            std::string(45, ' ') + " Remember: all equations must be estimated on the same sample period"};
  return {kvtest::studentName(k, name40) + " Simultaneous equations model",
          std::string(45, ' ') + " Remember: all equations must be estimated",
          std::string(45, ' ') + " on the same sample period"};
}

const Records& identityRecords() {
  static const Records r = {"",
                            "         X  =    C    +    I      +    G",
                            "",
                            "         P  =    X    -    T      -    Wp",
                            "",
                            "         K  =    K-1  +    I",
                            "",
                            "         W  =    Wp   +    Wg",
                            "",
                            ""};
  return r;
}

// An equation record: "         C  = a( 1)*1 + a( 2)*P   + ...".
Equation parseEquation(const std::string& rec, const std::string& where) {
  Equation e;
  if (rec.size() < 20 || rec.substr(0, 9) != std::string(9, ' ') || rec.substr(12, 4) != "= a(")
    throw std::runtime_error(where + ": equation record \"" + rec + "\"");
  e.dep = trimmed(rec.substr(9, 3));
  e.first = std::stoi(rec.substr(16, 2));
  if (rec.substr(18, 2) != ")*") throw std::runtime_error(where + ": \"" + rec + "\"");
  e.regs.push_back(rec.substr(20, 1));
  int expect = e.first + 1;
  for (size_t at = 21; at < rec.size(); at += 12, ++expect) {
    const std::string term = (rec.substr(at) + std::string(12, ' ')).substr(0, 12);
    if (term.substr(0, 5) != " + a(" || term.substr(7, 2) != ")*" || std::stoi(term.substr(5, 2)) != expect)
      throw std::runtime_error(where + ": term \"" + term + "\" of \"" + rec + "\"");
    e.regs.push_back(trimmed(term.substr(9, 3)));
  }
  return e;
}

Paper readPaper(const fs::path& p, int k, const std::string& name40) {
  const Records r = kvtest::readRecords(p);
  const std::string where = p.filename().string();
  Paper paper;
  const Records title = titleOf(k, name40);
  size_t at = 0;
  for (const std::string& t : title) {
    if (r.at(at) != kvtest::rtrim(t)) throw std::runtime_error(where + ": title \"" + r.at(at) + "\"");
    ++at;
  }
  at += 6;  // the citation box
  for (int e = 0; e < 3; ++e) {
    if (!r.at(at).empty()) throw std::runtime_error(where + ": no empty record before an equation");
    paper.eqs.push_back(parseEquation(r.at(at + 1), where));
    at += 2;
  }
  for (const std::string& id : identityRecords()) {
    if (r.at(at) != id) throw std::runtime_error(where + ": identity record \"" + r.at(at) + "\"");
    ++at;
  }
  const std::string& heading = r.at(at++);
  if (heading.substr(0, 6) != " Year ") throw std::runtime_error(where + ": heading \"" + heading + "\"");
  for (size_t c = 6; c < heading.size(); c += 13) paper.table.names.push_back(trimmed(heading.substr(c + 5, 8)));
  for (; at < r.size(); ++at) {
    const auto v = kvtest::readRecord(r[at], rowLayout(paper.table.names.size()),
                                      where + " record " + std::to_string(at + 1));
    paper.table.years.push_back(static_cast<int>(v[0]));
    paper.table.rows.emplace_back(v.begin() + 1, v.end());
  }
  return paper;
}

// ------------------------------------------------------------------ reading the block

// The lines of one student's block, read in order.
class Block {
 public:
  Block(const Records& tex, size_t at, std::string who) : tex_(tex), at_(at), who_(std::move(who)) {}

  const std::string& next() {
    if (at_ >= tex_.size()) throw std::runtime_error(who_ + ": the solutions document ends early");
    return tex_[at_++];
  }
  void expect(const std::string& rec) {
    const std::string& got = next();
    if (got != kvtest::rtrim(rec))
      throw std::runtime_error(who_ + ": expected \"" + rec + "\", found \"" + got + "\"");
  }
  void empty() { expect(""); }
  std::vector<Real> read(const std::vector<Item>& layout) { return kvtest::readRecord(next(), layout, who_); }
  size_t position() const { return at_; }
  const std::string& who() const { return who_; }

 private:
  const Records& tex_;
  size_t at_;
  std::string who_;
};

std::vector<Item> fields(const std::string& label, int first, int rest, int d, size_t n) {
  std::vector<Item> l = {Lit(label)};
  for (size_t k = 0; k < n; ++k) l.push_back(Fix(k == 0 ? first : rest, d));
  return l;
}
// "label",Fw1.d,6F8.d,"sep",Fw2.d,6F8.d: two vectors of the seven variables.
std::vector<Item> pairLayout(const std::string& label, int w1, const std::string& sep, int w2, int d) {
  std::vector<Item> l = fields(label, w1, 8, d, 7);
  l.push_back(Lit(sep));
  for (int k = 0; k < 7; ++k) l.push_back(Fix(k == 0 ? w2 : 8, d));
  return l;
}

// ------------------------------------------------------------------ checking

struct Check {
  std::string who;
  void values(const std::string& label, const std::vector<Real>& printed, const Vector& computed,
              int decimals) const {
    ASSERT_EQ(printed.size(), computed.size()) << who << " " << label;
    for (size_t k = 0; k < printed.size(); ++k)
      kvtest::expectPrinted(label + "[" + std::to_string(k + 1) + "]", printed[k], computed[k],
                            decimals, who);
  }
};

Vector packed(const std::vector<Vector>& b, size_t neq = 3) {
  Vector v;
  for (size_t e = 0; e < neq && e < b.size(); ++e) v.insert(v.end(), b[e].begin(), b[e].end());
  return v;
}
Vector sigmaLine(const RealMatrix& S) { return {S[0][0], S[1][1], S[2][2], S[1][0], S[2][0], S[2][1]}; }
Vector join(const Vector& a, const Vector& b) {
  Vector v = a;
  v.insert(v.end(), b.begin(), b.end());
  return v;
}

// An estimate at or beyond its round value (a multiple of 0.1), away from
// zero, by at most 9e-5.
void expectRound(const std::string& who, const std::string& what, Real estimate) {
  const Real round = std::round(estimate * 10) / 10;
  const Real beyond = round > 0 ? estimate - round : round - estimate;
  EXPECT_NE(round, 0) << who << " " << what;
  EXPECT_GE(beyond, -1e-9L) << who << " " << what << " = " << static_cast<double>(estimate)
                            << " falls short of " << static_cast<double>(round);
  EXPECT_LE(beyond, 9e-5L + 1e-9L) << who << " " << what << " = " << static_cast<double>(estimate);
}

// The nonlinear keys are the least sums of squares a package reaches on the
// printed table, not a nearer stationary point: least squares run again from
// the starts a package is given (the log-linear estimates, equal
// elasticities with the scale fitted to them; for the AR(1) error also the
// exponential estimates, each with rho 0.5, -0.9, -0.5, 0 and 0.9), and for
// the AR(1) error the profile of the sum of squares over rho, reach no lower
// sum than the key's (the key polished to its exact minimum), beyond a part
// in a billion.
void expectNoStartBeatsKey(const std::string& who, const char* fit, const Exponential& f,
                           const Vector& key, const std::vector<Vector>& starts, bool profile,
                           const Vector& lnb) {
  const Real S = f.ssrOrInf(key);
  const Real noise = 1e-9L * S;
  for (const Vector& start : starts) {
    const Vector th = f.marquardt(start, start.size());
    EXPECT_GE(f.ssrOrInf(th), S - noise)
        << who << " " << fit << ": the key's sum of squares " << static_cast<double>(S)
        << " is beaten from a start, at rho " << static_cast<double>(th.back());
  }
  if (profile) {
    Vector at;
    const Real best = f.profileMinimum(lnb, at);
    EXPECT_GE(best, S - noise) << who << " " << fit << ": the key's sum of squares "
                               << static_cast<double>(S) << " is beaten at rho "
                               << static_cast<double>(at.back()) << ": " << static_cast<double>(best);
  }
}

// Starts with every elasticity `each` and the intercept at the scale that
// fits them best: exp(b1) = sum C m / sum m^2, m the rest of the fit.
Vector equalElasticities(const Exponential& f, Real each) {
  Vector b(f.K(), each);
  b[0] = 0;
  Real cm = 0, mm = 0;
  for (int r = f.r1(); r <= f.n(); ++r) {
    const Real m = f.e(b, r);
    cm += f.C(r) * m;
    mm += m * m;
  }
  b[0] = std::log(cm / mm);
  return b;
}

struct Options {
  int IESTRND = 1;
  bool nonlinear = true;
  double RHOSIMUL = 0.4;  // the sample's
};

// J = I - B and the Gauss-Seidel matrix (I - L)^-1 U of its strictly lower
// and upper parts (the diagonal of J is 0).
void iterationMatrices(const RealMatrix& B, RealMatrix& J, RealMatrix& GS) {
  const size_t n = B.size();
  J.assign(n, Vector(n, 0));
  GS.assign(n, Vector(n, 0));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) J[i][j] = i == j ? 0 : -B[i][j];
  for (size_t c = 0; c < n; ++c)  // (I - L) g = U(., c), by forward substitution
    for (size_t i = 0; i < n; ++i) {
      Real v = i <= c ? J[i][c] : 0;
      for (size_t k = 0; k < i; ++k) v += J[i][k] * GS[k][c];
      GS[i][c] = v;
    }
}

std::string a3(const std::string& name) { return (name + "   ").substr(0, 3); }

// Reads and checks one student's block from its title on; returns the
// position after it.
size_t checkBlock(const Records& tex, size_t at, const Paper& paper, int k, const std::string& name40,
                  const Options& opt) {
  const std::string who = k == 0 ? "the data as read" : "student " + kvtest::num3(k);
  Block b(tex, at, who);
  const Check c{who};
  for (const std::string& t : titleOf(k, name40)) b.expect(t);
  for (const Equation& e : paper.eqs) {  // the equations and identities as on the paper
    b.empty();
    const Equation again = parseEquation(b.next(), who);
    EXPECT_EQ(again.regs, e.regs) << who;
    EXPECT_EQ(again.dep, e.dep) << who;
  }
  for (const std::string& id : identityRecords()) b.expect(id);

  const System s(paper);
  const int n = s.n();
  size_t ncoef = 0;
  for (const Equation& e : paper.eqs) ncoef += e.regs.size();
  const size_t K = paper.eqs[0].regs.size();
  EXPECT_EQ(b.read({Lit("Sample size: n ="), Int(3)})[0], n) << who;

  const Fit ols = singleEquations(s, 3, false), tsls = singleEquations(s, 3, true);
  const Fit thsls = threeStage(s, 3);
  struct Linear {
    const char* label;
    const Fit& fit;
  };
  const Linear linear[] = {{"CoeffOls ", ols}, {"Coeff2sls", tsls}, {"Coeff3sls", thsls}};

  // The estimates that were made round.
  const Fit& chosen = opt.IESTRND == 1 ? ols : opt.IESTRND == 2 ? tsls : thsls;
  if (k != 0) {
    const Vector bc = packed(chosen.b), sc = sigmaLine(chosen.S);
    for (size_t m = 0; m < bc.size(); ++m) expectRound(who, "coefficient " + std::to_string(m + 1), bc[m]);
    for (size_t m = 0; m < sc.size(); ++m) expectRound(who, "covariance " + std::to_string(m + 1), sc[m]);
  }

  // Page one: OLS, 2SLS and 3SLS of the linear model.
  for (const Linear& x : linear) {
    const std::string name = trimmed(x.label);
    b.empty();
    c.values(name, b.read(fields(x.label, 6, 8, 2, ncoef)), packed(x.fit.b), 2);
    if (x.fit.prec2.empty()) {
      c.values(name + " t", b.read(fields("T-ratios ", 6, 8, 2, ncoef)), x.fit.prec, 2);
    } else {
      c.values(name + " t2", b.read(fields("T-ratios2", 6, 8, 2, ncoef)), x.fit.prec, 2);
      c.values(name + " t3", b.read(fields("T-ratios3", 6, 8, 2, ncoef)), x.fit.prec2, 2);
    }
    c.values(name + " Sigma", b.read(fields("Sigma    ", 6, 8, 2, 6)), sigmaLine(x.fit.S), 2);
    const Model::Simulation sim = Model(paper, x.fit.b).simulate(x.fit.S);
    c.values(name + " ImpMlt", b.read(pairLayout("ImpMlt  T", 6, ";   G   ", 8, 2)),
             join(sim.impT, sim.impG), 2);
    c.values(name + " Lag1Mlt", b.read(pairLayout("Lag1Mlt T", 6, ";   G   ", 8, 2)),
             join(sim.lagT, sim.lagG), 2);
    c.values(name + " Rmse", b.read(pairLayout("Rmse.ones", 6, ";   dyn ", 8, 2)),
             join(sim.rmses, sim.rmsed), 2);
    c.values(name + " Mape", b.read(pairLayout("Mape.ones", 6, ";   dyn ", 8, 2)),
             join(sim.mapes, sim.maped), 2);
    c.values(name + " Forc", b.read(pairLayout("Forc1    ", 6, ";   Forc2", 7, 2)),
             join(sim.forc1, sim.forc2), 2);
    c.values(name + " Rdfst", b.read(pairLayout("Rdfst1   ", 6, ";   Rdfst2", 6, 2)),
             join(sim.rdfst1, sim.rdfst2), 2);
  }

  // The consumption equation in logarithms (OLS of ln C, the logarithms of
  // the printed values), exponential and with an AR(1) error (one period
  // fewer); the other equations by OLS, over the AR(1) exercise's periods in
  // that one. The nonlinear fits are checked to be minima of their sums of
  // squares: the test's own Newton steps, started from the estimates the
  // block prints with five decimals, end at a point whose Hessian is positive
  // definite and which prints as the block does. Their simulations are not
  // recomputed.
  Fit ln;
  Vector lnb;
  std::vector<Vector> u;
  struct Printed {
    std::vector<Real> coef, prec, sigma, rho;
  } ex1, ar1;
  if (opt.nonlinear) {
    const kvtest::LsFit f = kvtest::leastSquares(s.design(0, false, true), s.dependent(0, true));
    lnb = f.b;
    u = {residuals(s.design(0, false, true), s.dependent(0, true), f.b)};
    for (size_t e = 1; e < 3; ++e) u.push_back(residuals(s.design(e, false), s.dependent(e), ols.b[e]));
    ln.S = covariance(u);
    for (size_t m = 0; m < K; ++m)
      ln.prec.push_back(f.b[m] / std::sqrt(diagonalOfInverse(f, m) * ln.S[0][0]));
    b.empty();
    c.values("CoefLnOls", b.read(fields("CoefLnOls", 6, 8, 3, K)), lnb, 3);
    c.values("LnOls t", b.read(fields("T-ratios ", 6, 8, 2, K)), ln.prec, 2);
    c.values("LnOls Sigma", b.read(fields("Sigma    ", 6, 8, 4, 6)), sigmaLine(ln.S), 4);
    for (int line = 0; line < 6; ++line) b.next();
    b.empty();
    ex1.coef = b.read(fields("CoefExNls", 6, 8, 3, K));
    ex1.prec = b.read(fields("Std.err. ", 6, 8, 3, K));
    ex1.sigma = b.read(fields("Sigma    ", 6, 8, 2, 6));
    for (int line = 0; line < 6; ++line) b.next();
    b.empty();
    EXPECT_EQ(b.read({Lit("Sample size: n-1 ="), Int(3)})[0], n - 1) << who;
    b.empty();
    ar1.rho = b.read({Lit("Rho      "), Fix(6, 3), Lit("   Std.err"), Fix(6, 3),
                      Lit("   Remember: missing one initial observation!")});
    ar1.coef = b.read(fields("CoefArNls", 6, 8, 3, ncoef));
    ar1.prec = b.read(fields("Std.err. ", 6, 8, 3, K));
    ar1.sigma = b.read(fields("Sigma    ", 6, 8, 2, 6));
    for (int line = 0; line < 6; ++line) b.next();
  }
  b.expect("\\end{verbatim}");
  b.expect("\\newpage");
  b.expect("\\begin{verbatim}");

  // Page two: [Beta;Gamma] of the model with the round estimates, the
  // selection of each equation's excluded variables, the iteration matrices.
  const Model round(paper, chosen.b);
  std::vector<std::string> exo, lags, columns = endogenous();
  for (const std::string& i : s.instruments()) (isLag(i) ? lags : exo).push_back(isLag(i) ? lagged(i) : i);
  for (const std::string& x : exo) columns.push_back(x);
  for (const std::string& l : lags) columns.push_back(l + "-1");
  const int NBETGAM = static_cast<int>(columns.size());
  const auto head = b.read({Lit("     [Beta;Gamma]("), Int(2), Lit(","), Int(2), Lit(")")});
  EXPECT_EQ(head[0], 7) << who;
  EXPECT_EQ(head[1], NBETGAM) << who;
  std::string heading = "   ";
  for (const std::string& col : columns) heading += "  " + a3(col) + " ";
  b.expect(heading);
  std::vector<Vector> BG;
  for (size_t i = 0; i < 7; ++i) {
    std::vector<Item> l = {Lit((endogenous()[i] + " ").substr(0, 2))};
    for (int j = 0; j < NBETGAM; ++j) l.push_back(Fix(6, 1));
    BG.push_back(round.betaGammaRow(i, exo, lags));
    c.values("BetGam", b.read(l), BG.back(), 1);
  }
  for (size_t e = 0; e < 3; ++e) {
    // Excluded: every column but the equation's own variable and its regressors.
    std::vector<int> excluded;
    for (int j = 0; j < NBETGAM; ++j) {
      const std::string& col = columns[static_cast<size_t>(j)];
      bool in = col == paper.eqs[e].dep;
      for (const std::string& r : paper.eqs[e].regs)
        if (r == col || (r == "1" && j == 7)) in = true;
      if (!in) excluded.push_back(j);
    }
    const int p = static_cast<int>(excluded.size());
    const auto ph = b.read({Lit("     Phi"), Int(1), Lit("("), Int(2), Lit(","), Int(2), Lit(")"),
                            Lit(std::string(20, ' ')), Lit(" [Beta;Gamma]*Phi"), Int(1), Lit("("), Int(2),
                            Lit(","), Int(2), Lit(")")});
    EXPECT_EQ(ph, (std::vector<Real>{Real(e + 1), Real(NBETGAM), Real(p), Real(e + 1), 7, Real(p)})) << who;
    for (int j = 0; j < NBETGAM; ++j) {
      std::string ones;
      for (int m = 0; m < p; ++m) ones += excluded[static_cast<size_t>(m)] == j ? " 1" : " 0";
      const std::string name = j < 7 ? endogenous()[static_cast<size_t>(j)]
                                     : (j < 7 + static_cast<int>(exo.size()) ? columns[static_cast<size_t>(j)]
                                                                             : lags[static_cast<size_t>(j - 7 - static_cast<int>(exo.size()))] + "-1");
      const std::string& rec = b.next();
      const std::string expect = (name + "    ").substr(0, 4) + ones;
      EXPECT_EQ(kvtest::rtrim(rec.substr(0, expect.size())), kvtest::rtrim(expect)) << who << " Phi" << e + 1;
      if (j < 7) {  // [Beta;Gamma]*Phi: the columns of the excluded variables
        std::vector<Item> l = {Lit(rec.substr(0, 4 + 2 * static_cast<size_t>(p))), Lit(" ")};
        Vector want;
        for (int m = 0; m < p; ++m) {
          l.push_back(Fix(5, 1));
          want.push_back(BG[static_cast<size_t>(j)][static_cast<size_t>(excluded[static_cast<size_t>(m)])]);
        }
        if (p > 0) c.values("BetGamPhi", kvtest::readRecord(rec, l, who), want, 1);
      }
    }
  }
  b.expect("     Jacobi matrix   " + std::string(34, ' ') + "  Gauss-Seidel matrix");
  std::string names = "   ";
  for (int twice = 0; twice < 2; ++twice) {
    for (const std::string& v : endogenous()) names += "  " + a3(v) + " ";
    if (twice == 0) names += std::string(10, ' ');
  }
  b.expect(names);
  RealMatrix J, GS;
  iterationMatrices(round.B(), J, GS);
  for (size_t i = 0; i < 7; ++i) {
    std::vector<Item> l = {Lit(a3(endogenous()[i]))};
    for (int j = 0; j < 7; ++j) l.push_back(Fix(6, 2));
    l.push_back(Lit(std::string(10, ' ')));
    for (int j = 0; j < 7; ++j) l.push_back(Fix(6, 2));
    c.values("Jacobi|GS", b.read(l), join(J[i], GS[i]), 2);
  }

  // The main results with five decimals.
  auto five = [&](const std::string& label, const Vector& coef, const RealMatrix& S,
                  const Model::Simulation* sim, bool emptyBefore) {
    if (emptyBefore) b.empty();
    c.values(label, b.read(fields(label, 9, 9, 5, coef.size())), coef, 5);
    c.values(label + " Sigma", b.read(fields("Sigma    ", 9, 9, 5, 6)), sigmaLine(S), 5);
    if (!sim) {
      b.next();
      b.next();
      return;
    }
    std::vector<Item> rm = fields("Rmse.ones", 9, 9, 5, 7), mp = fields("Mape.ones", 9, 9, 5, 7);
    rm.push_back(Lit(";    dyn "));
    mp.push_back(Lit(";    dyn "));
    for (int j = 0; j < 7; ++j) rm.push_back(Fix(9, 5)), mp.push_back(Fix(9, 5));
    c.values(label + " Rmse", b.read(rm), join(sim->rmses, sim->rmsed), 5);
    c.values(label + " Mape", b.read(mp), join(sim->mapes, sim->maped), 5);
  };
  for (const Linear& x : linear) {
    const Model::Simulation sim = Model(paper, x.fit.b).simulate(x.fit.S);
    five(x.label, packed(x.fit.b), x.fit.S, &sim, true);
  }
  if (opt.nonlinear) {
    five("CoefLnOls", lnb, ln.S, nullptr, true);
    // The exponential fit, from the printed estimates.
    b.empty();
    const auto ex5 = b.read(fields("CoefExNls", 9, 9, 5, K));
    const Exponential ex(s, paper.eqs[0], false);
    const Vector bex = ex.fit(Vector(ex5.begin(), ex5.end()));
    const Vector sex = ex.standardErrors(bex);
    for (size_t m = 0; m < K; ++m) EXPECT_GT(sex[m], 0) << who << " exponential: no minimum";
    u[0] = ex.residuals(bex);
    const RealMatrix sigex = covariance(u);
    {
      std::vector<Vector> starts = {lnb};
      if (K > 1 && paper.eqs[0].regs[0] == "1")
        for (const Real each : {Real(0), Real(0.5) / Real(K - 1), Real(1) / Real(K - 1), Real(1)})
          starts.push_back(equalElasticities(ex, each));
      expectNoStartBeatsKey(who, "exponential", ex, bex, starts, false, lnb);
    }
    c.values("CoefExNls5", ex5, bex, 5);
    c.values("CoefExNls", ex1.coef, bex, 3);
    c.values("ExNls se", ex1.prec, sex, 3);
    c.values("ExNls Sigma", ex1.sigma, sigmaLine(sigex), 2);
    c.values("ExNls Sigma5", b.read(fields("Sigma    ", 9, 9, 5, 6)), sigmaLine(sigex), 5);
    b.next();
    b.next();
    // With the AR(1) error, from the printed estimates; the other equations
    // by OLS over the same periods.
    b.empty();
    const auto rho5 = b.read({Lit("Rho      "), Fix(9, 5), Lit("  Std.err"), Fix(9, 5),
                              Lit("  Remember: missing one initial observation!")});
    const auto ar5 = b.read(fields("CoefArNls", 9, 9, 5, ncoef));
    const Exponential ar(s, paper.eqs[0], true);
    Vector start(ar5.begin(), ar5.begin() + static_cast<long>(K));
    start.push_back(rho5[0]);
    const Vector thar = ar.fit(start);
    {
      std::vector<Vector> starts;
      for (const Vector& from : {lnb, bex})
        for (const Real rho : {0.5L, -0.9L, -0.5L, 0.0L, 0.9L}) {
          starts.push_back(from);
          starts.back().push_back(rho);
        }
      expectNoStartBeatsKey(who, "AR(1)", ar, thar, starts, true, lnb);
    }
    const Vector sear = ar.standardErrors(thar);
    for (size_t m = 0; m <= K; ++m) EXPECT_GT(sear[m], 0) << who << " AR(1): no minimum";
    std::vector<Vector> v = {ar.residuals(thar)};
    Vector arb(thar.begin(), thar.end() - 1);
    for (size_t e = 1; e < 3; ++e) {
      const Vector be = kvtest::leastSquares(s.design(e, false, false, 2), s.dependent(e, false, 2)).b;
      arb.insert(arb.end(), be.begin(), be.end());
      v.push_back(residuals(s.design(e, false, false, 2), s.dependent(e, false, 2), be));
    }
    const RealMatrix sigar = covariance(v);
    const Real rho = thar[K], serho = sear[K];
    if (k != 0) {
      EXPECT_GE(std::fabs(rho), 0.8L * opt.RHOSIMUL - 1e-9L) << who;
    }
    EXPECT_LT(std::fabs(rho), 0.99L) << who;
    c.values("Rho5", rho5, {rho, serho}, 5);
    c.values("Rho", ar1.rho, {rho, serho}, 3);
    c.values("CoefArNls5", ar5, arb, 5);
    c.values("CoefArNls", ar1.coef, arb, 3);
    c.values("ArNls se", ar1.prec, Vector(sear.begin(), sear.end() - 1), 3);
    c.values("ArNls Sigma", ar1.sigma, sigmaLine(sigar), 2);
    c.values("ArNls Sigma5", b.read(fields("Sigma    ", 9, 9, 5, 6)), sigmaLine(sigar), 5);
    b.next();
    b.next();
  }
  return b.position();
}

// Runs the program in a scratch folder.
class KleinEndToEnd : public kvtest::ProgramTest {
 protected:
  kvtest::RunResult run(const std::string& name, const Records& dat, const Records* names) {
    dir = names ? runFolder(name, dat, *names) : runFolder(name, dat, false);
    return runProgram(dir);
  }

  // Every exam of a class re-read and checked against its block.
  void checkClass(int nstud, const Options& opt, const std::string& console) {
    const auto names40 = kvtest::classNames(dir / "NAMES.TXT");
    ASSERT_EQ(kvtest::examFiles(dir).size(), static_cast<size_t>(nstud));
    const Records tex = kvtest::readRecords(dir / "EXAMOUT.TEX");
    kvtest::expectDocumentHead(tex);
    size_t at = kvtest::kHeadRecords + kFrameRecords;
    ASSERT_GT(tex.size(), at);
    EXPECT_EQ(Records(tex.begin() + static_cast<long>(kvtest::kHeadRecords), tex.begin() + static_cast<long>(at)),
              (Records{"\\end{verbatim}", "\\cleardoublepage", "\\fontsize{5.2}{6.4}\\selectfont",
                       "\\begin{verbatim}", "\\end{verbatim}", "\\newpage", "\\begin{verbatim}"}));
    for (int k = 1; k <= nstud; ++k) {
      SCOPED_TRACE("student " + kvtest::num3(k));
      const Paper paper = readPaper(dir / ("EXAM" + kvtest::num3(k) + ".TXT"), k, names40[static_cast<size_t>(k - 1)]);
      EXPECT_EQ(paper.eqs[0].dep, "C");
      EXPECT_EQ(paper.eqs[1].dep, "I");
      EXPECT_EQ(paper.eqs[2].dep, "Wp");
      // The sample starts 30 + k mod 10 periods after 1921 and ends in 1981;
      // the table begins a period earlier.
      EXPECT_EQ(paper.table.years.front(), 1920 + 30 + k % 10) << k;
      EXPECT_EQ(paper.table.years.back(), 1981);
      at = checkBlock(tex, at, paper, k, names40[static_cast<size_t>(k - 1)], opt);
      ASSERT_LT(at + 1, tex.size());
      if (k < nstud) {
        EXPECT_EQ(Records(tex.begin() + static_cast<long>(at), tex.begin() + static_cast<long>(at + 3)),
                  (Records{"\\end{verbatim}", "\\newpage", "\\begin{verbatim}"}));
        at += 3;
      }
    }
    EXPECT_EQ(Records(tex.begin() + static_cast<long>(at), tex.end()),
              (Records{"\\end{verbatim}", "\\end{document}"}));
    // One progress line per student, with the time since the start after it.
    Records lines = kvtest::consoleLines(console);
    for (std::string& l : lines) l = kvtest::rtrim(l);
    int k = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i].rfind(" STUDENT N.", 0) != 0) continue;
      ++k;
      EXPECT_EQ(lines[i].substr(0, 24), kvtest::progressHead(k, "NPROVE="));
      const int nprove = std::stoi(lines[i].substr(24));
      EXPECT_GE(nprove, 1);
      EXPECT_LE(nprove, opt.IESTRND == 1 ? 149 : 99);
      EXPECT_EQ(lines[i + 1].rfind(" Exec.time ==> ", 0), 0u);
    }
    EXPECT_EQ(k, nstud);
  }
  fs::path dir;
};

Records classOf(int n) { return kvtest::sampleNames("klein1", static_cast<size_t>(n)); }

TEST_F(KleinEndToEnd, SampleClassKeysAreWhatTheirTablesGive) {
  const int nstud = kSlowBuild ? 4 : 30;
  const Records names = classOf(nstud);
  const kvtest::RunResult r = run("sample", sampleData(), &names);
  ASSERT_EQ(r.status, 0) << r.console.substr(r.console.size() > 2000 ? r.console.size() - 2000 : 0);
  checkClass(nstud, Options{1, true}, r.console);
  // The same inputs give the same files, and a smaller class the same first
  // students.
  const Records first = kvtest::readRecords(dir / "EXAMOUT.TEX");
  const std::string exam2 = kvtest::readBytes(dir / "EXAM002.TXT");
  const Records two = classOf(2);
  ASSERT_EQ(run("again", sampleData(), &two).status, 0);
  EXPECT_EQ(kvtest::readBytes(dir / "EXAM002.TXT"), exam2);
  const Records again = kvtest::readRecords(dir / "EXAMOUT.TEX");
  ASSERT_LE(again.size(), first.size());
  EXPECT_TRUE(std::equal(again.begin(), again.end() - 2, first.begin()));
}

// Exam 78 of a class on the sample data was printed with its AR(1) fit at a
// local minimum: from the program's own start (the log-linear estimates, rho
// 0.5) rho -0.477 with a sum of squares of 42.73, where rho 0.595 gives
// 36.37. Student 77 before it had one too, found by the profile over rho:
// 48.52 at the key, 47.88 at rho 0.94. Both are redone now (77 first, which
// moves the random stream past the old 78), and every key printed is the
// least sum of squares. (The first students of a class are those of a larger
// one.)
TEST_F(KleinEndToEnd, StudentsWhoseAr1FitEndsAtALocalMinimumAreRedone) {
  if (kSlowBuild) GTEST_SKIP() << "78 students: the optimised build runs this";
  const int nstud = 78;
  const Records names = kvtest::makeClassList(nstud);
  const kvtest::RunResult r = run("local78", sampleData(), &names);
  ASSERT_EQ(r.status, 0) << r.console.substr(r.console.size() > 2000 ? r.console.size() - 2000 : 0);
  const std::string redo =
      "AR(1) KEY NOT THE LEAST SUM OF SQUARES 48.518883, ANOTHER START REACHES 47.877898. TRASH "
      "AND REPEAT";
  const size_t at = r.console.find(redo);
  ASSERT_NE(at, std::string::npos) << "student 77's local minimum was not redone";
  EXPECT_LT(r.console.find(" STUDENT N. 76;"), at) << "the redo belongs to student 77";
  EXPECT_GT(r.console.find(" STUDENT N. 77;"), at) << "the redo belongs to student 77";
  checkClass(nstud, Options{1, true}, r.console);
  const Records tex = kvtest::readRecords(dir / "EXAMOUT.TEX");
  const auto rho = std::find_if(tex.rbegin(), tex.rend(),
                                [](const std::string& s) { return s.rfind("Rho      ", 0) == 0; });
  ASSERT_NE(rho, tex.rend());
  EXPECT_EQ(rho->find("-0.477"), std::string::npos) << "exam 78: " << *rho;
}

// A class of 300 on the sample data, every key checked as above, with every
// nonlinear key against the other starts: scripts/klein1-class300.sh runs it
// (about a minute; outside the ordinary tests).
TEST_F(KleinEndToEnd, DISABLED_ClassOf300KeysAreTheLeastSumsOfSquares) {
  const int nstud = 300;
  const Records names = kvtest::makeClassList(nstud);
  const kvtest::RunResult r = run("class300", sampleData(), &names);
  ASSERT_EQ(r.status, 0) << r.console.substr(r.console.size() > 2000 ? r.console.size() - 2000 : 0);
  checkClass(nstud, Options{1, true}, r.console);
}

// 2SLS made round with the nonlinear exercises skipped; 3SLS made round.
TEST_F(KleinEndToEnd, TwoAndThreeStageEstimatesMadeRound) {
  struct Case {
    int IESTRND;
    bool nonlinear;
  };
  for (const Case& cs : {Case{2, false}, Case{3, true}}) {
    SCOPED_TRACE("IESTRND " + std::to_string(cs.IESTRND));
    Records dat = sampleData();
    const size_t o = optionRecord(dat);
    dat[o] = cs.nonlinear ? "0" : "1";
    dat[o + 1] = std::to_string(cs.IESTRND);
    const int nstud = kSlowBuild ? 2 : 5;
    const Records names = classOf(nstud);
    const kvtest::RunResult r = run("iestrnd" + std::to_string(cs.IESTRND), dat, &names);
    ASSERT_EQ(r.status, 0) << r.console.substr(r.console.size() > 2000 ? r.console.size() - 2000 : 0);
    checkClass(nstud, Options{cs.IESTRND, cs.nonlinear}, r.console);
  }
}

// No students: one exam on Klein's data as read, 1921-1941, whose estimates
// are the textbook ones.
TEST_F(KleinEndToEnd, DataAsReadGiveTheTextbookEstimates) {
  Records dat = sampleData();
  kvtest::setControl(dat, 0, 0);
  kvtest::setControl(dat, 9, 1941);
  const kvtest::RunResult r = run("historical", dat, nullptr);
  ASSERT_EQ(r.status, 0) << r.console;
  ASSERT_EQ(kvtest::examFiles(dir).size(), 1u);
  const Paper paper = readPaper(dir / "EXAM001.TXT", 0, "");
  EXPECT_EQ(paper.table.years.front(), 1920);
  EXPECT_EQ(paper.table.years.back(), 1941);
  const Records tex = kvtest::readRecords(dir / "EXAMOUT.TEX");
  const size_t end = checkBlock(tex, kvtest::kHeadRecords + kFrameRecords, paper, 0, "", Options{1, true});
  EXPECT_EQ(Records(tex.begin() + static_cast<long>(end), tex.end()),
            (Records{"\\end{verbatim}", "\\end{document}"}));
  EXPECT_NE(r.console.find(" STUDENT N.  1;  NPROVE=     0"), std::string::npos);
  // Published estimates (Klein 1950; Greene, Econometric Analysis): the
  // consumption, investment and wage equations by OLS, 2SLS and 3SLS.
  auto line = [&](const std::string& head) {
    // The five-decimal line of page two, after page one's.
    const auto it = std::find_if(tex.rbegin(), tex.rend(),
                                 [&](const std::string& s) { return s.rfind(head, 0) == 0; });
    EXPECT_NE(it, tex.rend()) << head;
    return kvtest::readRecord(*it, fields(head, 9, 9, 5, 12), head);
  };
  const std::vector<std::pair<std::string, std::vector<double>>> published = {
      {"CoeffOls ", {16.237, 0.193, 0.090, 0.796, 10.126, 0.480, 0.333, -0.112, 1.497, 0.439, 0.146, 0.130}},
      {"Coeff2sls", {16.555, 0.017, 0.216, 0.810, 20.278, 0.150, 0.616, -0.158, 1.500, 0.439, 0.147, 0.130}},
      {"Coeff3sls", {16.441, 0.125, 0.163, 0.790, 28.178, -0.013, 0.756, -0.195, 1.797, 0.400, 0.181, 0.150}}};
  for (const auto& [head, values] : published) {
    const auto printed = line(head);
    for (size_t k = 0; k < values.size(); ++k)
      EXPECT_NEAR(static_cast<double>(printed[k]), values[k], 0.0005 + 1e-9) << head << k + 1;
  }
}

// The data file of another program under this program's name is refused by
// its shape, not at a later record or after many attempts.
TEST_F(KleinEndToEnd, DataFilesOfOtherProgramsAreRefusedByTheirShape) {
  expectOtherProgramsDataRefused(" KORVELAN-KLEIN1: INSUFFICIENT DIMENSIONS");
}

// A second run with fewer names leaves no paper of the first; a run that
// fails leaves the earlier run's files as they were and says so in its key.
TEST_F(KleinEndToEnd, RerunsInOneFolderLoseNothing) { expectRerunsLoseNothing(); }

}  // namespace
