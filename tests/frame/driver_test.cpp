// The program entry and the data-file driver, run end to end on small data
// files with a test exam routine that keeps what it was handed.
#include <cstdio>
#include <optional>

#include "frame/driver.hpp"
#include "test_support.hpp"

namespace {

using kvtest::InScratchFolder;

std::optional<kv::ExamArgs> handed;  // what the last run handed to the exam routine

void keepArgs(kv::Run& run) {
  handed = run.args;
  run.io.stop(0);
}

// Fixed-column records, made here with printf so the test does not lean on the
// formatter it checks.
std::string control(int NSTUD, int NEND, int NSTOC, int NEXO, int NCOEF, int NFIRST, int NLAST,
                    int NINIPER, int NFINPER) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "TITLE ONE\nTITLE TWO\n7\n%d 1 %d %d %d %d %d %d %d %d 0\n",
                NSTUD, NEND, NSTOC, NEXO, NCOEF, NFIRST, NLAST, NINIPER, NFINPER);
  return buf;
}
std::string header(int p1, int p2, const char* name, int flag) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%5d%5d %-8s %1d\n", p1, p2, name, flag);
  return buf;
}
std::string ints(std::initializer_list<int> v) {
  std::string s;
  char buf[16];
  for (int x : v) s += (std::snprintf(buf, sizeof buf, "%5d", x), buf);
  return s + "\n";
}
std::string values(const std::vector<double>& v, int perRecord) {
  std::string s;
  char buf[32];
  for (size_t i = 0; i < v.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%15.6f", v[i]);
    s += buf;
    if ((i + 1) % perRecord == 0 || i + 1 == v.size()) s += "\n";
  }
  if (v.empty()) s += "\n";
  return s;
}
std::vector<double> seq(int n, double start, double step = 1) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(start + i * step);
  return v;
}

// Two endogenous series (flags 0 and 1, the second observed in periods 5..20
// only), four exogenous series and one residual series over periods 1..30.
std::string seriesPart() {
  std::string s = header(1, 30, "INCOME", 0) + values(seq(30, 100), 4) +
                  header(5, 20, "OTHER", 1) + values(seq(16, 5.5), 4);
  const char* exo[] = {"CONST", "HOURS", "AGE", "EDU"};
  for (int j = 0; j < 4; ++j) s += header(1, 30, exo[j], 0) + values(seq(30, 10.0 * (j + 1)), 4);
  return s;
}
std::string residualPart() { return ints({1, 30}) + values(seq(30, 0.25, 0.5), 5); }

// Blocks of 3 and 2 coefficients, then the lower triangle of a 5 x 5 matrix
// whose element (i, j) is 10 i + j.
std::string coefficientPart(bool withTriangle = true) {
  std::string s = ints({3}) + values({1, 2, 3}, 5) + ints({2}) + values({4, 5}, 5);
  if (withTriangle)
    for (int i = 1; i <= 5; ++i) {
      std::vector<double> row;
      for (int j = 1; j <= i; ++j) row.push_back(10 * i + j);
      s += values(row, 5);
    }
  return s;
}

class Driver : public InScratchFolder {
 protected:
  void writeData(const std::string& text) { writeFile("KORVELAN-TEST.DAT", text); }
  // Each program run makes a run of its own; its console is the fixture's.
  int runTestProgram(kv::CoefReader reader = kv::COEFCOV) {
    handed.reset();
    return kv::MAINPROG({"KORVELAN-TEST", reader, keepArgs}, &console_);
  }
};

TEST_F(Driver, ReadsEveryPartAndReportsEachStepOnTheConsole) {
  writeData(control(3, 2, 1, 4, 5, 1, 30, 1, 30) + seriesPart() + residualPart() +
            coefficientPart());
  ASSERT_EQ(runTestProgram(), 0) << console();
  // 1377 units for these extents: the first free index is 1378.
  const std::vector<std::string> expected = {
      " AREA DIMENSION:   1378; MAXIMUM ALLOWED IS 2400000",
      " DIMENSIONS CONTROL OK",
      " COEFF. RESTRICTIONS ALLOWED",
      "    2 ENDOG. HAVE BEEN READ;    1 MUST BE DISPLAYED",
      "    4 EXOG. HAVE BEEN READ",
      "    1 RESID. HAVE BEEN READ",
      "    5 COEFFIC. HAVE BEEN READ; RESTRICTED ARE:    5",
  };
  EXPECT_EQ(consoleLines(), expected);

  ASSERT_TRUE(handed);
  const kv::ExamArgs& a = *handed;
  EXPECT_EQ(a.NOBS, 30);
  EXPECT_EQ(a.MAXDER, 2);
  EXPECT_EQ(a.ISEED, 0);
  EXPECT_EQ(a.NSTUD, 3);
  EXPECT_EQ(a.ENDNAM(1), "INCOME  ");
  EXPECT_EQ(a.EXONAM(4), "EDU     ");
  EXPECT_EQ(a.IDISP(2), 1);
  // The partly observed series keeps zeros outside periods 5..20, and its
  // copies carry the same zeros.
  EXPECT_EQ(a.YOBS(2, 4), 0.0);
  EXPECT_EQ(a.YOBS(2, 5), 5.5);
  EXPECT_EQ(a.YOBS(2, 20), 20.5);
  EXPECT_EQ(a.YOBS(2, 21), 0.0);
  for (int t = 1; t <= 30; ++t) {
    EXPECT_EQ(a.YDET(2, t), a.YOBS(2, t));
    EXPECT_EQ(a.YSTOC(1, t), a.YOBS(1, t));
  }
  EXPECT_EQ(a.XOBS(3, 30), 59.0);
  EXPECT_EQ(a.URES(1, 2), 0.75);
  EXPECT_EQ(a.IBLK(1), 3);
  EXPECT_EQ(a.IBLK(2), 2);
  EXPECT_EQ(a.COEF2(5), 5.0);
  // The upper triangle mirrors the lower one.
  EXPECT_EQ(a.VCOV(3, 1), 31.0);
  EXPECT_EQ(a.VCOV(1, 3), 31.0);
  EXPECT_EQ(a.VCOV(5, 4), a.VCOV(4, 5));
}

TEST_F(Driver, SampleOutsideTheDataPeriodWidensIt) {
  // Periods 3..30 of data, sample 1..32: NFIRST moves back to 1, NLAST on to 32.
  writeData(control(1, 1, 0, 0, 0, 3, 30, 1, 32) + header(3, 30, "Y", 0) +
            values(seq(28, 1), 4));
  ASSERT_EQ(runTestProgram(kv::COEFRD), 0) << console();
  EXPECT_EQ(handed->NFIRST, 1);
  EXPECT_EQ(handed->NOBS, 32);
  EXPECT_EQ(handed->NINIT, 1);
  EXPECT_EQ(handed->NFINSM, 32);
  EXPECT_EQ(handed->NSIM, 32);
  EXPECT_EQ(handed->YOBS(1, 3), 1.0);
  EXPECT_EQ(handed->YOBS(1, 2), 0.0);
}

TEST_F(Driver, EndOfFileEndsTheResidualsAndCoefficientsQuietly) {
  // NSTOC = 1 but the file ends after the exogenous series.
  writeData(control(1, 2, 1, 4, 5, 1, 30, 1, 30) + seriesPart());
  ASSERT_EQ(runTestProgram(), 0) << console();
  const auto lines = consoleLines();
  EXPECT_EQ(lines.back(), "    0 COEFFIC. HAVE BEEN READ; RESTRICTED ARE:    5");
  EXPECT_EQ(console().find("RESID."), std::string::npos);
  EXPECT_EQ(handed->COEF2(1), 0.0);
}

TEST_F(Driver, TriangleCutShortStaysUnmirrored) {
  std::string coef = ints({5}) + values({1, 2, 3, 4, 5}, 5) + values({11}, 5) + values({21, 22}, 5);
  writeData(control(1, 2, 1, 4, 5, 1, 30, 1, 30) + seriesPart() + residualPart() + coef);
  ASSERT_EQ(runTestProgram(), 0) << console();
  EXPECT_EQ(handed->VCOV(2, 1), 21.0);
  EXPECT_EQ(handed->VCOV(1, 2), 0.0);
  EXPECT_EQ(consoleLines().back(), "    5 COEFFIC. HAVE BEEN READ; RESTRICTED ARE:    5");
}

TEST_F(Driver, TriangleRowCutShortKeepsWhatWasRead) {
  // NCOEF = 6: row 6 takes two records, and the file ends after the first.
  std::string coef = ints({6}) + values({1, 2, 3, 4, 5, 6}, 5);
  for (int i = 1; i <= 5; ++i) coef += values(seq(i, 10.0 * i + 1), 5);
  coef += values({61, 62, 63, 64, 65}, 5);
  writeData(control(1, 0, 0, 0, 6, 1, 5, 1, 5) + coef);
  ASSERT_EQ(runTestProgram(), 0) << console();
  EXPECT_EQ(handed->VCOV(6, 5), 65.0);
  EXPECT_EQ(handed->VCOV(6, 6), 0.0);
  EXPECT_EQ(handed->VCOV(1, 2), 0.0);  // no mirroring of an incomplete triangle
}

TEST_F(Driver, LastBlockCutShortReportsItsLastPosition) {
  // Blocks of 3 and 4 (NCOEF = 7); the second block's values are missing.
  writeData(control(1, 0, 0, 0, 7, 1, 5, 1, 5) + ints({3}) + values({1, 2, 3}, 5) + ints({4}));
  ASSERT_EQ(runTestProgram(kv::COEFRD), 0) << console();
  EXPECT_EQ(consoleLines().back(), "    7 COEFFIC. HAVE BEEN READ; RESTRICTED ARE:    7");
  EXPECT_EQ(consoleLines()[3], "    0 ENDOG. HAVE BEEN READ;    0 MUST BE DISPLAYED");
}

TEST_F(Driver, MoreSeriesToDisplayThanMaxderOnlyWarns) {
  std::string text = control(1, 20, 0, 0, 0, 1, 1, 1, 1);
  for (int i = 1; i <= 20; ++i) text += header(1, 1, "Y", 0) + values({1.0 * i}, 4);
  writeData(text);
  ASSERT_EQ(runTestProgram(kv::COEFRD), 0) << console();
  const auto lines = consoleLines();
  const std::vector<std::string> expected = {
      "   20 ENDOG. HAVE BEEN READ;   20 MUST BE DISPLAYED",
      "",
      " WARNING:",
      "         NUMBER OF ENDOGENOUS VARIABLES TO BE DISPLAYED (MPREND)",
      "         IS GREATER THAN MAXDER",
      "         COMPUTATION MAY BE INVALID IF ROUTINES LIKE",
      "         COEFOREC OR MULTIPSE ARE CALLED.",
      "         IN SUCH A CASE, DECREASE THE NUMBER OF VAR. TO BE DISPLAYED",
      "    0 COEFFIC. HAVE BEEN READ; RESTRICTED ARE:    0",
  };
  ASSERT_EQ(lines.size(), 3 + expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), expected);
  EXPECT_EQ(handed->MAXDER, 19);
  EXPECT_EQ(handed->YOBS(20, 1), 20.0);
}

TEST_F(Driver, TooManySeriesStopBeforeTheWorkspaceLine) {
  writeData(control(1, 121, 0, 0, 0, 1, 5, 1, 5));
  EXPECT_NE(runTestProgram(), 0);
  EXPECT_EQ(consoleLines(),
            (std::vector<std::string>{
                " NEND, NEXO TOO LARGE. REDIMENS. ENDNAM AND EXONAM  121    0",
                "*ERR* KORVELAN-TEST.DAT, record 4: control record: NEND = 121, NEXO = 0; each "
                "at most 120"}));
  EXPECT_FALSE(handed);
}

TEST_F(Driver, WorkspaceOfExactly2400000Passes) {
  // One coefficient and no series: 2 * (NOBS + 1) + 7 units, first free 2 NOBS + 10.
  writeData(control(1, 0, 0, 0, 1, 1, 1199995, 1, 1199995) + ints({1}) + values({1}, 5) +
            values({2}, 5));
  EXPECT_EQ(runTestProgram(), 0) << console();
  EXPECT_EQ(consoleLines()[0], " AREA DIMENSION:2400000; MAXIMUM ALLOWED IS 2400000");
  EXPECT_TRUE(handed);
}

TEST_F(Driver, WorkspaceOf2400001Stops) {
  // No coefficients and no series: first free 2 NOBS + 3.
  writeData(control(1, 0, 0, 0, 0, 1, 1199999, 1, 1199999));
  EXPECT_NE(runTestProgram(), 0);
  EXPECT_EQ(consoleLines(),
            (std::vector<std::string>{
                " AREA DIMENSION:2400001; MAXIMUM ALLOWED IS 2400000",
                " EXECUTION CANNOT BE PERFORMED",
                "*ERR* KORVELAN-TEST.DAT, record 4: control record: the series, residual series "
                "and coefficients of periods 1..1199999 need the workspace up to index 2400001, "
                "at most 2400000; shorten the data period or drop series"}));
  EXPECT_FALSE(handed);
}

TEST_F(Driver, HugeCountsStopWithoutTouchingMemory) {
  for (const char* counts : {"1 1 0 2147483647 0 1", "1 1 0 0 0 2147483647", "1 1 0 0 0 0"}) {
    writeData(std::string("T\nT\n7\n") + counts + " 1 2000000000 1 2000000000 0\n");
    console_.str("");
    EXPECT_NE(runTestProgram(), 0) << counts;
    const auto lines = consoleLines();
    ASSERT_EQ(lines.size(), 3u) << counts;
    EXPECT_EQ(lines[0], " AREA DIMENSION:*******; MAXIMUM ALLOWED IS 2400000") << counts;
    EXPECT_EQ(lines[1], " EXECUTION CANNOT BE PERFORMED") << counts;
    EXPECT_NE(lines[2].find("need the workspace up to index beyond 99999999, at most 2400000"),
              std::string::npos)
        << lines[2];
  }
}

TEST(AreaFirstFree, CountsEveryArray) {
  EXPECT_EQ(kv::areaFirstFree(2, 4, 1, 5, 30), 1378);
  // NEND = 25, one period, two coefficients: the derivative arrays have 19 rows.
  // YOBS 50, WNORM 4, six more NEND x NOBS arrays 300, YPREV 50, WEND 1250, COEF 4,
  // VENDA, VENDB and a spare vector 150, DERA 76, VCOV 8, DERB 76, COEF2 4,
  // IY1, IY2, IDISP 75, IBLK 2.
  EXPECT_EQ(kv::areaFirstFree(25, 0, 0, 2, 1), 2049 + 1);
}

// Files the driver must refuse: each names the data file and the record, ends
// with an error status, and never reaches the exam routine.
struct BadFile {
  const char* what;
  std::string text;
  const char* mentions;
};

class DriverRefuses : public Driver, public ::testing::WithParamInterface<int> {};

const std::vector<BadFile>& badFiles() {
  static const std::vector<BadFile> files = {
      {"header before the data period", control(1, 1, 0, 0, 0, 1, 10, 1, 10) +
                                            header(0, 10, "Y", 0) + values(seq(11, 1), 4),
       "record 5"},
      {"header after the data period", control(1, 1, 0, 0, 0, 1, 10, 1, 10) +
                                           header(1, 11, "Y", 0) + values(seq(11, 1), 4),
       "record 5"},
      {"residual header outside", control(1, 0, 1, 0, 0, 1, 10, 1, 10) + ints({1, 12}) +
                                      values(seq(12, 1), 5),
       "record 5"},
      {"negative block count", control(1, 0, 0, 0, 3, 1, 10, 1, 10) + ints({-1}), "record 5"},
      {"block past NCOEF", control(1, 0, 0, 0, 3, 1, 10, 1, 10) + ints({2}) + values({1, 2}, 5) +
                               ints({2}) + values({3, 4}, 5),
       "record 7"},
      {"more blocks than coefficients", control(1, 0, 0, 0, 1, 1, 10, 1, 10) + ints({0}) +
                                            values({}, 5) + ints({0}) + values({}, 5),
       "record 7"},
      {"negative series count", control(1, -1, 0, 0, 0, 1, 10, 1, 10), "record 4"},
      {"sample ending before it begins", control(1, 0, 0, 0, 0, 1, 10, 8, 3), "record 4"},
      {"text where a number belongs", control(1, 1, 0, 0, 0, 1, 4, 1, 4) +
                                          header(1, 4, "Y", 0) + "    1.5 abc\n",
       "record 6"},
      {"file ends inside a series", control(1, 1, 0, 0, 0, 1, 10, 1, 10) +
                                        header(1, 10, "Y", 0) + values(seq(4, 1), 4),
       "record 7"},
      {"file ends before the control record", "TITLE\nTITLE\n7\n", "KORVELAN-TEST.DAT"},
  };
  return files;
}

TEST_P(DriverRefuses, WithAMessageNamingFileAndRecord) {
  const BadFile& bad = badFiles()[GetParam()];
  writeData(bad.text);
  EXPECT_NE(runTestProgram(), 0) << bad.what;
  EXPECT_FALSE(handed) << bad.what;
  const std::string out = console();
  EXPECT_NE(out.find("*ERR*"), std::string::npos) << bad.what << "\n" << out;
  EXPECT_NE(out.find("KORVELAN-TEST.DAT"), std::string::npos) << bad.what << "\n" << out;
  EXPECT_NE(out.find(bad.mentions), std::string::npos) << bad.what << "\n" << out;
}

INSTANTIATE_TEST_SUITE_P(BadDataFiles, DriverRefuses,
                         ::testing::Range(0, static_cast<int>(badFiles().size())));

// Data files edited by hand or saved by a spreadsheet: a value field that
// cannot hold its value, a control line of the wrong length, a record out of
// place. Each is refused naming the file, the record and the columns, and
// says what was expected there.
struct Variant {
  const char* what;
  std::string text;
  std::vector<const char*> mentions;
};

// One endogenous series Y over periods 1..6 (values 1.5 .. 6.5), one residual
// series, a block of 3 coefficients and its triangle; `edit` changes one
// record (from 1) of it.
std::string smallFile(int record = 0, const std::string& replacement = "") {
  std::string text = control(1, 1, 1, 0, 3, 1, 6, 1, 6) + header(1, 6, "Y", 0) +
                     values(seq(6, 1.5), 4) + ints({1, 6}) + values(seq(6, 0.25), 5) + ints({3}) +
                     values({1, 2, 3}, 5) + values({11}, 5) + values({21, 22}, 5) +
                     values({31, 32, 33}, 5);
  if (record == 0) return text;
  std::string out;
  size_t at = 0;
  for (int r = 1; at < text.size(); ++r) {
    const size_t end = text.find('\n', at);
    out += (r == record ? replacement : text.substr(at, end - at)) + "\n";
    at = end + 1;
  }
  return out;
}

const std::vector<Variant>& variants() {
  // Records of smallFile(): 4 control, 5 header, 6-7 values of Y, 8 residual
  // header, 9-10 its values, 11 block count, 12 block values, 13-15 triangle.
  static const std::vector<Variant> v = {
      {"a value without decimal point",
       smallFile(6, "            1.5             32            3.5            4.5"),
       {"KORVELAN-TEST.DAT, record 6, columns 16-30: value without decimal point \"32\"",
        "expected here: the values of series Y, periods 1..6"}},
      {"a value field cut by the end of its record",
       smallFile(6, "            1.5            2.5            3.5   4"),
       {"record 6, columns 46-60: value without decimal point \"4\"",
        "the file may have been saved with other column widths"}},
      {"a record that ends before a value field it must hold",
       smallFile(6, "            1.5            2.5            3.5"),
       {"record 6, columns 46-60: no value (the record ends at column 45): the file may have "
        "been saved with other column widths",
        "expected here: the values of series Y"}},
      {"a blank field where a value belongs",
       smallFile(6, "            1.5                           3.5            4.5"),
       {"record 6, columns 16-30: no value: the file may have been saved with other column "
        "widths"}},
      {"values saved in 12 columns",
       smallFile(6, "     1296.44     1388.56     1301.36     1284.74"),
       {"record 6, columns 16-30: the value \"1388.56     1\" is broken by blanks: the file "
        "may have been saved with other column widths"}},
      {"the last record of a series short of a value",
       smallFile(7, "            5.5"),
       {"record 7, columns 16-30: no value (the record ends at column 15)"}},
      {"a residual value without decimal point",
       smallFile(9, "           0.25           1.25              2           3.25           4.25"),
       {"record 9, columns 31-45: value without decimal point \"2\"",
        "expected here: the values of residual series 1, periods 1..6"}},
      {"a coefficient without decimal point",
       smallFile(12, "            1.0              2            3.0"),
       {"record 12, columns 16-30: value without decimal point \"2\"",
        "expected here: the 3 values of coefficient block 1"}},
      {"a covariance row short of a value", smallFile(15, "           31.0           32.0"),
       {"record 15, columns 31-45: no value (the record ends at column 30)",
        "expected here: row 3 of the covariance triangle of the 3 coefficients"}},
      {"a control line one number short", smallFile(4, "1 1 1 1 0 3 1 6 1 6"),
       {"KORVELAN-TEST.DAT, record 4: the control line holds 10 numbers; eleven are expected: "
        "NSTUD NREPBL NEND NSTOC NEXO NCOEF NFIRST NLAST NINIPER NFINPER IDYN"}},
      {"a control line one number too many", smallFile(4, "1 1 1 1 0 3 1 6 1 6 0 0"),
       {"KORVELAN-TEST.DAT, record 4: the control line holds 12 numbers; eleven are expected"}},
      {"a series header written twice", smallFile(6, "    1    6 Y        0"),
       {"record 6, columns 1-15", "expected here: the values of series Y, periods 1..6"}},
      {"a file that ends inside a series", control(1, 1, 1, 0, 3, 1, 6, 1, 6) +
                                               header(1, 6, "Y", 0) + values(seq(4, 1.5), 4),
       {"END OF FILE READING KORVELAN-TEST.DAT, record 7",
        "expected here: the values of series Y, periods 1..6"}},
      {"a missing header", control(1, 1, 1, 0, 3, 1, 6, 1, 6) + values(seq(6, 1.5), 4),
       {"record 5", "expected here: the header of endogenous series 1 of 1"}},
      {"a coefficient count where the triangle belongs",
       smallFile(13, "    1"),
       {"record 13, columns 1-15: value without decimal point \"1\"",
        "expected here: row 1 of the covariance triangle of the 3 coefficients"}},
      {"an option record where the triangle belongs", smallFile(13, "T"),
       {"INVALID NUMBER \"T\"", "record 13",
        "expected here: row 1 of the covariance triangle of the 3 coefficients"}},
      {"a values record where the coefficient count belongs",
       smallFile(11, "       1.000000"),
       {"record 11, columns 1-5: no value",
        "expected here: the count of coefficient block 1 in columns 1-5"}},
      {"a triangle row where the coefficient count belongs",
       smallFile(11, "    5629.844796"),
       {"record 11: coefficient block 1 of 5 takes the count past NCOEF = 3",
        "expected here: the count of coefficient block 1"}},
  };
  return v;
}

class DriverRefusesVariant : public Driver, public ::testing::WithParamInterface<int> {};

TEST_P(DriverRefusesVariant, NamingRecordColumnsAndWhatWasExpected) {
  const Variant& v = variants()[GetParam()];
  writeData(v.text);
  EXPECT_NE(runTestProgram(), 0) << v.what;
  EXPECT_FALSE(handed) << v.what;
  const std::string out = console();
  EXPECT_NE(out.find("*ERR* "), std::string::npos) << v.what << "\n" << out;
  for (const char* m : v.mentions) EXPECT_NE(out.find(m), std::string::npos) << v.what << "\n" << out;
}

INSTANTIATE_TEST_SUITE_P(DataFileVariants, DriverRefusesVariant,
                         ::testing::Range(0, static_cast<int>(variants().size())));

TEST_F(Driver, DataValuesAsTheyShouldBeStillRead) {
  // The base file reads; a short last record, a control line over two
  // records, values with exponents and signs, and a value that fills its
  // field are all as they should be.
  writeData(smallFile());
  ASSERT_EQ(runTestProgram(), 0) << console();
  EXPECT_EQ(handed->YOBS(1, 6), 6.5);
  EXPECT_EQ(handed->VCOV(3, 2), 32.0);
  std::string text =
      smallFile(6, "          1.5E0         -2.500     +3.5000000     4.50000000000000");
  text.replace(text.find("1 1 1 1 0 3 1 6 1 6 0"), 21, "1 1 1 1 0 3\n1 6 1 6 0");
  writeData(text);
  ASSERT_EQ(runTestProgram(), 0) << console();
  EXPECT_EQ(handed->YOBS(1, 2), -2.5);
  EXPECT_EQ(handed->YOBS(1, 4), 4.5);
}

// A data file of one endless line (a binary file, a device) is refused at its
// first record without being read whole.
TEST_F(Driver, EndlessLineIsRefusedWithoutReadingItWhole) {
  writeData(std::string(8 << 20, '\0'));
  EXPECT_NE(runTestProgram(), 0);
  EXPECT_NE(console().find("*ERR* KORVELAN-TEST.DAT, record 1: a record longer than 65536 "
                           "characters"),
            std::string::npos)
      << console();
  // A record of 65536 characters is still a record.
  writeData(std::string(65536, 'T') + "\n" + control(1, 0, 0, 0, 0, 1, 5, 1, 5).substr(10));
  console_.str("");
  EXPECT_EQ(runTestProgram(kv::COEFRD), 0) << console();
}

TEST_F(Driver, MissingDataFileIsNamed) {
  EXPECT_NE(runTestProgram(), 0);
  EXPECT_EQ(console().rfind("*ERR*", 0), 0u) << console();
  EXPECT_NE(console().find("KORVELAN-TEST.DAT"), std::string::npos);
}

}  // namespace
