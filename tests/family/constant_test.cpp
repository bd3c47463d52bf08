// The model's constant, in every program whose model has an intercept: the
// data file's constant series must hold 1 in every period. Any other value
// would give keys that no package reproduces from the printed table (the
// intercept would be the round value divided by it), so each program refuses
// it at set-up with the frame's one check: an error status, no exam, and a
// last console line naming the file, the series, the period and the value.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/support.hpp"

namespace {

using namespace kvtest;

struct Program {
  const char* name;      // examples/<name>
  const char* exe;       // its executable
  const char* constant;  // the sample data file's constant series
};

const Program kPrograms[] = {
    {"regre1", KV_EXE_REGRE1, "CONSTANT"}, {"regre2", KV_EXE_REGRE2, "CONSTANT"},
    {"regre3", KV_EXE_REGRE3, "CONSTANT"}, {"garch", KV_EXE_GARCH, "CONST"},
    {"panel", KV_EXE_PANEL, "CONSTANT"},   {"logit", KV_EXE_LOGIT, "CONST"},
    {"klein1", KV_EXE_KLEIN1, "CONST"},
};

struct Variant {
  const char* folder;
  bool everyPeriod;  // the value in every period, else in the fifth only
  Real value;
  const char* printed;  // the value as the message gives it
};

const Variant kVariants[] = {
    {"two-in-one-period", false, 2, "2"},
    {"two-in-every-period", true, 2, "2"},
    {"zero-in-every-period", true, 0, "0"},
};

using ConstantSeries = ScratchTest;

TEST_F(ConstantSeries, AConstantOtherThanOneIsRefusedByEveryProgramWithAnIntercept) {
  for (const Program& p : kPrograms) {
    for (const Variant& v : kVariants) {
      SCOPED_TRACE(std::string(p.name) + ": " + v.folder);
      Records dat = sampleData(p.name);
      const Series s = seriesNamed(dat, p.constant);
      ASSERT_GT(s.values.size(), 5u);
      const size_t at = v.everyPeriod ? 0 : 4;
      for (size_t i = v.everyPeriod ? 0 : at; i <= (v.everyPeriod ? s.values.size() - 1 : at); ++i)
        setSeriesValue(dat, p.constant, i, v.value);

      const fs::path dir = folder(std::string(p.name) + "-" + v.folder);
      writeRecords(dir / dataFileName(p.name), dat);
      writeRecords(dir / "NAMES.TXT", sampleNames(p.name));
      const RunResult run = runProgram(p.exe, dir, 120);
      EXPECT_NE(run.status, 0) << run.console;
      const std::string why = "*ERR* " + dataFileName(p.name) + ": series " + p.constant +
                              ", period " + std::to_string(s.first + static_cast<int>(at)) +
                              ": the constant is " + v.printed + "; it must be 1 in every period";
      const Records lines = consoleLines(run.console);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), why) << run.console;
      EXPECT_TRUE(examFiles(dir).empty());
    }
  }
}

}  // namespace
