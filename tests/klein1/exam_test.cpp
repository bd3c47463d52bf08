// End-to-end tests of KORVELAN-KLEIN1's exam routine: the pass on the data as
// read, and the refusal of every data file the exams cannot use, each with
// its message and an error status. (The sample class and its keys:
// e2e_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/support.hpp"

namespace {

using kvtest::Records;
namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(kvtest::rtrim(l));
  return v;
}

// Record indices of the parts of a Klein data file that follow the series.
struct Parts {
  size_t residual[3];  // header of each residual series
  size_t block[3];     // count record of each coefficient block
  size_t options;      // first option record
};
Parts parts(const Records& dat) {
  const auto series = kvtest::readSeries(dat);
  const auto& last = series.back();
  size_t r = kvtest::seriesEnd(last);
  Parts p{};
  for (size_t& h : p.residual) {
    h = r;
    r += 1 + 5;  // 21 values, five a record
  }
  for (size_t& b : p.block) {
    b = r;
    r += 1 + 2;  // 8 values
  }
  p.options = r;
  return p;
}

// Removes a series (header and values) and lowers its count in the control record.
void dropSeries(Records& dat, const std::string& name, int controlIndex) {
  const kvtest::Series s = kvtest::seriesNamed(dat, name);
  dat.erase(dat.begin() + static_cast<long>(s.header), dat.begin() + static_cast<long>(kvtest::seriesEnd(s)));
  kvtest::setControl(dat, controlIndex, kvtest::controlValues(dat)[controlIndex] - 1);
}

// Writes a series anew with the periods first..first + values - 1.
void rewriteSeries(Records& dat, const std::string& name, int first, const std::vector<kvtest::Real>& v) {
  const kvtest::Series s = kvtest::seriesNamed(dat, name);
  Records rewritten;
  char rec[64];
  std::snprintf(rec, sizeof rec, "%5d%5d %-8s %1d", first, first + static_cast<int>(v.size()) - 1,
                name.c_str(), 0);
  rewritten.push_back(rec);
  std::string values;
  for (const kvtest::Real x : v) {
    std::snprintf(rec, sizeof rec, "%15.6f", static_cast<double>(x));
    values += rec;
    if (values.size() == 60) {
      rewritten.push_back(values);
      values.clear();
    }
  }
  if (!values.empty()) rewritten.push_back(values);
  dat.erase(dat.begin() + static_cast<long>(s.header), dat.begin() + static_cast<long>(kvtest::seriesEnd(s)));
  dat.insert(dat.begin() + static_cast<long>(s.header), rewritten.begin(), rewritten.end());
}

// Rewrites a series so that it starts at `first`, dropping its earlier values.
void startSeriesAt(Records& dat, const std::string& name, int first) {
  const kvtest::Series s = kvtest::seriesNamed(dat, name);
  rewriteSeries(dat, name, first,
                std::vector<kvtest::Real>(s.values.begin() + (first - s.first), s.values.end()));
}

// Every series observed through `last`: its values repeated from the start.
void observeEverySeriesThrough(Records& dat, int last) {
  for (const kvtest::Series& s : kvtest::readSeries(dat)) {
    std::vector<kvtest::Real> v = s.values;
    for (size_t i = 0; s.first + static_cast<int>(v.size()) <= last; ++i) v.push_back(s.values[i % s.values.size()]);
    rewriteSeries(dat, s.name, s.first, v);
  }
}

class KleinExam : public kvtest::ProgramTest {
 protected:
  kvtest::RunResult run(const std::string& name, const Records& dat, const Records* names) {
    dir = names ? runFolder(name, dat, *names) : runFolder(name, dat, false);
    return runProgram(dir, 120);
  }
  Records tex() { return kvtest::readRecords(dir / "EXAMOUT.TEX"); }
  // The key of a run that ended on an error, under its partial name.
  Records partialTex() { return kvtest::readRecords(kvtest::partialKey(dir)); }
  fs::path dir;
};

// The two ways to a run without students.
struct NoStudents {
  const char* what;
  int NSTUD;
  bool names;  // an empty class list
};
const NoStudents kNoStudents[] = {{"no students asked for", 0, false},
                                  {"an empty class list", 30, true}};

TEST_F(KleinExam, WorksOnceOnTheDataAsReadWithoutStudents) {
  for (const NoStudents& c : kNoStudents) {
    SCOPED_TRACE(c.what);
    Records dat = sampleData();
    kvtest::setControl(dat, 0, c.NSTUD);
    // The sample within the observed years. An empty class list passes the
    // sample-length check of a run with students first: 61 periods, observed.
    if (c.names) observeEverySeriesThrough(dat, 1983);
    else kvtest::setControl(dat, 9, 1941);
    const Records empty;
    const kvtest::RunResult r = run(c.what, dat, c.names ? &empty : nullptr);
    ASSERT_EQ(r.status, 0) << r.console;
    const auto con = lines(r.console);
    EXPECT_EQ(std::count(con.begin(), con.end(), " STUDENT N.  1;  NPROVE=     0"), 1);
    const Records t = tex();
    // The set-up's own page break and the one between the block's two pages.
    EXPECT_EQ(std::count(t.begin(), t.end(), "\\newpage"), 2);
    EXPECT_TRUE(kvtest::endsWithClosing(t));
  }
}

TEST_F(KleinExam, RefusesDataItCannotUse) {
  struct Case {
    const char* what;
    std::function<void(Records& dat, Records& names)> change;
    std::vector<std::string> console;  // the last console lines
    bool closing;                      // EXAMOUT.TEX ends with its closing lines
  };
  const std::string dim = " KORVELAN-KLEIN1: INSUFFICIENT DIMENSIONS";
  const std::string err = "*ERR* KORVELAN-KLEIN1.DAT: ";
  // A file of another shape is refused before its option records are read,
  // with a line saying what shape the program needs.
  const std::string anotherProgram =
      "*ERR* is it the data file of another program? This program needs 8 endogenous series (7 "
      "without the nonlinear exercises), 3 residual series, 7 exogenous series and 24 "
      "coefficients in three blocks of 8, followed by the four option records";
  const std::vector<Case> cases = {
      {"an AR(1) coefficient of 1",
       [](Records& d, Records&) { d[parts(d).options + 3] = "1.0"; },
       {"RHOSIMUL=       1.0000000000000000; MUST BE < 1",
        "*ERR* KORVELAN-KLEIN1.DAT, record 140: RHOSIMUL = 1, must lie strictly between -1 and 1"},
       false},
      {"a missing option record", [](Records& d, Records&) { d.pop_back(); },
       {"*ERR* END OF FILE READING KORVELAN-KLEIN1.DAT, record 140; expected here: option "
        "record 4 of 4, RHOSIMUL (the disturbances' autocorrelation, between -1 and 1)"},
       false},
      // A blank option record is not skipped: each option would be taken from
      // the record after its own, and the error would name a later record.
      {"a blank option record",
       [](Records& d, Records&) { d[parts(d).options + 1] = ""; },
       {"*ERR* KORVELAN-KLEIN1.DAT, record 138: a blank record where option record 2 of 4, "
        "IESTRND (the estimates made round: 1 OLS, 2 2SLS, 3 3SLS) belongs; the four option "
        "records after the coefficient blocks hold one value each"},
       false},
      {"a sample of 51 periods",
       [](Records& d, Records&) { kvtest::setControl(d, 9, 1971); },
       {"NINIT=  2; NFINSM= 52; Sample period too short.",
        "Remember that the first 30 or more observations are suppressed.",
        err + "the sample 1921..1971 gives NFINSM - NINIT = 50, at least 51 with students"},
       false},
      // The key prints the series' names.
      {"a series named in Greek letters",
       [](Records& d, Records&) {
         for (std::string& r : d)
           if (r == " 1920 1941 C        0") r = " 1920 1941 \u0394C       0";
       },
       {err +
        "endogenous series 1 is named \"\u0394C\", with characters the solutions document cannot "
        "print: U+0394 \u0394; name it in Latin letters"},
       true},
      {"301 names", [](Records&, Records& n) { n = kvtest::makeClassList(301); },
       {dim, "*ERR* NAMES.TXT: names = 301, at most 300"}, true},
      {"six exogenous series", [](Records& d, Records&) { dropSeries(d, "Sc", 4); },
       {dim, err + "exogenous series (NEXO) = 6, at least 7", anotherProgram}, true},
      {"seven endogenous series with the nonlinear exercises",
       [](Records& d, Records&) { dropSeries(d, "LOGC", 2); },
       {dim, err + "endogenous series (NEND) with the nonlinear exercises = 7, at least 8"},
       true},
      {"two residual series",
       [](Records& d, Records&) {
         const Parts p = parts(d);
         d.erase(d.begin() + static_cast<long>(p.residual[2]),
                 d.begin() + static_cast<long>(p.block[0]));
         kvtest::setControl(d, 3, 2);
       },
       {dim, err + "residual series (NSTOC) = 2, at least 3", anotherProgram}, true},
      {"blocks of 7, 9 and 8 coefficients",
       [](Records& d, Records&) {
         const Parts p = parts(d);
         d[p.block[0]] = "    7";
         d[p.block[1]] = "    9";
         // Block 2's values record holds its ninth value, which block 1 no longer takes.
         d[p.block[1] + 2] += "       0.000000";
       },
       {dim, err + "coefficients in block 1 = 7, at least 8"}, true},
      {"a sample from the first period",
       [](Records& d, Records&) { kvtest::setControl(d, 8, 1920); },
       {err + "the sample starts at 1920, the first period of the data; the model takes its "
              "lags from the period before the sample, so the data must begin before it"},
       true},
      {"no room for the forecasts",
       [](Records& d, Records&) { kvtest::setControl(d, 7, 1982); },
       {err + "the data end at 1982 and the sample at 1981; the forecasts need the two periods "
              "after the sample, so the data must end at 1983 or later"},
       true},
      {"residuals from the first period",
       [](Records& d, Records&) { d[parts(d).residual[0]] = " 1920 1940"; },
       {err + "residual series 1 starts at 1920, the first period of the data; the equation of "
              "each disturbance is found with the lags of the period before it, so it must "
              "start after 1920"},
       true},
      {"a residual that makes the probe disturbance 0",
       [](Records& d, Records&) {
         std::string& rec = d[parts(d).residual[0] + 1];
         rec.replace(0, 15, "      -0.500000");
       },
       {" EQUATION WITH DISTURBANCE U(  1) DOES NOT APPEAR IN THE MODEL;",
        " EXECUTION TERMINATES",
        "*ERR* KORVELAN-KLEIN1.DAT: residual series 1 of 3 enters no equation of this exam's "
        "model (perturbed at period 1921)"},
       true},
      {"a value too wide for the printed table",
       [](Records& d, Records&) { kvtest::setSeriesValue(d, "K", 10, "2345678.500000"); },
       {err + "series K, period 1930: the value 2.34568e+06 does not fit the printed table (F13.6)"},
       true},
      {"a consumption of 0",
       [](Records& d, Records&) { kvtest::setSeriesValue(d, "C", 3, "0.000000"); },
       {err + "series C, period 1923: the value 0 is not positive; the exams take the "
              "logarithm of consumption"},
       true},
      {"a negative tax with the nonlinear exercises",
       [](Records& d, Records&) { kvtest::setSeriesValue(d, "T", 21, "-1.000000"); },
       {err + "series T, period 1941: the value -1 is not positive; the nonlinear consumption "
              "exercises take its logarithm"},
       true},
      {"an exogenous series observed from the sample's second period",
       [](Records& d, Records&) { startSeriesAt(d, "G", 1922); },
       {err + "exogenous series 5 G covers periods 1922..1941; to extend it over the data "
              "period it must cover at least two periods and start no later than the "
              "sample, 1921"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Records dat = sampleData();
    Records names = sampleNames();
    c.change(dat, names);
    const kvtest::RunResult r = run(std::string("case") + std::to_string(&c - &cases[0]), dat, &names);
    EXPECT_NE(r.status, 0) << r.console;
    EXPECT_EQ(r.console.find("STUDENT N."), std::string::npos);
    const auto con = lines(r.console);
    if (c.console.empty()) {
      ASSERT_FALSE(con.empty());
      EXPECT_EQ(con.back().rfind("*ERR* ", 0), 0u) << con.back();
    } else {
      ASSERT_GE(con.size(), c.console.size());
      EXPECT_EQ(std::vector<std::string>(con.end() - static_cast<long>(c.console.size()), con.end()),
                c.console);
    }
    EXPECT_FALSE(fs::exists(dir / "EXAMOUT.TEX"));
    if (c.closing) {
      EXPECT_TRUE(kvtest::endsWithClosing(partialTex()));
    } else if (fs::exists(kvtest::partialKey(dir))) {
      EXPECT_FALSE(kvtest::endsWithClosing(partialTex()));
    }
  }
}

// Without students the exam is written on the data as read: a sample that
// runs past the observed years (the sample file's runs to 1981, its data to
// 1941) would print extended rows on which the identities do not hold. The
// run refuses, naming both, and writes no exam.
TEST_F(KleinExam, RefusesASampleBeyondTheObservedYearsWithoutStudents) {
  const std::string refusal =
      "*ERR* KORVELAN-KLEIN1.DAT: the data as read are observed 1920..1941 but the sample runs "
      "1921..1981 (its lags from 1920); without students the exam is written on the observed "
      "data, so the sample must lie within those years";
  for (const NoStudents& c : kNoStudents) {
    SCOPED_TRACE(c.what);
    Records dat = sampleData();
    kvtest::setControl(dat, 0, c.NSTUD);
    const Records empty;
    const kvtest::RunResult r = run(std::string("beyond") + (c.names ? "1" : "0"), dat, c.names ? &empty : nullptr);
    EXPECT_NE(r.status, 0);
    const auto con = lines(r.console);
    ASSERT_FALSE(con.empty());
    EXPECT_EQ(con.back(), refusal);
    EXPECT_TRUE(kvtest::examFiles(dir).empty());
    // A failed run leaves its key under the partial name only.
    EXPECT_FALSE(std::filesystem::exists(dir / "EXAMOUT.TEX"));
    EXPECT_TRUE(kvtest::endsWithClosing(partialTex()));
  }
  // One period past: the series G observed to 1940 only.
  Records dat = sampleData();
  kvtest::setControl(dat, 0, 0);
  kvtest::setControl(dat, 9, 1941);
  const kvtest::Series g = kvtest::seriesNamed(dat, "G");
  rewriteSeries(dat, "G", 1920, std::vector<kvtest::Real>(g.values.begin(), g.values.end() - 1));
  const kvtest::RunResult r = run("short G", dat, nullptr);
  EXPECT_NE(r.status, 0);
  const auto con = lines(r.console);
  ASSERT_FALSE(con.empty());
  EXPECT_EQ(con.back().rfind("*ERR* KORVELAN-KLEIN1.DAT: the data as read are observed 1920..1940 "
                             "but the sample runs 1921..1941", 0),
            0u)
      << con.back();
}

// On the data as read an estimator that fails gives no exam: the run says
// which and ends with an error. A trend A equal to the constant makes the
// wage equation's regressors dependent.
TEST_F(KleinExam, DataAsReadWhoseEstimatesFailGiveNoExam) {
  Records dat = sampleData();
  kvtest::setControl(dat, 0, 0);
  kvtest::setControl(dat, 9, 1941);
  for (size_t i = 0; i < 22; ++i) kvtest::setSeriesValue(dat, "A", i, "1.000000");
  const kvtest::RunResult r = run("singular", dat, nullptr);
  EXPECT_NE(r.status, 0);
  const auto con = lines(r.console);
  EXPECT_NE(std::find(con.begin(), con.end(), " MATRIX IS SINGULAR"), con.end());
  ASSERT_GE(con.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(con.end() - 2, con.end()),
            (std::vector<std::string>{
                "*ERR* KORVELAN-KLEIN1.DAT: THE DATA AS READ: THE OLS EXERCISE: ITS ESTIMATES FAILED",
                "*ERR* KORVELAN-KLEIN1.DAT: THE DATA AS READ GIVE NO EXAM (SEE THE LINES ABOVE)"}));
  EXPECT_TRUE(kvtest::examFiles(dir).empty());
  EXPECT_TRUE(kvtest::endsWithClosing(partialTex()));
  // The key's note gives the first reason the console gave.
  EXPECT_EQ(kvtest::stopNoteText(partialTex()),
            "*** THE RUN STOPPED ON AN ERROR BEFORE THE FIRST STUDENT: KORVELAN-KLEIN1.DAT: THE "
            "DATA AS READ: THE OLS EXERCISE: ITS ESTIMATES FAILED");
}

// Data that can never give an exam end on the attempt limit, at once:
// government spending a thousand times the sample's puts every generated
// period beyond the plausible range.
TEST_F(KleinExam, DataThatNeverGiveAnExamEndOnTheAttemptLimit) {
  Records dat = sampleData();
  kvtest::scaleSeries(dat, "G", 1000);
  const Records names = sampleNames();
  const kvtest::RunResult r = run("hopeless", dat, &names);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.console.find("STUDENT N."), std::string::npos);
  const auto con = lines(r.console);
  ASSERT_GE(con.size(), 2u);
  EXPECT_EQ(con[con.size() - 2],
            "*ERR* KORVELAN-KLEIN1.DAT: STUDENT 001: NO ACCEPTABLE DATA SET AFTER 5000 ATTEMPTS "
            "(THE ATTEMPT LIMIT OF KORVELAN-KLEIN1)");
  EXPECT_TRUE(kvtest::endsWithClosing(partialTex()));
}

TEST_F(KleinExam, TakesANegativeTaxWhenTheNonlinearExercisesAreOff) {
  Records dat = sampleData();
  kvtest::setSeriesValue(dat, "T", 21, "-1.000000");
  dat[parts(dat).options] = "1";
  const Records names = sampleNames(2);
  const kvtest::RunResult r = run("off", dat, &names);
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(kvtest::examFiles(dir).size(), 2u);
}

}  // namespace
