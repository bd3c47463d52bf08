// The student's variant: the data extension's source columns, the order and
// use of the random draws, the menus, the exclusions, the targets, the shift
// and the size test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/random.hpp"
#include "klein_fixture.hpp"
#include "programs/klein1/variant.hpp"

namespace {

using kleintest::CapturedConsole;

// A stream that records every call and hands out scripted uniforms (0.5
// when the script runs out) and normals 1, 2, 3, ... in order.
struct Recorder {
  // Every normal and uniform request is logged here in order, as "N" plus the batch size or "U",
  // so tests can compare the whole call sequence.
  std::vector<std::string> calls;
  std::vector<double> script;
  size_t next = 0;
  double normal = 0;
  // A batch is rounded up to an even count, so n = 3 writes four values (m = 4), and room must
  // hold all of them or the test fails.
  void normals(double* z, int n, int room) {
    const int m = n + n % 2;
    calls.push_back("N" + std::to_string(n));
    ASSERT_GE(room, m);
    for (int i = 0; i < m; ++i) z[i] = ++normal;
  }
  double uniform() {
    calls.push_back("U");
    return next < script.size() ? script[next++] : 0.5;
  }
};

// The two std::function members capture this, so a RecordedStream must stay where it was built; a
// copy would still feed the original's recorder.
struct RecordedStream {
  Recorder rec;
  std::function<void(double*, int, int)> n = [this](double* z, int k, int room) {
    rec.normals(z, k, room);
  };
  std::function<double()> u = [this] { return rec.uniform(); };
  klein::Stream stream() { return klein::Stream{n, u}; }
};

// Known values sit at 100 + column, so each expected output names its source column; exogenous
// cases mirror back and forth from the last known column, endogenous cases repeat the known span
// cyclically on both sides.
TEST(DataExtension, SourceColumnsOfTheWalkAndTheCyclicRefill) {
  struct Case {
    const char* what;
    bool exogenous;
    int first, last, NOBS;
    std::vector<int> source;  // source column of every column; 0: untouched
  };
  const std::vector<Case> cases = {
      {"exogenous from column 1", true, 1, 5, 11, {1, 2, 3, 4, 5, 4, 3, 2, 1, 2, 3}},
      {"exogenous from column 3", true, 3, 6, 12, {0, 0, 3, 4, 5, 6, 5, 4, 3, 4, 5, 6}},
      {"exogenous over two columns", true, 1, 2, 5, {1, 2, 1, 2, 1}},
      {"endogenous from column 3", false, 3, 7, 9, {6, 7, 3, 4, 5, 6, 7, 3, 4}},
      {"endogenous from column 1", false, 1, 4, 10, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2}},
      {"endogenous in one column", false, 2, 2, 4, {2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kv::Matrix XOBS(1, c.NOBS), XEXT(1, c.NOBS), XHIS(1, c.NOBS);
    kv::Matrix YOBS(1, c.NOBS), YSUM(1, c.NOBS);
    // Only the history matrix of the kind under test is filled; the other kind gets a degenerate
    // range below.
    kv::Matrix& his = c.exogenous ? XHIS : YSUM;
    for (int t = c.first; t <= c.last; ++t) his(1, t) = 100 + t;
    klein::Observed obs;
    for (auto* v : {&obs.xFirst, &obs.xLast, &obs.yFirst, &obs.yLast}) v->resize(1);
    obs.xFirst(1) = obs.yFirst(1) = c.first;
    obs.xLast(1) = obs.yLast(1) = c.last;
    if (c.exogenous) {
      obs.yFirst(1) = obs.yLast(1) = 1;
    } else {
      obs.xFirst(1) = 1, obs.xLast(1) = 2;
    }
    // The -5 marks columns extendData must leave alone: source 0 in the table, such as columns 1
    // and 2 of the exogenous case starting at column 3.
    for (int t = 1; t <= c.NOBS; ++t) XOBS(1, t) = -5;
    // The second pass runs on the first pass's output, so the extension must not depend on
    // anything it wrote itself.
    for (int pass = 1; pass <= 2; ++pass) {  // a rerun gives the same series
      klein::extendData(XOBS, XEXT, XHIS, YOBS, YSUM, obs);
      const kv::Matrix& out = c.exogenous ? XOBS : YOBS;
      for (int t = 1; t <= c.NOBS; ++t) {
        const int s = c.source[t - 1];
        EXPECT_EQ(out(1, t), s == 0 ? -5.0 : 100.0 + s) << "column " << t;
        // Extended exogenous columns must also be copied into XEXT, which workingData later
        // restores from.
        if (c.exogenous && s != 0) {
          EXPECT_EQ(XEXT(1, t), out(1, t));
        }
      }
    }
  }
}

// Periods 4 to 10 give seven batches of three normals, each rounded to four values (28 in all);
// the model then takes 24 uniforms, or 14 when KLONLY is set, which drawModel resets to 1.
TEST(Draws, ComeInTheFixedOrder) {
  for (int KLONLY : {0, 3}) {
    SCOPED_TRACE(KLONLY);
    RecordedStream rs;
    kv::Matrix EPSN(3, 11);
    klein::drawDisturbances(rs.stream(), EPSN, 4, 10, 0.0);
    kv::Vec<double> COEF(24);
    kv::Matrix SIGU(3, 3);
    int k = KLONLY;
    klein::drawModel(rs.stream(), 7, k, COEF, SIGU);
    std::vector<std::string> expected(7, "N3");
    expected.insert(expected.end(), KLONLY > 0 ? 14 : 24, "U");
    EXPECT_EQ(rs.rec.calls, expected);
    EXPECT_EQ(k, KLONLY > 0 ? 1 : 0);
    // The batch of the last period wrote its fourth value into the next column.
    EXPECT_EQ(EPSN(1, 11), 28.0);
    // With AR weight 0 the raw values land column-major from period 4 onward: (1,4) gets value 1
    // and (3,10) gets value 27; column 3 stays zero.
    EXPECT_EQ(EPSN(1, 4), 1.0);
    EXPECT_EQ(EPSN(3, 10), 27.0);
    EXPECT_EQ(EPSN(1, 3), 0.0);
  }
}

// ISEED and a reference seed advanced by the expected count of uniforms must agree after each
// attempt, which tests the total consumption without knowing the generator's values.
TEST(Draws, AnAttemptConsumesFourUniformsAPeriodAndTwentyFourMore) {
  // The run's stream: the first NORRND call fills its table with 128 uniforms,
  // every batch of 3 draws 4, the menus 14 and the exclusions 10.
  kv::NorrndTable table;
  int ISEED = 9122014;
  auto normals = [&](double* z, int n, int room) {
    kv::NORRND(table, ISEED, std::span<double>(z, static_cast<size_t>(room)), n);
  };
  auto uniform = [&] {
    double u = 0;
    kv::UNIRND(ISEED, u);
    return u;
  };
  const klein::Stream stream{normals, uniform};
  kv::Matrix EPSN(3, 64);
  kv::Vec<double> COEF(24);
  kv::Matrix SIGU(3, 3);
  int reference = 9122014;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    klein::drawDisturbances(stream, EPSN, 2, 62, 0.5);
    int KLONLY = attempt == 1 ? 0 : 1;
    klein::drawModel(stream, 1, KLONLY, COEF, SIGU);
    // Attempt 1: 128 + 4*61 + 24 = 396 uniforms; attempt 2, with the table filled and KLONLY set:
    // 4*61 + 14 = 258. Periods 2 to 62 are 61 periods.
    const int uniforms = (attempt == 1 ? 128 : 0) + 4 * 61 + (attempt == 1 ? 24 : 14);
    double u;
    for (int k = 0; k < uniforms; ++k) kv::UNIRND(reference, u);
    EXPECT_EQ(ISEED, reference) << "attempt " << attempt;
  }
}

TEST(Draws, DisturbancesTakeTheirAr1Structure) {
  RecordedStream rs;
  kv::Matrix EPSN(3, 6);
  klein::drawDisturbances(rs.stream(), EPSN, 2, 4, 0.6);
  // Raw draws: column 2: 1, 2, 3; column 3: 5, 6, 7; column 4: 9, 10, 11.
  EXPECT_EQ(EPSN(1, 2), 1.0);
  // AR(1) with weight 0.6 and innovation scale 0.8, so 0.6^2 + 0.8^2 = 1; the first period keeps
  // its raw draw.
  EXPECT_EQ(EPSN(2, 3), 0.6 * 2 + 0.8 * 6);
  EXPECT_EQ(EPSN(3, 4), 0.6 * (0.6 * 3 + 0.8 * 7) + 0.8 * 11);
  RecordedStream raw;
  kv::Matrix E0(3, 6);
  // With weight 0 no mixing occurs, so E0(2,3) is the raw value 6.
  klein::drawDisturbances(raw.stream(), E0, 2, 4, 0.0);
  EXPECT_EQ(E0(2, 3), 6.0);
}

// A uniform exactly at a threshold takes the lower option, and a value just above it takes the
// next one.
TEST(Menus, ThresholdsAreStrictAndTheLastPassedDecides) {
  struct Case {
    const char* what;
    std::vector<double> u;  // the 14 menu uniforms
    std::vector<std::pair<int, double>> coef;
    double S11, S22, S33, g;
  };
  const std::vector<Case> cases = {
      {"all at 0.5",
       std::vector<double>(14, 0.5),
       {{2, 0.1}, {4, 0.7}, {5, 0.1}, {6, 0.1}, {8, 0.8}, {12, -0.1}, {13, 2},
        {14, -0.2}, {15, 0.8}, {24, 0.1}},
       2, 1, 2, +1},
      {"all high",
       std::vector<double>(14, 0.99),
       {{2, 0.2}, {4, 0.9}, {5, 0.2}, {6, 0.2}, {8, 0.9}, {12, -0.2}, {13, 3},
        {14, -0.3}, {15, 0.9}, {24, 0.2}},
       3, 2, 3, -1},
      {"at 0.33 and 0.66 exactly",
       {0.01, 0.01, 0.25, 0.01, 0.01, 0.3, 0.01, 0.33, 0.7, 0.01, 0.3, 0.5, 0.7, 0.5},
       {{2, 0.1}, {4, 0.6}, {8, 1.0}, {13, 1}, {14, -0.1}, {15, 0.8}},
       1, 1, 2, +1},
      {"just above", {0.01, 0.01, 0.26, 0.01, 0.01, 0.31, 0.01, 0.661},
       {{4, 0.7}, {8, 0.8}, {13, 3}, {14, -0.3}},
       2, 1, 2, +1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordedStream rs;
    // The menu uniforms (0.5 where a case gives fewer), then ten exclusions
    // that all remove slot 3.
    rs.rec.script = c.u;
    // Missing menu uniforms become 0.5, then the ten exclusions use 0.01, giving k = int(14*0.01 +
    // 1) = 1, slot 3, every time; this is why COEF(3) is checked for 0.
    rs.rec.script.resize(14, 0.5);
    // 14 menu uniforms plus 10 exclusions fill all 24 calls of a KLONLY = 0 draw.
    rs.rec.script.resize(24, 0.01);
    kv::Vec<double> COEF(24);
    kv::Matrix SIGU(3, 3);
    int KLONLY = 0;
    klein::drawModel(rs.stream(), 10, KLONLY, COEF, SIGU);
    for (const auto& [slot, value] : c.coef) EXPECT_EQ(COEF(slot), value) << "slot " << slot;
    EXPECT_EQ(SIGU(1, 1), c.S11);
    EXPECT_EQ(SIGU(2, 2), c.S22);
    EXPECT_EQ(SIGU(3, 3), c.S33);
    EXPECT_EQ(SIGU(3, 1), c.g);
    EXPECT_EQ(SIGU(1, 3), c.g);
    EXPECT_EQ(SIGU(3, 2), -c.g);
    EXPECT_EQ(SIGU(2, 1), -1.0);
    // Student 10: intercepts 25; the fixed slots.
    for (int s : {1, 9, 17}) EXPECT_EQ(COEF(s), 25.0);
    EXPECT_EQ(COEF(7), 0.9);
    EXPECT_EQ(COEF(10), 0.4);
    EXPECT_EQ(COEF(16), -0.5);
    EXPECT_EQ(COEF(3), 0.0);
  }
}

TEST(Menus, ExclusionsRemoveOptionalSlotsAndTheIntercepts) {
  RecordedStream rs;
  rs.rec.script = std::vector<double>(14, 0.5);
  // k = int(14u + 1): slots 3 (k=1), 24 (k=14), 20 (k=10) twice, 5 (k=2).
  for (double u : {0.01, 0.99, 9.5 / 14, 9.5 / 14, 1.5 / 14}) rs.rec.script.push_back(u);
  kv::Vec<double> COEF(24);
  kv::Matrix SIGU(3, 3);
  int KLONLY = 0;
  klein::drawModel(rs.stream(), 7, KLONLY, COEF, SIGU);
  EXPECT_EQ(rs.rec.calls.size(), 24u);  // the script's end gives 0.5: k = 8, slot 15
  for (int s : {3, 24, 20, 5, 15}) EXPECT_EQ(COEF(s), 0.0) << s;
  for (int s : {6, 7, 8, 13, 14, 16, 21, 22, 23}) EXPECT_NE(COEF(s), 0.0) << s;
  for (int s : {1, 9, 17}) EXPECT_EQ(COEF(s), 27.0);  // student 7
}

// CTONDI holds the 24 coefficients and then the six lower-triangle entries of SIGU, so it has 30
// entries.
TEST(Targets, LieBeyondTheRoundValuesAwayFromZero) {
  klein::Variant v;
  v.allocate(7, 20, 24, 3);
  EXPECT_EQ(v.CTONDI.size(), 30);
  kv::Vec<double> COEF(24);
  COEF(1) = 27, COEF(12) = -0.2, COEF(3) = 0;
  kv::Matrix SIGU(3, 3);
  const double S[9] = {2, -1, 1, -1, 1, -1, 1, -1, 3};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) SIGU(i, j) = S[(i - 1) + 3 * (j - 1)];
  klein::setTargets(v, COEF, 24, SIGU, 3);
  // A nonzero target moves 3e-7 away from zero in the direction of its sign, while a zero stays
  // zero.
  EXPECT_EQ(v.CTARGT(1), 27 + 3e-7);
  EXPECT_EQ(v.CTARGT(12), -0.2 - 3e-7);
  EXPECT_EQ(v.CTARGT(3), 0.0);
  const double tri[6] = {2, -1, 1, 1, -1, 3};  // S11, S21, S31, S22, S32, S33
  for (int k = 0; k < 6; ++k) EXPECT_EQ(v.CTONDI(25 + k), tri[k]);
  for (int k = 1; k <= 30; ++k) {
    EXPECT_EQ(v.CEST(k), v.CTARGT(k));
    EXPECT_EQ(v.CGEN(k), v.CTARGT(k));
  }
}

TEST(Targets, ShiftAndIntercept) {
  struct Case {
    int ISTUD, shift;
  };
  // The four non-flagged cases fit 30 plus the student number mod 10; 299 gives 39.
  for (const Case& c : {Case{7, 37}, Case{10, 30}, Case{30, 30}, Case{299, 39}})
    EXPECT_EQ(klein::sampleShift(c.ISTUD, false), c.shift) << c.ISTUD;
  // Setting the flag turns the shift off whatever the student number.
  EXPECT_EQ(klein::sampleShift(7, true), 0);
}

TEST(SizeTest, CountsTheKeptSlotsOfEachEquation) {
  kv::Vec<int> IBLK(24), NCOEU(3);
  // Each of the three equations owns a block of eight consecutive slots, and nonzero entries are
  // counted per block.
  IBLK(1) = IBLK(2) = IBLK(3) = 8;
  struct Case {
    std::vector<int> zero;  // slots set to 0
    int n1, n2, n3;
    bool ok;
  };
  // The cases bracket acceptance: 4/4/4 and 5/7/7 pass, while 6/7/7 and 5/8/8 fail.
  const std::vector<Case> cases = {
      {{5, 6, 7, 8, 13, 14, 15, 16, 21, 22, 23, 24}, 4, 4, 4, true},
      {{5, 6, 13, 21}, 6, 7, 7, false},
      {{5, 6, 7, 13, 21}, 5, 7, 7, true},
      {{5, 6, 7}, 5, 8, 8, false},
  };
  for (const Case& c : cases) {
    kv::Vec<double> COEF(24);
    for (int k = 1; k <= 24; ++k) COEF(k) = 0.1;
    for (int s : c.zero) COEF(s) = 0;
    // -1 starts NCOUSUM at a value no count can give, so the check proves sizeTest wrote the
    // total.
    int NCOUSUM = -1;
    EXPECT_EQ(klein::sizeTest(COEF, IBLK, 3, NCOEU, NCOUSUM), c.ok);
    EXPECT_EQ(NCOEU(1), c.n1);
    EXPECT_EQ(NCOEU(2), c.n2);
    EXPECT_EQ(NCOEU(3), c.n3);
    EXPECT_EQ(NCOUSUM, c.n1 + c.n2 + c.n3);
  }
}

TEST(WorkingData, RestoresTheExtendedSeriesAndLogsConsumption) {
  kv::Matrix XOBS(7, 3), XEXT(7, 3), YSTOC(8, 3), YOBS(8, 3);
  kv::Vec<double> LOGC(3);
  for (int t = 1; t <= 3; ++t) {
    for (int j = 1; j <= 7; ++j) XEXT(j, t) = j + 0.5 * t, XOBS(j, t) = -1;
    for (int i = 1; i <= 8; ++i) YOBS(i, t) = 10 * i + t;
  }
  // A zero observation makes the log of consumption impossible: LOGC gets -20 and a single warning
  // line is printed.
  YOBS(1, 2) = 0;
  klein::Blocks b;
  CapturedConsole con;
  klein::workingData(XOBS, XEXT, YSTOC, YOBS, LOGC, b, con.io);
  EXPECT_EQ(XOBS(4, 3), XEXT(4, 3));
  // YSTOC(8,1) = 81 = 10*8 + 1 shows the endogenous series are copied from YOBS unchanged.
  EXPECT_EQ(YSTOC(8, 1), 81.0);
  EXPECT_EQ(LOGC(1), std::log(11.0));
  EXPECT_EQ(LOGC(2), -20.0);
  EXPECT_EQ(con.lines(), std::vector<std::string>{" ******WARNING: LOG OF .LE.0"});
}

}  // namespace
