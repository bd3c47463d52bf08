// KORVELAN-ARMA: the exam routine. Set-up, then for every student a batch of
// shocks and two series built on it (student.cpp); a student is redone from
// the loop head when no batch passes its test.
#include <string>

#include "frame/driver.hpp"
#include "frame/examfiles.hpp"
#include "frame/kernels.hpp"
#include "frame/names.hpp"
#include "frame/random.hpp"
#include "programs/arma/arma.hpp"
#include "programs/arma/generators.hpp"

namespace kv {

namespace arma {

namespace {

constexpr int SEED = 79062010;
// Dimension limits: the data file may carry at most 12 coefficients, two
// places of the coefficient arrays being the search's own.
constexpr int MAXEXO = 4, MAXNOBS = 25561, MAXNCOEF = 14, MAXNEND = 1, MAXNSTOC = 1;
// The longest coefficient block: the data file's coefficients at most.
constexpr int MAXBLK = 12;
// A student's sample starts up to 19 periods late, and the test of a batch
// looks 36 lags back: the sample holds at least 37 periods more than the
// largest shift.
constexpr int MINSAMPLE = 37;
constexpr int MAXSHIFT = 19;
// Redos of one student ("NO GOOD RANDOM NUMBERS") before the run gives up.
// About one batch cycle in twenty finds a batch that passes its test, so a
// student is redone some twenty times on average; a thousand redos in a row
// have a chance below 1e-20 on any sample.
constexpr int MAXATTEMPTS = 1000;

// The random stream and the console for the work of a student.
class Events final : public StudentEvents {
 public:
  explicit Events(Exam& ex) : ex_(ex) {}
  void normals(int& ISEED, std::span<double> Z, int n) override {
    NORRND(ex_.run.norrnd, ISEED, Z, n);
  }
  void noGoodRandomNumbers() override {
    ex_.io.writeList(CONSOLE, {"NO GOOD RANDOM NUMBERS"});
  }
  void estimatorRecord(const char* text) override {
    static const Layout record("(A)");
    ex_.io.write(CONSOLE, record, {text});
  }
  void modelRecord(const char* MODNAM, const char* text) override {
    std::string name = MODNAM;
    name.resize(14, ' ');
    ex_.io.writeList(CONSOLE, {name, text});
  }

 private:
  Exam& ex_;
};

Attempt attempt(Exam& ex) {
  ExamArgs& a = ex.a;
  StudentWork& w = ex.w;
  if (ex.budgetStudent != ex.sk.ISTUD) {
    ex.budgetStudent = ex.sk.ISTUD;
    w.studentAttempts = 0;
  }
  w.ISTUD = ex.sk.ISTUD;
  w.NINIT = a.NINIT;
  w.NFINSM = a.NFINSM;
  Events events(ex);
  const StudentEnd end = buildStudent(w, a.ISEED, events);
  a.NINIT = w.NINIT;
  ex.sk.ISHIFT = w.search.ISHIFT;
  ex.sk.NPROVC = w.NPROVC;
  ex.sk.NPROVE = w.NPROVE;
  switch (end) {
    case StudentEnd::Accepted:
      output(ex);
      return Attempt::Accepted;
    case StudentEnd::Redo:
      return Attempt::Redo;
    case StudentEnd::GaveUp:
      break;
  }
  const int n = a.NFINSM - ex.sk.NINIT0 + 1;
  ex.io.writeList(CONSOLE, {"*ERR* " + a.dataFile + ": STUDENT " + NUM3(ex.sk.ISTUD) +
                                ": NO TWO ACCEPTABLE SERIES IN " + std::to_string(MAXSTUDATT) +
                                " SERIES ATTEMPTS (THE ATTEMPT LIMIT OF " + ex.run.program + ")"});
  ex.io.writeList(CONSOLE, {"*ERR* THE SAMPLE OF " + std::to_string(n) +
                                " PERIODS IDENTIFIES THE MODELS TOO RARELY; USE A LONGER ONE"});
  writeClosingLines(ex.io);
  ex.io.stop(1);
}

}  // namespace

}  // namespace arma

void EXAMARMA(Run& run) {
  using namespace arma;
  Exam ex(run);
  ExamArgs& a = ex.a;
  USRINIT();
  openSolutions(ex.io);
  readClassList(run);
  a.IDYN = 1;
  const std::string& dat = a.dataFile;
  checkDimensions(ex.io, "KORVELAN-ARMA: INSUFFICIENT DIMENSIONS",
                  {{dat, "exogenous series (NEXO)", a.NEXO, Limit::AtMost, MAXEXO},
                   {dat, "observations (NOBS)", a.NOBS, Limit::AtMost, MAXNOBS},
                   {dat, "coefficients (NCOEF)", a.NCOEF, Limit::AtMost, MAXNCOEF},
                   {dat, "endogenous series (NEND)", a.NEND, Limit::AtMost, MAXNEND},
                   {dat, "coefficients + 2 (NCOEF + 2)", a.NCOEF + 2, Limit::AtMost, MAXNCOEF},
                   {dat, "residual series (NSTOC)", a.NSTOC, Limit::AtMost, MAXNSTOC},
                   {"NAMES.TXT", "names", a.NSTUD, Limit::AtMost, MAXSTUD},
                   // The series are built in row 1 of the endogenous and residual
                   // arrays, and the model evaluator reads coefficient 1.
                   {dat, "endogenous series (NEND)", a.NEND, Limit::AtLeast, 1},
                   {dat, "residual series (NSTOC)", a.NSTOC, Limit::AtLeast, 1},
                   {dat, "coefficients (NCOEF)", a.NCOEF, Limit::AtLeast, 1}});
  // The sample must outlast the largest shift of a student's start.
  const int students = a.NSTUD < 1 ? 1 : a.NSTUD;
  const int maxShift = students < MAXSHIFT ? students : MAXSHIFT;
  checkDimensions(ex.io, "KORVELAN-ARMA: INSUFFICIENT DIMENSIONS",
                  {{dat, "sample periods (NFINPER - NINIPER + 1)", a.NSIM, Limit::AtLeast,
                    MINSAMPLE + maxShift}});
  checkExtendable(run);
  // The exam's rows print the period numbers in I5.
  checkPeriodLabels(run, 5);

  bookkeeping(run, ex.sk);
  VCOPY(a.COEF.data(), a.NCOEF, a.COEF2.data());
  disturbanceProbe(run, ex.sk, ARMAMOD);
  sizeCheck(run, ex.sk, MAXBLK);
  a.ISEED = SEED;
  // Without students the run writes one exam; a work count below 1 is taken
  // as 1 and leaves the class as it is.
  if (a.NSTUD < 1) a.NSTUD = 1;
  if (a.NREPBL < 1) a.NREPBL = 1;
  ex.sk.NINIT0 = a.NINIT;
  ex.sk.NFINSM0 = a.NFINSM;

  // Work storage: the batch, the printed series, and the rows of the attempts.
  ex.U.resize(a.NOBS + 1);
  ex.YSER[0].resize(a.NOBS);
  ex.YSER[1].resize(a.NOBS);
  StudentWork& w = ex.w;
  w.U = ex.U.data();
  w.Uroom = ex.U.size();
  w.allocateLanes(a.NOBS);
  w.YSER[0] = ex.YSER[0].data();
  w.YSER[1] = ex.YSER[1].data();
  w.NINIT0 = a.NINIT;

  ex.sk.ISTUD = 0;
  const StudentLoopSettings settings{
      RedoEntry::Restart, ExtendWhen::FirstStudent, MAXATTEMPTS,
      "NO BATCH OF SHOCKS PASSED ITS TEST IN ALL THOSE REDOS; TRY A LONGER SAMPLE"};
  studentLoop(run, ex.sk, settings, [&] { return attempt(ex); });
}

}  // namespace kv
