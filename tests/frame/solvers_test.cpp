#include "frame/solvers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "frame/records.hpp"
#include "frame/run.hpp"

namespace {

// What the test evaluators saw: the number of calls and YT(1) at each call.
struct Probe {
  int calls = 0;
  std::vector<double> seen;
  double value = 0;    // the value constantEval returns
  int failFirst = 0;   // constantEval fails on this many first calls
} probe;

void record(const double* YT) {
  ++probe.calls;
  probe.seen.push_back(YT[0]);
}

void countingLinmod3(const double* YT, const double* X, int NEXO, int NOBS, int IT,
                     const double* YLAG, int NEND, const double* USTOC, const double* COEF,
                     double* YOUT, int& IERR, int NSTOC, int NCOEF) {
  record(YT);
  kv::LINMOD<3>(YT, X, NEXO, NOBS, IT, YLAG, NEND, USTOC, COEF, YOUT, IERR, NSTOC, NCOEF);
}

void failingEval(const double* YT, const double*, int, int, int, const double*, int,
                 const double*, const double*, double*, int& IERR, int, int) {
  record(YT);
  IERR = 3;
}

void constantEval(const double* YT, const double*, int, int, int, const double*, int,
                  const double*, const double*, double* YOUT, int& IERR, int, int) {
  record(YT);
  if (probe.calls <= probe.failFirst) {
    IERR = 3;
    return;
  }
  YOUT[0] = probe.value;
}

// Never settles: every evaluation adds 1 to the damped value.
void creepingEval(const double* YT, const double*, int, int, int, const double*, int,
                  const double*, const double*, double* YOUT, int&, int, int) {
  record(YT);
  YOUT[0] = YT[0] + 1.0;
}

// y1 = 0.5 y2 + 1, y2 = 0.5 y1 + 1, each stored at once (solution y1 = y2 = 2).
void pairEval(const double* YT, const double*, int, int, int, const double*, int,
              const double*, const double*, double* YOUT, int&, int, int) {
  record(YT);
  YOUT[0] = 0.5 * YT[1] + 1.0;
  YOUT[1] = 0.5 * YT[0] + 1.0;
}

// Element 1 never settles; element 2 collapses from the first evaluation.
void creepingAndCollapsingEval(const double* YT, const double*, int, int, int, const double*,
                               int, const double*, const double*, double* YOUT, int&, int,
                               int) {
  record(YT);
  YOUT[0] = YT[0] + 1.0;
  YOUT[1] = 1e-12;
}

// The evaluators above, as plain functions.
using EvalFn = void (*)(const double*, const double*, int, int, int, const double*, int,
                        const double*, const double*, double*, int&, int, int);

// Each test has the counters and the console of a new run.
class Solvers : public ::testing::Test {
 protected:
  void SetUp() override { probe = Probe{}; }

  // GAUSSD on NEND endogenous variables, period IT = 2 of a 3-period start matrix.
  int solve(kv::Evaluator eval, int NEND, std::vector<double> start, double* YSOL,
            double TOL = 1e-10) {
    const int NOBS = 3;
    start.resize(static_cast<size_t>(NEND) * NOBS, 0.0);
    std::vector<double> X(4 * NOBS, 1.0), YPREV(NEND), COEF(4, 1.0), USTOC(1, 0.0);
    int IERR = 42;
    kv::GAUSSD(counters, io, eval, start.data(), start.data(), NEND, NOBS, X.data(), 4,
               USTOC.data(), 1, 2, YSOL, YPREV.data(), IERR, COEF.data(), TOL, 4);
    return IERR;
  }

  std::ostringstream console;
  kv::Units io{&console};
  kv::GaussdCounters counters;
};

TEST_F(Solvers, LinmodAddsTermsInOrderAndTouchesNothingElse) {
  const int NEXO = 5, NOBS = 2, IT = 2;
  // Column 2 of X; row 5 is not a regressor.
  const double X[NEXO * NOBS] = {9, 9, 9, 9, 9, 1, 1e16, -1e16, 0.5, 7};
  const double COEF[4] = {1, 1, 1, 4};
  const double USTOC[1] = {0.25};
  double YOUT[2] = {-1, -2};
  int IERR = 5;
  kv::LINMOD<3>(nullptr, X, NEXO, NOBS, IT, nullptr, 2, USTOC, COEF, YOUT, IERR, 1, 3);
  // (1 + 1e16) rounds to 1e16, so the left-to-right sum is 0 + 0.25, not 1.25.
  EXPECT_EQ(YOUT[0], 0.25);
  EXPECT_EQ(YOUT[1], -2.0);
  EXPECT_EQ(IERR, 5);

  kv::LINMOD<4>(nullptr, X, NEXO, NOBS, IT, nullptr, 2, USTOC, COEF, YOUT, IERR, 1, 4);
  EXPECT_EQ(YOUT[0], 2.0 + 0.25);
  EXPECT_EQ(YOUT[1], -2.0);
  EXPECT_EQ(IERR, 5);
}

TEST_F(Solvers, GaussdWithLinmodNeedsAtMostTwoEvaluations) {
  // With X = 1 and COEF = 1 LINMOD gives 3, whatever it is given.
  double YSOL[1];
  EXPECT_EQ(solve(countingLinmod3, 1, {0, 7, 0}, YSOL), 0);
  EXPECT_EQ(YSOL[0], 3.0);
  EXPECT_EQ(probe.calls, 2);
  EXPECT_EQ(counters.IPREV, 2);

  probe = Probe{};
  EXPECT_EQ(solve(countingLinmod3, 1, {0, 3, 0}, YSOL), 0);  // starts on the solution
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(counters.IPREV, 1);
  EXPECT_EQ(counters.NREJ, 0);
  EXPECT_EQ(console.str(), "");
}

// Values on the guards and changes on the tolerance pass; start values are
// (period before, period IT).
TEST_F(Solvers, GaussdAcceptsValuesOnTheBoundaries) {
  struct Case {
    const char* name;
    kv::Evaluator eval;
    double value;  // what constantEval returns
    std::vector<double> start;
    double TOL;
    int evaluations;
    double solution;
  };
  const Case cases[] = {
      // Exactly 0 is not collapsing: the second evaluation converges absolutely.
      {"evaluates to 0", constantEval, 0.0, {0, 1}, 1e-10, 2, 0.0},
      {"0 from 0, zero tolerance", constantEval, 0.0, {0, 0}, 0.0, 1, 0.0},
      {"LINMOD, zero tolerance", countingLinmod3, 0.0, {0, 7}, 0.0, 2, 3.0},
      {"absolute change equal to TOL", constantEval, 1e-3, {0, 0}, 1e-3, 1, 1e-3},
      {"relative change equal to TOL", constantEval, 1.5, {0, 1}, 0.5, 1, 1.5},
      {"exactly 1e10", constantEval, 1e10, {0, 1e10}, 1e-10, 1, 1e10},
      {"exactly -1e10", constantEval, -1e10, {0, -1e10}, 1e-10, 1, -1e10},
      {"exactly 1e-10", constantEval, 1e-10, {0, 1e-10}, 1e-10, 1, 1e-10},
      {"exactly -1e-10", constantEval, -1e-10, {0, -1e-10}, 1e-10, 1, -1e-10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    probe = Probe{};
    probe.value = c.value;
    double YSOL[1] = {123};
    EXPECT_EQ(solve(c.eval, 1, c.start, YSOL, c.TOL), 0);
    EXPECT_EQ(YSOL[0], c.solution);
    EXPECT_EQ(probe.calls, c.evaluations);
    EXPECT_EQ(counters.IPREV, c.evaluations);
  }
  EXPECT_EQ(counters.NREJ, 0);
  EXPECT_EQ(console.str(), "");
}

// The evaluator fails on its first call only; the second attempt, damped with
// w = 1 - 0.1f, then converges. The damped values the evaluator sees were
// worked out apart from this code as (1 - w) * YPREV + w * YSOL; written as
// YPREV + w * (YSOL - YPREV) the third would end ...1162 instead.
TEST_F(Solvers, GaussdAfterARestartDampsAndCountsTheWholeCall) {
  probe.failFirst = 1;
  probe.value = 0.1;
  double YSOL[1];
  EXPECT_EQ(solve(constantEval, 1, {0, 1.1}, YSOL, 1e-3), 0);
  const std::vector<double> seen = {1.1, 1.1, 0.20000000149011612, 0.11000000029802323,
                                    0.10100000004470348, 0.10010000000596046};
  EXPECT_EQ(probe.seen, seen);
  EXPECT_EQ(YSOL[0], 0.1);
  EXPECT_EQ(counters.IPREV, 6);  // 1 of the failed attempt + 5
  EXPECT_EQ(counters.NREJ, 0);
  EXPECT_EQ(console.str(), "");
}

TEST_F(Solvers, GaussdSolvesASimultaneousPair) {
  double YSOL[2];
  EXPECT_EQ(solve(pairEval, 2, {0, 0, 10, -4, 0, 0}, YSOL, 1e-12), 0);
  EXPECT_NEAR(YSOL[0], 2.0, 1e-10);
  EXPECT_NEAR(YSOL[1], 2.0, 1e-10);
  EXPECT_EQ(counters.IPREV, probe.calls);
}

TEST_F(Solvers, GaussdFailsAfterTenAttempts) {
  struct Case {
    const char* name;
    kv::Evaluator eval;
    double value;
    int evaluations;  // over the ten attempts
    int total;        // the call's iteration total
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"evaluator error", failingEval, 0, 10, 10},
      {"collapsing value", constantEval, 1e-12, 10, 10},
      {"exploding value", constantEval, 2e10, 10, 10},
      {"negative collapsing value", constantEval, -1e-12, 10, 10},
      {"negative exploding value", constantEval, -2e10, 10, 10},
      {"value not a number", constantEval, nan, 10, 10},
      {"infinite value", constantEval, std::numeric_limits<double>::infinity(), 10, 10},
      // Each attempt runs to its limit; the iteration over the limit counts:
      // 200 + 400 + ... + 2000.
      {"slow iteration", creepingEval, 0, 10990, 11000},
  };
  int previous = 0;
  int failures = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    probe = Probe{};
    probe.value = c.value;
    console.str("");
    double YSOL[1] = {123};
    EXPECT_EQ(solve(c.eval, 1, {0, 1, 0}, YSOL), 1);
    EXPECT_EQ(YSOL[0], 1.0);  // the start value
    EXPECT_EQ(probe.calls, c.evaluations);
    ++failures;
    char line[100];
    std::snprintf(line, sizeof line,
                  " GAUSSD: NO-CONVERG. PREVIOUS REQUIRED%5d ITER. TOTAL REJEC.=%5d\n", previous,
                  failures);
    EXPECT_EQ(console.str(), line);
    EXPECT_EQ(counters.IPREV, c.total);
    EXPECT_EQ(counters.NREJ, failures);
    previous = c.total;
  }
}

TEST_F(Solvers, GaussdDampingScheduleUsesSinglePrecisionDecrement) {
  double YSOL[1];
  solve(creepingEval, 1, {0, 1, 0}, YSOL);
  // Within an attempt the first evaluation sees the start value 1 and the
  // second (1 - w) * 1 + w * 2, so the damping weight of each attempt shows.
  const double expected[10] = {1.0,
                               0.899999998509883880615234375,
                               0.79999999701976776123046875,
                               0.699999995529651641845703125,
                               0.5999999940395355224609375,
                               0.499999992549419403076171875,
                               0.39999999105930328369140625,
                               0.299999989569187164306640625,
                               0.1999999880790710449218750,
                               0.099999986588954925537109375};
  size_t first = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_LT(first + 1, probe.seen.size());
    EXPECT_EQ(probe.seen[first], 1.0);
    EXPECT_NEAR(probe.seen[first + 1] - 1.0, expected[attempt], 1e-15);
    first += 199 + 200 * attempt;
  }
  EXPECT_EQ(first, probe.seen.size());
}

TEST_F(Solvers, GaussdStopsTestingAtTheFirstUnconvergedElement) {
  // Element 2 would force a restart, but element 1 never converges, so element
  // 2 is never looked at: every attempt runs to its iteration limit.
  double YSOL[2];
  EXPECT_EQ(solve(creepingAndCollapsingEval, 2, {0, 0, 1, 1, 0, 0}, YSOL), 1);
  EXPECT_EQ(probe.calls, 10990);
  EXPECT_EQ(counters.IPREV, 11000);
}

TEST_F(Solvers, GaussdStartsAZeroElementFromThePeriodBefore) {
  // Column IT = 2 holds (0, 1), column 1 holds (5, 8): element 1 starts at 5,
  // on every attempt.
  double YSOL[2];
  EXPECT_EQ(solve(failingEval, 2, {5, 8, 0, 1, 0, 0}, YSOL), 1);
  ASSERT_EQ(probe.calls, 10);
  for (double seen : probe.seen) EXPECT_EQ(seen, 5.0);
  EXPECT_EQ(YSOL[0], 5.0);
  EXPECT_EQ(YSOL[1], 1.0);
}

TEST_F(Solvers, GaussdInFirstPeriodKeepsAZeroStart) {
  // IT = 1 has no period before: the value in front of the array is never read.
  double buffer[3] = {99, 0, 0};
  const double* YSTART = buffer + 1;
  double X[4] = {1, 1, 1, 1}, COEF[4] = {1, 1, 1, 1}, USTOC[1] = {0}, YSOL[1], YPREV[1];
  int IERR = 0;
  kv::GAUSSD(counters, io, failingEval, YSTART, YSTART, 1, 2, X, 4, USTOC, 1, 1, YSOL, YPREV,
             IERR, COEF, 1e-10, 4);
  EXPECT_EQ(IERR, 1);
  for (double seen : probe.seen) EXPECT_EQ(seen, 0.0);
  EXPECT_EQ(YSOL[0], 0.0);
}

TEST_F(Solvers, GaussdCountersPersistAcrossCalls) {
  double YSOL[1];
  EXPECT_EQ(solve(failingEval, 1, {0, 1, 0}, YSOL), 1);
  EXPECT_EQ(solve(countingLinmod3, 1, {0, 7, 0}, YSOL), 0);
  EXPECT_EQ(counters.NREJ, 1);
  EXPECT_EQ(counters.IPREV, 2);
  console.str("");
  EXPECT_EQ(solve(failingEval, 1, {0, 1, 0}, YSOL), 1);
  EXPECT_EQ(console.str(), " GAUSSD: NO-CONVERG. PREVIOUS REQUIRED    2 ITER. TOTAL REJEC.=    2\n");
}

// Bound to a run as a one-period solver, GAUSSD keeps that run's counters and
// writes to its console; another run starts from zero.
TEST_F(Solvers, GaussdSolverKeepsTheRunsCounters) {
  std::ostringstream first, second;
  kv::Run a("KORVELAN-TEST", &first), b("KORVELAN-TEST", &second);
  kv::GaussdSolver onA{a}, onB{b};
  const double start[3] = {0, 1, 0}, X[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const double COEF[4] = {1, 1, 1, 1}, USTOC[1] = {0};
  double YSOL[1], YPREV[1];
  int IERR = 0;
  kv::Solver solveA = onA;
  for (int call = 1; call <= 2; ++call) {
    solveA(failingEval, start, start, 1, 3, X, 4, USTOC, 1, 2, YSOL, YPREV, IERR, COEF, 1e-10, 4);
    EXPECT_EQ(IERR, 1);
  }
  kv::Solver solveB = onB;
  solveB(countingLinmod3, start, start, 1, 3, X, 4, USTOC, 1, 2, YSOL, YPREV, IERR, COEF, 1e-10,
         4);
  EXPECT_EQ(IERR, 0);
  EXPECT_EQ(a.gaussd.NREJ, 2);
  EXPECT_EQ(a.gaussd.IPREV, 10);
  EXPECT_EQ(b.gaussd.NREJ, 0);
  EXPECT_EQ(b.gaussd.IPREV, 2);
  EXPECT_EQ(first.str(),
            " GAUSSD: NO-CONVERG. PREVIOUS REQUIRED    0 ITER. TOTAL REJEC.=    1\n"
            " GAUSSD: NO-CONVERG. PREVIOUS REQUIRED   10 ITER. TOTAL REJEC.=    2\n");
  EXPECT_EQ(second.str(), "");
  EXPECT_EQ(counters.NREJ, 0);
}

TEST_F(Solvers, VsgausEvaluatesOnceAndSetsTheFlagByProgram) {
  using F = kv::VsgausFlag;
  struct Case {
    const char* rule;
    kv::Solver solve;  // each program binds its rule as a one-period solver
    EvalFn eval;
    int ierrIn, ierrOut;
  };
  const Case cases[] = {
      {"as the evaluator leaves it", kv::VSGAUS<F::AsEvaluatorLeaves>, countingLinmod3, 1, 1},
      {"as the evaluator leaves it", kv::VSGAUS<F::AsEvaluatorLeaves>, failingEval, 0, 3},
      {"zero after", kv::VSGAUS<F::ZeroAfter>, countingLinmod3, 1, 0},
      {"zero after", kv::VSGAUS<F::ZeroAfter>, failingEval, 0, 0},
      {"zero before", kv::VSGAUS<F::ZeroBefore>, countingLinmod3, 1, 0},
      {"zero before", kv::VSGAUS<F::ZeroBefore>, failingEval, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    probe = Probe{};
    const double X[6] = {0, 0, 0, 1, 2, 3}, COEF[3] = {1, 10, 100}, USTOC[1] = {0.5};
    double YSOL[2] = {-6, -7};
    int IERR = c.ierrIn;
    c.solve(c.eval, nullptr, nullptr, 2, 2, X, 3, USTOC, 1, 2, YSOL, nullptr, IERR, COEF, 1e-10, 3);
    EXPECT_EQ(IERR, c.ierrOut);
    ASSERT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.seen[0], -6.0);  // YSOL enters as the caller left it
    if (c.eval == countingLinmod3) {
      EXPECT_EQ(YSOL[0], 321.5);
    }
    EXPECT_EQ(YSOL[1], -7.0);
  }
  EXPECT_EQ(console.str(), "");
}

}  // namespace
