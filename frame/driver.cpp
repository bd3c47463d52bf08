// The data-file driver: series, residual series and coefficients, read in file
// order after the control record, then the hand-over to the exam routine.
#include <string>

#include "frame/driver.hpp"
#include "frame/examfiles.hpp"
#include "frame/records.hpp"

namespace kv {

void USRDATA(ExamArgs&) {}
void USRINIT() {}

namespace {


// A header whose periods lie outside the data period would address columns
// outside its row: such a file is refused, naming the record.
void checkPeriods(Run& run, int p1, int p2, const char* what, const std::string& expected) {
  const ExamArgs& a = run.args;
  if (p2 < p1) return;  // an empty series: one values record, nothing stored
  if (p1 < a.NFIRST || p2 > a.NLAST)
    run.io.fatal(run.io.where(1) + ": " + what + " header covers periods " + periods(p1, p2) +
          ", outside the data period " + periods(a.NFIRST, a.NLAST) + "; expected here: " +
          expected);
}

// "four to a record in 15 columns": how a values layout such as (4F15.6) lays
// its values out, for messages.
std::string perRecord(int count) {
  static const char* const words[] = {"", "one", "two", "three", "four", "five"};
  return std::string(count >= 1 && count <= 5 ? words[count] : "?") +
         " to a record in 15 columns, each with its decimal point";
}

// Reads the values of one series, periods p1..p2, into row `row` of `m`
// (columns p - NFIRST + 1) through `scratch`. A series with p2 < p1 still
// consumes one values record. `what` names the series for messages.
void readSeries(Run& run, Matrix& m, int row, int p1, int p2, const Layout& values,
                int perRec, Vec<double>& scratch, const std::string& what) {
  const ExamArgs& a = run.args;
  const int n = p2 >= p1 ? p2 - p1 + 1 : 0;
  run.io.expect(1, "the values of " + what + ", periods " + periods(p1, p2) + ", " +
                       perRecord(perRec));
  run.io.read(1, values, {std::span<double>(scratch.data(), static_cast<size_t>(n))},
              AtEnd::Fail, Fields::Table);
  for (int k = 1; k <= n; ++k) m(row, p1 - a.NFIRST + k) = scratch(k);
}

// "the header of exogenous series 2 of 4 (after the values of CONSTANT)".
std::string headerOf(const char* kind, int i, int n, const std::string& previous) {
  std::string s = std::string("the header of ") + kind + " series " + std::to_string(i) +
                  " of " + std::to_string(n);
  if (!previous.empty()) s += " (after the values of " + previous + ")";
  return s;
}

// Reads the coefficient blocks into COEF and IBLK. Returns false when the file
// ended before the blocks added up to NCOEF. L receives the last position of
// the last block whose count record was read.
bool readBlocks(Run& run, int& L) {
  ExamArgs& a = run.args;
  Units& io = run.io;
  static const Layout count("(16I5)");
  static const Layout values("(5F15.6)");
  int K = 1, b = 0;
  L = 0;
  do {
    int N = 0;
    // The count must be there: a blank field is no count of 0 but a record
    // out of place.
    const std::string expected = "the count of coefficient block " + std::to_string(b + 1) +
                                 " in columns 1-5 (coefficients so far: " +
                                 std::to_string(K - 1) + " of NCOEF = " +
                                 std::to_string(a.NCOEF) + ")";
    io.expect(1, expected);
    if (!io.read(1, count, {N}, AtEnd::Branch, Fields::Table)) return false;
    const std::string where = io.where(1) + ": coefficient block " + std::to_string(b + 1);
    const std::string here = "; expected here: " + expected;
    if (N < 0) io.fatal(where + " has a negative count (" + std::to_string(N) + ")" + here);
    if (b + 1 > a.NCOEF)
      io.fatal(where + ": more blocks than the " + std::to_string(a.NCOEF) + " coefficients" +
               here);
    if (K + N - 1 > a.NCOEF)
      io.fatal(where + " of " + std::to_string(N) + " takes the count past NCOEF = " +
            std::to_string(a.NCOEF) + here);
    b = b + 1;
    a.IBLK(b) = N;
    L = K + N - 1;
    io.expect(1, "the " + std::to_string(N) + " values of coefficient block " +
                     std::to_string(b) + ", " + perRecord(5));
    if (!io.read(1, values, {std::span<double>(a.COEF.data() + (K - 1), static_cast<size_t>(N))},
              AtEnd::Branch, Fields::Table))
      return false;
    K = K + N;
  } while (K - 1 < a.NCOEF);
  return true;
}

void reportCoefficients(Run& run, int L) {
  ExamArgs& a = run.args;
  for (int i = 1; i <= a.NCOEF; ++i) a.COEF2(i) = a.COEF(i);
  static const Layout line("(I5,' COEFFIC. HAVE BEEN READ; RESTRICTED ARE:',I5)");
  run.io.write(CONSOLE, line, {L, a.NCOEF2});
}

}  // namespace

void COEFRD(Run& run) {
  int L = 0;
  readBlocks(run, L);
  reportCoefficients(run, L);
}

void COEFCOV(Run& run) {
  static const Layout values("(5F15.6)");
  ExamArgs& a = run.args;
  int L = 0;
  if (readBlocks(run, L)) {
    Vec<double> row(a.NCOEF);
    bool complete = true;
    for (int i = 1; i <= a.NCOEF && complete; ++i) {
      // A row cut short by the end of the file keeps what was read of it.
      for (int j = 1; j <= i; ++j) row(j) = a.VCOV(i, j);
      run.io.expect(1, "row " + std::to_string(i) + " of the covariance triangle of the " +
                           std::to_string(a.NCOEF) + " coefficients (" + std::to_string(i) +
                           (i == 1 ? " value, " : " values, ") + perRecord(5) + ")");
      complete = run.io.read(1, values, {std::span<double>(row.data(), static_cast<size_t>(i))},
                      AtEnd::Branch, Fields::Table);
      for (int j = 1; j <= i; ++j) a.VCOV(i, j) = row(j);
    }
    if (complete)  // the upper triangle mirrors the lower one
      for (int i = 1; i <= a.NCOEF; ++i)
        for (int j = i; j <= a.NCOEF; ++j) a.VCOV(i, j) = a.VCOV(j, i);
  }
  reportCoefficients(run, L);
}

void SIMDRV(Run& run, const ProgramSpec& program, int NFINPER) {
  ExamArgs& a = run.args;
  Units& io = run.io;
  static const Layout header("(2I5,1X,A8,1X,I1)");
  static const Layout values4("(4F15.6)");
  static const Layout residualHeader("(16I5)");
  static const Layout values5("(5F15.6)");

  a.NINIT = a.NINIPER - a.NFIRST + 1;
  a.NFINSM = NFINPER - a.NFIRST + 1;
  a.NSIM = a.NFINSM - a.NINIT + 1;
  Vec<double> scratch(a.NOBS);

  a.MPREND = 0;
  std::string previous;  // the series read last, for messages
  for (int i = 1; i <= a.NEND; ++i) {
    const std::string expected = headerOf("endogenous", i, a.NEND, previous);
    io.expect(1, expected);
    io.read(1, header, {a.IY1(i), a.IY2(i), a.ENDNAM(i), a.IDISP(i)});
    checkPeriods(run, a.IY1(i), a.IY2(i), "endogenous series", expected);
    previous = "series " + trimmed(a.ENDNAM(i));
    readSeries(run, a.YOBS, i, a.IY1(i), a.IY2(i), values4, 4, scratch, previous);
    if (a.IDISP(i) == 0) a.MPREND = a.MPREND + 1;
  }
  static const Layout endog("(I5,' ENDOG. HAVE BEEN READ;',I5,' MUST BE DISPLAYED')");
  io.write(CONSOLE, endog, {a.NEND, a.MPREND});
  if (a.MPREND > a.MAXDER) {
    static const Layout warning(
        "(/,' WARNING:',/,9X,'NUMBER OF ENDOGENOUS VARIABLES TO BE DISPLAYED (MPREND)',/,9X,"
        "'IS GREATER THAN MAXDER',/,9X,'COMPUTATION MAY BE INVALID IF ROUTINES LIKE',/,9X,"
        "'COEFOREC OR MULTIPSE ARE CALLED.',/,9X,"
        "'IN SUCH A CASE, DECREASE THE NUMBER OF VAR. TO BE DISPLAYED')");
    io.write(CONSOLE, warning);
  }

  if (a.NEXO > 0) {
    for (int i = 1; i <= a.NEXO; ++i) {
      const std::string expected = headerOf("exogenous", i, a.NEXO, previous);
      io.expect(1, expected);
      io.read(1, header, {a.IX1(i), a.IX2(i), a.EXONAM(i), a.IXDISP(i)});
      checkPeriods(run, a.IX1(i), a.IX2(i), "exogenous series", expected);
      previous = "series " + trimmed(a.EXONAM(i));
      readSeries(run, a.XOBS, i, a.IX1(i), a.IX2(i), values4, 4, scratch, previous);
    }
    static const Layout exog("(I5,' EXOG. HAVE BEEN READ')");
    io.write(CONSOLE, exog, {a.NEXO});
  }

  USRDATA(a);

  for (int t = 1; t <= a.NOBS; ++t)
    for (int i = 1; i <= a.NEND; ++i) {
      a.YSSQ(i, t) = 0;
      a.YSUM(i, t) = 0;
      a.YSTOC(i, t) = a.YOBS(i, t);
      a.YDET(i, t) = a.YOBS(i, t);
    }

  if (a.NSTOC > 0) {
    for (int i = 1; i <= a.NSTOC; ++i) a.USTOC(i) = 0;
    bool all = true;
    for (int i = 1; i <= a.NSTOC && all; ++i) {
      const std::string expected = "the header of residual series " + std::to_string(i) +
                                   " of " + std::to_string(a.NSTOC) +
                                   " (first and last period in columns 1-5 and 6-10), after "
                                   "the values of " + previous;
      io.expect(1, expected);
      all = io.read(1, residualHeader, {a.IU1(i), a.IU2(i)}, AtEnd::Branch);
      if (!all) break;  // the remaining residual series stay zero
      checkPeriods(run, a.IU1(i), a.IU2(i), "residual series", expected);
      previous = "residual series " + std::to_string(i);
      readSeries(run, a.URES, i, a.IU1(i), a.IU2(i), values5, 5, scratch, previous);
    }
    if (all) {
      static const Layout resid("(I5,' RESID. HAVE BEEN READ')");
      io.write(CONSOLE, resid, {a.NSTOC});
    }
  }

  io.expect(1, "");
  // The data file of another program is refused by its shape here, before its
  // coefficients or the records after them are read as this program's.
  if (program.shape != nullptr) program.shape(run);
  program.reader(run);
  io.expect(1, "");
  program.exam(run);
}

}  // namespace kv
