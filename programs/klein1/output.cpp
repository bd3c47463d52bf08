// The student's exam paper EXAMnnn.TXT (title, citation box, the model's
// stochastic equations and identities, the data table) and the two-page
// solution block in EXAMOUT.TEX (the same title, equations and identities;
// every exercise's estimates, precision, residual covariance, multipliers,
// fit and forecasts; the rank-condition and iteration matrices; the main
// results with five decimals).
#include <array>
#include <cstdio>
#include <span>
#include <string>

#include "frame/examfiles.hpp"
#include "frame/names.hpp"
#include "frame/records.hpp"
#include "programs/klein1/klein1.hpp"

namespace klein {

namespace {

// The name of the regressor of every coefficient slot, four characters.
constexpr std::array<const char*, 24> REGNAM = {
    "1   ", "P   ", "P-1 ", "W   ", "T   ", "W-1 ", "C-1 ", "Sc  ",   // consumption
    "1   ", "P   ", "P-1 ", "K-1 ", "A   ", "I-1 ", "F   ", "T   ",   // investment
    "1   ", "X   ", "X-1 ", "A   ", "Wg  ", "W-1 ", "I-1 ", "G   "};  // private wages

// The first w characters of s, padded with blanks.
std::string field(const std::string& s, size_t w) { return (s + std::string(w, ' ')).substr(0, w); }

template <class T>
std::span<const T> first(const T* p, int n) {
  return {p, static_cast<size_t>(n > 0 ? n : 0)};
}

// Where the lines of the solution block go: to the solutions document, or
// only looked at for a value that would print as asterisks.
struct Block {
  kv::Units& io;
  bool check;
  bool fits = true;
  void write(const kv::Layout& layout, kv::OutList values = {}) {
    if (check) {
      if (fits && kv::firstOverflow(layout, values) != 0) fits = false;
    } else {
      io.write(kv::SOLUTIONS, layout, values);
    }
  }
  // A record assembled by the caller; `numbers` and `values` are what it
  // shows in fixed-point fields.
  void text(const std::string& record, const kv::Layout& numbers, kv::OutList values) {
    if (check) {
      if (fits && kv::firstOverflow(numbers, values) != 0) fits = false;
    } else {
      static const kv::Layout plain("(A)");
      io.write(kv::SOLUTIONS, plain, {record});
    }
  }
};

// The title, to the exam file and to the solutions document.
void writeTitle(Exam& ex, int unit) {
  if (ex.a.NSTUD != 0) {
    static const kv::Layout title(
        "(1X,A3,1X,A40,' Simultaneous equations model',/,45X,"
        "' Remember: all equations must be estimated',/,45X,' on the same sample period')");
    const kv::ClassList& names = ex.run.names;
    ex.io.write(unit, title,
                {kv::NUM3(ex.sk.ISTUD), unit == kv::SOLUTIONS ? names.KEYNAME(ex.sk.ISTUD)
                                                              : names.STNAME(ex.sk.ISTUD)});
  } else {
    static const kv::Layout title(
        "(45X,' Klein-I model with historical data',/,45X,"
        "' Remember: all equations must be estimated on the same ','sample period')");
    ex.io.write(unit, title);
  }
}

// The stochastic equations of the variant: each kept slot a term a(k)*name,
// numbered on across the equations. Each is named after the variable whose
// equation holds its disturbance in the linear model, as found at set-up:
// the estimators find the map anew for their own models (the log-linear one
// puts consumption's disturbance on its logarithm), and the paper shows the
// equations that were estimated.
std::vector<std::string> equationRecords(const Exam& ex) {
  const kv::ExamArgs& a = ex.a;
  std::vector<std::string> records;
  int K = 0, m = 0;
  for (int e = 1; e <= a.NSTOC; ++e) {
    std::string rec = "         " + field(a.ENDNAM(ex.sk.IEQ(e)), 3);
    int terms = 0;
    for (int s = 1; s <= a.IBLK(e); ++s) {
      ++m;
      if (a.COEF(m) == 0) continue;
      ++K;
      char number[16];
      std::snprintf(number, sizeof number, "%2d", K);
      const std::string name = m <= 24 ? REGNAM[static_cast<size_t>(m - 1)] : "    ";
      if (terms == 0)
        rec += "= a(" + std::string(number) + ")*" + name.substr(0, 1);
      else
        rec += " + a(" + std::string(number) + ")*" + name.substr(0, 3);
      ++terms;
    }
    records.push_back(rec);
  }
  return records;
}

void writeEquations(Exam& ex, const std::vector<std::string>& records, int unit) {
  static const kv::Layout equation("(/,A)");
  for (const std::string& r : records) ex.io.write(unit, equation, {r});
}

void writeIdentities(Exam& ex, int unit) {
  static const kv::Layout identities(
      "(/,'         X  =    C    +    I      +    G',/,/,"
      "'         P  =    X    -    T      -    Wp',/,/,"
      "'         K  =    K-1  +    I',/,/,"
      "'         W  =    Wp   +    Wg',/,/)");
  ex.io.write(unit, identities);
}

// The data table: the endogenous variables of the model and the exogenous
// ones it uses, from the period before the sample.
void writeTable(Exam& ex) {
  const kv::ExamArgs& a = ex.a;
  const int NENDK = ex.blocks.NENDK, NIEXO = ex.cells.NIEXO;
  std::string names[NKLEIN + NXKLEIN];
  for (int i = 1; i <= NENDK; ++i) names[i - 1] = a.ENDNAM(i);
  for (int k = 1; k <= NIEXO; ++k) names[NENDK + k - 1] = a.EXONAM(ex.cells.IEXO(k));
  static const kv::Layout heading("(' Year ',20(5X,A8))");
  ex.io.write(kv::EXAMFILE, heading, {first(names, NENDK + NIEXO)});
  double row[NKLEIN + NXKLEIN];
  for (int t = a.NINIT - 1; t <= a.NFINSM; ++t) {
    for (int i = 1; i <= NENDK; ++i) row[i - 1] = a.YSTOC(i, t);
    for (int k = 1; k <= NIEXO; ++k) row[NENDK + k - 1] = a.XOBS(ex.cells.IEXO(k), t);
    ex.io.write(kv::EXAMFILE, rowLayout(), {t + a.NFIRST - 1, first(row, NENDK + NIEXO)});
  }
}

// The block's lines with numbers.
struct Lines {
  Exam& ex;
  Block& b;
  int NCOEFNZ = 0;

  // The coefficients at the kept slots, the first n of them.
  int kept(const kv::Vec<double>& A, int n, double* out) const {
    int m = 0;
    for (int k = 1; k <= ex.a.NCOEF && m < n; ++k)
      if (ex.a.COEF(k) != 0) out[m++] = A(k);
    return m;
  }
  static void sigma(const kv::Matrix& S, double* out) {
    out[0] = S(1, 1), out[1] = S(2, 2), out[2] = S(3, 3);
    out[3] = S(2, 1), out[4] = S(3, 1), out[5] = S(3, 2);
  }
  // Two vectors of the seven variables of the model, one after the other.
  static std::array<double, 14> pair(const kv::Vec<double>& x, const kv::Vec<double>& y) {
    std::array<double, 14> v{};
    for (int i = 1; i <= NKLEIN; ++i) v[static_cast<size_t>(i - 1)] = x(i), v[static_cast<size_t>(i + 6)] = y(i);
    return v;
  }
  static std::array<double, 14> columns(const kv::Matrix& M, int k1, int k2) {
    std::array<double, 14> v{};
    for (int i = 1; i <= NKLEIN; ++i)
      v[static_cast<size_t>(i - 1)] = M(i, k1), v[static_cast<size_t>(i + 6)] = M(i, k2);
    return v;
  }

  // An estimator block of page one: the coefficient line, the precision
  // lines, the seven common lines.
  void estimator(const ResultSet& r, const kv::Layout& coef, int ncoef, const kv::Layout& prec,
                 int nprec, const kv::Layout* prec2, const kv::Layout& sigmaLayout) {
    double c[24];
    const int n = kept(r.A, ncoef, c);
    b.write(coef, {first(c, n)});
    b.write(prec, {first(r.prec.data(), nprec)});
    if (prec2) b.write(*prec2, {first(r.prec2.data(), nprec)});
    double s[6];
    sigma(r.SIG, s);
    b.write(sigmaLayout, {first(s, 6)});
    static const kv::Layout imp("('ImpMlt  T',F6.2,6F8.2,';   G   ',7F8.2)");
    static const kv::Layout lag("('Lag1Mlt T',F6.2,6F8.2,';   G   ',7F8.2)");
    static const kv::Layout rmse("('Rmse.ones',F6.2,6F8.2,';   dyn ',7F8.2)");
    static const kv::Layout mape("('Mape.ones',F6.2,6F8.2,';   dyn ',7F8.2)");
    static const kv::Layout forc("('Forc1    ',F6.2,6F8.2,';   Forc2',F7.2,6F8.2)");
    static const kv::Layout rdfst("('Rdfst1   ',F6.2,6F8.2,';   Rdfst2',F6.2,6F8.2)");
    const SimResults& m = r.sim;
    const auto v1 = columns(m.IMPMLT, 3, 5), v2 = columns(m.LAG1MLT, 3, 5);
    const auto v3 = pair(m.RMSES, m.RMSED), v4 = pair(m.MAPES, m.MAPED);
    const auto v5 = pair(m.FORC1, m.FORC2), v6 = pair(m.RDFST1, m.RDFST2);
    b.write(imp, {std::span<const double>(v1)});
    b.write(lag, {std::span<const double>(v2)});
    b.write(rmse, {std::span<const double>(v3)});
    b.write(mape, {std::span<const double>(v4)});
    b.write(forc, {std::span<const double>(v5)});
    b.write(rdfst, {std::span<const double>(v6)});
  }

  // The four lines of a set in the five-decimal block.
  void fiveDecimals(const ResultSet& r, const kv::Layout& coef, int ncoef) {
    static const kv::Layout sig("('Sigma    ',6F9.5)");
    static const kv::Layout rmse("('Rmse.ones',7F9.5,';    dyn ',7F9.5)");
    static const kv::Layout mape("('Mape.ones',7F9.5,';    dyn ',7F9.5)");
    double c[24], s[6];
    const int n = kept(r.A, ncoef, c);
    sigma(r.SIG, s);
    const auto v3 = pair(r.sim.RMSES, r.sim.RMSED), v4 = pair(r.sim.MAPES, r.sim.MAPED);
    b.write(coef, {first(c, n)});
    b.write(sig, {first(s, 6)});
    b.write(rmse, {std::span<const double>(v3)});
    b.write(mape, {std::span<const double>(v4)});
  }

  void pageOne();
  void pageTwo();
};

void Lines::pageOne() {
  const kv::ExamArgs& a = ex.a;
  const StageResults& res = ex.res;
  const int n = a.NFINSM - a.NINIT + 1, K = ex.var.NCOEU(1);
  static const kv::Layout size("('Sample size: n =',I3)");
  b.write(size, {n});
  static const kv::Layout tr("('T-ratios',1X,F6.2,20F8.2)");
  static const kv::Layout sig2("('Sigma    ',F6.2,5F8.2)");
  static const kv::Layout ols("(/,'CoeffOls ',F6.2,20F8.2)");
  static const kv::Layout tsls("(/,'Coeff2sls',F6.2,20F8.2)");
  static const kv::Layout thsls("(/,'Coeff3sls',F6.2,20F8.2)");
  static const kv::Layout tr2("('T-ratios2',F6.2,20F8.2)");
  static const kv::Layout tr3("('T-ratios3',F6.2,20F8.2)");
  estimator(res.OLS, ols, NCOEFNZ, tr, NCOEFNZ, nullptr, sig2);
  estimator(res.TSLS, tsls, NCOEFNZ, tr, NCOEFNZ, nullptr, sig2);
  estimator(res.THSLS, thsls, NCOEFNZ, tr2, NCOEFNZ, &tr3, sig2);
  if (ex.opt.NONLSKIP != 0) return;
  static const kv::Layout ln("(/,'CoefLnOls',F6.3,20F8.3)");
  static const kv::Layout sig4("('Sigma    ',F6.4,5F8.4)");
  static const kv::Layout exn("(/,'CoefExNls',F6.3,20F8.3)");
  static const kv::Layout se("('Std.err.',1X,F6.3,20F8.3)");
  static const kv::Layout sig2b("('Sigma    ',F6.2,5F8.2)");
  estimator(res.LN, ln, K, tr, K, nullptr, sig4);
  estimator(res.EX, exn, K, se, K, nullptr, sig2b);
  static const kv::Layout size1("(/,'Sample size: n-1 =',I3)");
  b.write(size1, {n - 1});
  static const kv::Layout rho(
      "(/,'Rho      ',F6.3,'   Std.err',F6.3,'   Remember: missing one initial observation!')");
  b.write(rho, {res.RHO, res.SERHO});
  static const kv::Layout ar("('CoefArNls',F6.3,20F8.3)");
  estimator(res.AR, ar, NCOEFNZ, se, K, nullptr, sig2b);
}

void Lines::pageTwo() {
  const kv::ExamArgs& a = ex.a;
  const Blocks& bl = ex.blocks;
  const Cells& c = ex.cells;
  const int NENDK = bl.NENDK, NBETGAM = bl.NBETGAM;
  static const kv::Layout head("('     [Beta;Gamma](',I2,',',I2,')')");
  b.write(head, {NENDK, NBETGAM});
  std::string names[NKLEIN + NXKLEIN + 8];
  int nn = 0;
  for (int i = 1; i <= NENDK; ++i) names[nn++] = a.ENDNAM(i);
  for (int k = 1; k <= c.NIEXO; ++k) names[nn++] = a.EXONAM(c.IEXO(k));
  for (int k = 1; k <= c.NILAG; ++k) names[nn++] = ex.LAGNAM(c.ILAG(k));
  static const kv::Layout heading("(3X,30(2X,A3,1X))");
  b.write(heading, {first(names, nn)});
  static const kv::Layout row("(A2,30F6.1)");
  double v[29];
  for (int i = 1; i <= NENDK; ++i) {
    for (int j = 1; j <= NBETGAM; ++j) v[j - 1] = bl.BETGAM(i, j);
    b.write(row, {a.ENDNAM(i), first(v, NBETGAM)});
  }
  static const kv::Layout phiHead(
      "('     Phi',I1,'(',I2,',',I2,')',20X,' [Beta;Gamma]*Phi',I1,'(',I2,',',I2,')')");
  static const kv::Layout ints("(60I2)");
  static const kv::Layout reals("(20F5.1)");
  static const kv::Layout phiRow("(A4,60I2)");
  int phi[29];
  for (int e = 1; e <= a.NSTOC; ++e) {
    const int p = bl.NPHI(e);
    b.write(phiHead, {e, NBETGAM, p, e, NENDK, p});
    const kv::Matrix& BG = bl.BGPHI[static_cast<size_t>(e - 1)];
    for (int i = 1; i <= NENDK; ++i) {
      for (int m = 1; m <= p; ++m) {
        phi[m - 1] = bl.PHI(i, m, e);
        v[m - 1] = BG(i, m);
      }
      // Integers and numbers each through a record of their own, then joined.
      const auto r1 = kv::formatRecords(ints, {first(phi, p)});
      const auto r2 = kv::formatRecords(reals, {first(v, p)});
      const std::string s1 = r1.empty() ? "" : field(r1[0], static_cast<size_t>(2 * p));
      const std::string s2 = r2.empty() ? "" : field(r2[0], static_cast<size_t>(5 * p));
      b.text(field(a.ENDNAM(i), 4) + s1 + " " + s2, reals, {first(v, p)});
    }
    for (int k = 1; k <= c.NIEXO; ++k) {
      for (int m = 1; m <= p; ++m) phi[m - 1] = bl.PHI(NENDK + k, m, e);
      b.write(phiRow, {a.EXONAM(c.IEXO(k)), first(phi, p)});
    }
    for (int k = 1; k <= c.NILAG; ++k) {
      for (int m = 1; m <= p; ++m) phi[m - 1] = bl.PHI(NENDK + c.NIEXO + k, m, e);
      b.write(phiRow, {ex.LAGNAM(c.ILAG(k)), first(phi, p)});
    }
  }
  static const kv::Layout iterHead("('     Jacobi matrix   ',34X,'  Gauss-Seidel matrix  ')");
  b.write(iterHead);
  static const kv::Layout iterNames("(3X,7(2X,A3,1X),10X,7(2X,A3,1X))");
  std::string seven[2 * NKLEIN];
  for (int i = 1; i <= NKLEIN; ++i) seven[i - 1] = seven[i + 6] = a.ENDNAM(i);
  b.write(iterNames, {first(seven, 2 * NKLEIN)});
  static const kv::Layout iterRow("(A3,7F6.2,10X,7F6.2)");
  for (int i = 1; i <= NKLEIN; ++i) {
    double jg[14];
    for (int j = 1; j <= NKLEIN; ++j) {
      jg[j - 1] = ex.iteration.JMAT(i, j);
      jg[j + 6] = ex.iteration.GSMAT(i, j);
    }
    b.write(iterRow, {a.ENDNAM(i), first(jg, 14)});
  }

  const StageResults& res = ex.res;
  static const kv::Layout ols("(/,'CoeffOls ',20F9.5)");
  static const kv::Layout tsls("(/,'Coeff2sls',20F9.5)");
  static const kv::Layout thsls("(/,'Coeff3sls',20F9.5)");
  fiveDecimals(res.OLS, ols, NCOEFNZ);
  fiveDecimals(res.TSLS, tsls, NCOEFNZ);
  fiveDecimals(res.THSLS, thsls, NCOEFNZ);
  if (ex.opt.NONLSKIP != 0) return;
  const int K = ex.var.NCOEU(1);
  static const kv::Layout ln("(/,'CoefLnOls',20F9.5)");
  static const kv::Layout exn("(/,'CoefExNls',20F9.5)");
  fiveDecimals(res.LN, ln, K);
  fiveDecimals(res.EX, exn, K);
  static const kv::Layout rho(
      "(/,'Rho      ',F9.5,'  Std.err',F9.5,'  Remember: missing one initial observation!')");
  b.write(rho, {res.RHO, res.SERHO});
  static const kv::Layout ar("('CoefArNls',20F9.5)");
  fiveDecimals(res.AR, ar, NCOEFNZ);
}

// Everything of the block after the title, the equations and the identities.
void blockLines(Exam& ex, Block& b) {
  Lines l{ex, b};
  for (int k = 1; k <= ex.a.NCOEF; ++k)
    if (ex.a.COEF(k) != 0) ++l.NCOEFNZ;
  l.pageOne();
  static const kv::Layout pageBreak("('\\end{verbatim}',/,'\\newpage',/,'\\begin{verbatim}')");
  b.write(pageBreak);
  l.pageTwo();
}

}  // namespace

bool writePaperAndBlock(Exam& ex, bool requireFit) {
  kv::Units& io = ex.io;
  Block check{io, true};
  blockLines(ex, check);
  if (requireFit && !check.fits) return false;

  kv::openExamFile(io, ex.sk.ISTUD);
  const std::vector<std::string> equations = equationRecords(ex);
  for (int unit : {kv::EXAMFILE, kv::SOLUTIONS}) writeTitle(ex, unit);
  kv::writeCitationBox(io, kv::EXAMFILE);
  for (int unit : {kv::EXAMFILE, kv::SOLUTIONS}) writeEquations(ex, equations, unit);
  for (int unit : {kv::EXAMFILE, kv::SOLUTIONS}) writeIdentities(ex, unit);
  writeTable(ex);
  kv::closeExamFile(io);

  Block out{io, false};
  blockLines(ex, out);
  return true;
}

}  // namespace klein
