// Fixed-format records: layouts, field conversion, list-directed records,
// units and the 400-character record buffer.
#include "frame/records.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kv::Layout;

std::string fixed1(double x, int w, int d) {
  Layout layout("(F" + std::to_string(w) + "." + std::to_string(d) + ")");
  return kv::formatRecords(layout, {x}).at(0);
}

std::vector<std::string> recs(std::string_view layout, kv::OutList values = {}) {
  return kv::formatRecords(Layout(layout), values);
}

// A unit table of its own with its console captured, and a scratch folder of
// its own, for every test.
class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(KV_TEST_TMP) / "records" / (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string makeFile(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }
  static std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs f, which must end the run with `status`; returns the console text.
  template <class F>
  std::string expectStop(F f, int status = 1) {
    try {
      f();
      ADD_FAILURE() << "the run did not stop";
    } catch (const kv::Stop& s) {
      EXPECT_EQ(s.status, status);
    }
    return console_.str();
  }

  // The console lines that begin with "*ERR*".
  std::vector<std::string> errorLines() const {
    std::vector<std::string> lines;
    std::istringstream in(console_.str());
    for (std::string l; std::getline(in, l);) {
      if (l.rfind("*ERR*", 0) == 0) lines.push_back(l);
    }
    return lines;
  }

  std::ostringstream console_;
  kv::Units units_{&console_};
  fs::path dir_;
};

// ---------------------------------------------------------------------------
// Output under layouts.

TEST(RecordsFixed, RoundingSignsZeroAndOverflow) {
  struct Case {
    double x;
    int w, d;
    const char* want;
  } cases[] = {
      {0.125, 9, 2, "     0.13"},   // exact half: away from zero
      {-0.125, 9, 2, "    -0.13"},
      {2.675, 9, 2, "     2.67"},   // its double lies below 2.675
      {0.375, 9, 2, "     0.38"},
      {23.005, 9, 2, "    23.00"},  // its double lies below 23.005
      {1234.5678, 9, 2, "  1234.57"},
      {-0.001, 5, 2, "-0.00"},      // a negative rounding to zero keeps its sign
      {0.5, 4, 2, "0.50"},
      {0.5, 3, 2, ".50"},           // the 0 goes when the field is too narrow
      {-0.5, 4, 2, "-.50"},
      {-0.5, 3, 2, "***"},
      {0.0, 5, 2, " 0.00"},
      {0.0, 3, 2, ".00"},
      {9.9e99, 9, 2, "*********"},
      {999.995, 6, 2, "******"},     // rounds up to 1000.00, 7 columns
      {999.994, 6, 2, "999.99"},
      {1234.5, 8, 0, "   1235."},
      {0.3, 2, 0, "0."},
      {2.5, 3, 0, " 3."},
      {1e22, 26, 2, "10000000000000000000000.00"},
      // Beyond the 20th significant digit only zeros.
      {0.1, 28, 25, " 0.1000000000000000055500000"},
      {123456.7, 25, 16, "  123456.6999999999970900"},
      {5e-324, 6, 2, "  0.00"},
      {std::numeric_limits<double>::quiet_NaN(), 5, 2, "*****"},
      {std::numeric_limits<double>::infinity(), 5, 2, "*****"},
      {-std::numeric_limits<double>::infinity(), 5, 2, "*****"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fixed1(c.x, c.w, c.d), c.want) << c.x << " F" << c.w << "." << c.d;
  }
}

TEST(RecordsLayout, RowOfTheDataTable) {
  auto r = recs("(I5,2X,5F9.2)", {12, 0.125, -0.001, 2.675});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], "   12       0.13    -0.00     2.67");
  EXPECT_EQ(r[0].size(), 34u);
  // Three values: stops at the fourth data item.
  EXPECT_EQ(recs("(I5,2X,5F9.2)", {1, 2.0, 3.0})[0].size(), 25u);
}

TEST(RecordsLayout, IntegerAndTextFields) {
  EXPECT_EQ(recs("(I3)", {1000})[0], "***");
  EXPECT_EQ(recs("(I3)", {-99})[0], "-99");
  EXPECT_EQ(recs("(I3)", {-100})[0], "***");
  EXPECT_EQ(recs("(I12)", {std::numeric_limits<int>::min()})[0], " -2147483648");
  EXPECT_EQ(recs("(A7)", {"INCOME12"})[0], "INCOME1");
  EXPECT_EQ(recs("(A10)", {"INCOME12"})[0], "  INCOME12");
  EXPECT_EQ(recs("(A,'|')", {"ab"})[0], "ab|");
  std::string name(40, 'N');
  auto r = recs("(1X,A3,1X,A40)", {"007", name});
  EXPECT_EQ(r[0], " 007 " + name);
}

TEST(RecordsLayout, RecordControlAndReversion) {
  using V = std::vector<std::string>;
  EXPECT_EQ(recs("(2/,' DIMENSION INSUFFICIENT.',/,' COMPUT.IMPOSSIBLE',2/)"),
            (V{"", "", " DIMENSION INSUFFICIENT.", " COMPUT.IMPOSSIBLE", "", ""}));
  EXPECT_EQ(recs("(I5,/)", {3}), (V{"    3", ""}));
  EXPECT_EQ(recs("(/,I2)", {3}), (V{"", " 3"}));
  EXPECT_EQ(recs("()"), V{""});
  EXPECT_EQ(recs("('IT''S',1X,'OK')"), V{"IT'S OK"});

  // Six values: five in the first record, the sixth back at the start under F15.10.
  auto r = recs("(4F15.10,G20.11)", {1.0, 2.0, 3.0, 4.0, 5.0, 0.5});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].size(), 80u);
  EXPECT_EQ(r[1], "   0.5000000000");

  // Texts before the data item that finds no value are written, nothing after it.
  EXPECT_EQ(recs("(' A=',I3,' B=',I3,' C')", {1}), V{" A=  1 B="});
  EXPECT_EQ(recs("(' STUDENT N.',I3)"), V{" STUDENT N."});

  // Reversion resumes at the last outermost group, with its count.
  EXPECT_EQ(recs("('H',2(I2,'|'),'E')", {1, 2, 3, 4, 5}), (V{"H 1| 2|E", " 3| 4|E", " 5|"}));
  EXPECT_EQ(recs("(I1,2(1X,2(I1)),'.')", {1, 2, 3, 4, 5, 6, 7}), (V{"1 23 45.", " 67 "}));  // the 1X before the stop is written
  EXPECT_EQ(recs("(10A1)", {std::span<const std::string>(std::vector<std::string>(12, "x"))}),
            (V{"xxxxxxxxxx", "xx"}));
  std::vector<double> xs{1, 2, 3};
  std::vector<int> is{7, 8};
  EXPECT_EQ(recs("(2I2,3F4.1)", {std::span<const int>(is), std::span<const double>(xs)}),
            V{" 7 8 1.0 2.0 3.0"})
      << "array values do not match the fields in turn";
}

TEST(RecordsLayout, GeneralField) {
  struct Case {
    double x;
    const char* layout;
    const char* want;
  } cases[] = {
      {1.0, "(G20.11)", "    1.0000000000    "},
      {12345.678, "(G20.10)", "     12345.67800    "},
      {-2.5, "(G10.3)", " -2.50    "},
      {0.0123, "(G20.10)", "    0.1230000000E-01"},
      {0.0, "(G12.4)", "  0.0000E+00"},
      {1e12, "(G20.10)", "    0.1000000000E+13"},
      {-1e-150, "(G20.10)", "   -0.1000000000-149"},
      {2e200, "(G12.4)", "  0.2000+201"},
      {999.7, "(G10.3)", " 1000.    "},  // N = 999.7005 < 10^3: fixed form
      {0.99999, "(G10.4)", " 1.000    "},
      {0.099996, "(G10.4)", "0.1000    "},
      {0.0999949, "(G10.4)", "0.1000    "},
      {0.0999, "(G10.4)", "0.9990E-01"},
      {123.456, "(G10.3)", "  123.    "},
      {1234.5, "(G10.3)", " 0.123E+04"},
      {-123.456, "(G9.3)", "-123.    "},
      {-123.456, "(G8.3)", "********"},
      {std::numeric_limits<double>::quiet_NaN(), "(G8.2)", "********"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recs(c.layout, {c.x})[0], c.want) << c.x << " " << c.layout;
  }
  EXPECT_EQ(recs("('IGIRI,MINIMUM DISTANCE=',I3,G20.10)", {4, 0.0123})[0],
            "IGIRI,MINIMUM DISTANCE=  4    0.1230000000E-01");
}

TEST(RecordsLayout, BadLayoutsAreRejected) {
  for (const char* bad : {"I5", "(I5", "(Q5)", "(F9)", "(F9.)", "(5'x')", "(I5 I3)", "(0I5)",
                          "(I5))", "('open)"}) {
    EXPECT_THROW(Layout{bad}, std::invalid_argument) << bad;
  }
  EXPECT_NO_THROW(Layout("( i5 , 2x , 5f9.2 )"));
  EXPECT_NO_THROW(Layout("(2/' TEXT'/)"));
}

TEST_F(Records, ProgrammingErrorsInWritesEndTheRun) {
  // Without a unit the fault is thrown; on a unit it ends the run.
  EXPECT_THROW(kv::formatRecords(Layout("(' X')"), {1}), kv::RecordError);
  try {
    kv::formatRecords(Layout("(I5)"), {1.5});
    ADD_FAILURE() << "no RecordError";
  } catch (const kv::RecordError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("ITEM I5", 0), 0u) << e.what();
  }
  std::string out = expectStop([&] { units_.write(kv::CONSOLE, Layout("(' X')"), {1}); });
  EXPECT_EQ(out.rfind("*ERR* ", 0), 0u) << out;
  console_.str("");
  out = expectStop([&] { units_.write(kv::CONSOLE, Layout("(I5)"), {1.5}); });
  EXPECT_NE(out.find("*ERR* ITEM I5"), std::string::npos) << out;
  console_.str("");
  units_.open(20, path("OUT.TXT"), kv::OpenMode::Write);
  out = expectStop([&] { units_.write(20, Layout("(I5)"), {1.5}); });
  EXPECT_EQ(out, "*ERR* ITEM I5 OF RECORD LAYOUT (I5) GIVEN A VALUE THAT IS NOT AN INTEGER, WRITING " +
                     path("OUT.TXT") + "\n");
}

// ---------------------------------------------------------------------------
// List-directed output.

TEST(RecordsList, Forms) {
  using V = std::vector<std::string>;
  EXPECT_EQ(kv::formatList({"\\end{document}"}), V{"\\end{document}"});
  EXPECT_EQ(kv::formatList({7}), V{"           7"});
  EXPECT_EQ(kv::formatList({-2147483647 - 1}), V{" -2147483648"});
  EXPECT_EQ(kv::formatList({}), V{""});
  struct Case {
    double x;
    const char* want;
  } cases[] = {
      {1.5, "       1.5000000000000000"},
      {0.0, "       0.0000000000000000"},
      {-0.125, "      -0.1250000000000000"},
      {0x1p-11, "       0.0004882812500000"},
      {999999.5, "  999999.5000000000000000"},
      {1e6, "  1.0000000000000000D+006"},
      {-1234567.891, " -1.2345678910000001D+006"},
      {0.0001, "  1.0000000000000000D-004"},
      {1.0 / 3.0 * 1e-5, "  3.3333333333333333D-006"},
      {1e300, "  1.0000000000000001D+300"},
      {5e-324, "  4.9406564584124654D-324"},
      {std::numeric_limits<double>::infinity(), "*************************"},
  };
  for (const Case& c : cases) {
    auto r = kv::formatList({c.x});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], c.want) << c.x;
  }
  // Texts follow each other unchanged; a field that does not fit begins a new record.
  EXPECT_EQ(kv::formatList({"ARMA(1,1)     ", "NO CONVERGENCE"}), V{"ARMA(1,1)     NO CONVERGENCE"});
  // Five doubles after a short text fill a record of 132 columns; a sixth begins the next.
  auto r = kv::formatList({"DISTAN=", 1.0, 2.0, 3.0, 4.0, 5.0, 6.0});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].size(), 132u);
  EXPECT_EQ(r[0].substr(0, 57), "DISTAN=       1.0000000000000000       2.0000000000000000");
  EXPECT_EQ(r[1], "       6.0000000000000000");
}

// ---------------------------------------------------------------------------
// Units, reading and the end of the run.

TEST_F(Records, FilesKeepTheirRecordsExactly) {
  std::string f = path("OUT.TXT");
  units_.open(20, f, kv::OpenMode::Write);
  EXPECT_TRUE(units_.isOpen(20));
  units_.write(20, Layout("(' A',3X)"));
  units_.writeList(20, {"\\end{verbatim}"});
  units_.close(20);
  EXPECT_FALSE(units_.isOpen(20));
  units_.close(20);  // not connected: nothing happens
  EXPECT_EQ(slurp(f), " A   \n\\end{verbatim}\n");
  units_.open(20, f, kv::OpenMode::Append);
  units_.write(20, Layout("(I2)"), {5});
  units_.close(20);
  EXPECT_EQ(slurp(f), " A   \n\\end{verbatim}\n 5\n");
  units_.open(20, f, kv::OpenMode::Write);  // replaced
  units_.write(20, Layout("('NEW')"));
  // stop writes out and closes every unit
  expectStop([&] { units_.stop(0); }, 0);
  EXPECT_FALSE(units_.isOpen(20));
  EXPECT_EQ(slurp(f), "NEW\n");

  units_.write(kv::CONSOLE, Layout("(' LINE',I2)"), {1});
  units_.writeList(kv::CONSOLE, {7});
  EXPECT_EQ(console_.str(), " LINE 1\n           7\n");
  EXPECT_TRUE(units_.isOpen(kv::CONSOLE));
}

TEST_F(Records, FormattedReads) {
  std::string f = makeFile("DATA.DAT",
                           "    3   12 INCOME   1\r\n"
                           "   123.46" "    12346" "  1.5E2" " 1.5D-1" "- 12.5\n"
                           "12345E1\n"
                           "abcd\n"
                           "    HANNA               SMITH\n"
                           "last");
  units_.open(1, f, kv::OpenMode::Read);
  int a = 0, b = 0, flag = 0;
  std::string name(8, '?');
  ASSERT_TRUE(units_.read(1, Layout("(2I5,1X,A8,1X,I1)"), {a, b, name, flag}));
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 12);
  EXPECT_EQ(name, "INCOME  ");
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(units_.where(1), f + ", record 1");

  double x[5] = {-1, -1, -1, -1, -1};
  double blank = -1;
  ASSERT_TRUE(units_.read(1, Layout("(F9.2,F9.2,F7.0,F7.3,F6.1,F9.2)"),
                       {std::span<double>(x), blank}));
  EXPECT_EQ(x[0], 123.46);
  EXPECT_EQ(x[1], 123.46);  // no point: the last two digits are the fraction
  EXPECT_EQ(x[2], 150.0);
  EXPECT_EQ(x[3], 0.15);
  EXPECT_EQ(x[4], -12.5);   // blanks inside the field are ignored
  EXPECT_EQ(blank, 0.0);    // beyond the end of the record: blanks, read as 0

  double y = 0;
  ASSERT_TRUE(units_.read(1, Layout("(F9.2)"), {y}));
  EXPECT_EQ(y, 1234.5);

  std::string longer(5, '?'), shorter(2, '?');
  ASSERT_TRUE(units_.read(1, Layout("(A1,A3)"), {longer, shorter}));
  EXPECT_EQ(longer, "a    ");  // A1 into 5: one character and blanks
  EXPECT_EQ(shorter, "cd");     // A3 into 2: the last two characters

  std::vector<char> row(70, '?');
  ASSERT_TRUE(units_.read(1, Layout("(4X,70A1)"), {std::span<char>(row)}));
  EXPECT_EQ(std::string(row.begin(), row.begin() + 25), "HANNA               SMITH");
  EXPECT_EQ(std::string(row.begin() + 25, row.end()), std::string(45, ' '));

  ASSERT_TRUE(units_.read(1, Layout("()"), {}));  // skips the last record
  EXPECT_EQ(units_.where(1), f + ", record 6");
  EXPECT_FALSE(units_.read(1, Layout("(I5)"), {a}, kv::AtEnd::Branch));
  std::string out = expectStop([&] { units_.read(1, Layout("(I5)"), {a}); });
  EXPECT_NE(out.find("*ERR* "), std::string::npos);
  EXPECT_NE(out.find(f + ", record 7"), std::string::npos) << out;
}

TEST_F(Records, ReadsOverSeveralRecordsAndEndOfFileInside) {
  std::string f = makeFile("COEF.DAT", "1.0 2.0\n3.0\n");
  units_.open(1, f, kv::OpenMode::Read);
  double c[5] = {};
  // Reversion takes the next record for the third value; the fifth finds none.
  EXPECT_FALSE(units_.read(1, Layout("(2F4.1)"), {std::span<double>(c)}, kv::AtEnd::Branch));
  EXPECT_EQ(c[0], 1.0);
  EXPECT_EQ(c[1], 2.0);
  EXPECT_EQ(c[2], 3.0);
  EXPECT_EQ(c[3], 0.0);
}

TEST_F(Records, TextWhereANumberBelongsEndsTheRun) {
  struct Case {
    const char* record;
    const char* layout;
    bool integer;
  } cases[] = {
      {"   12a", "(F6.2)", false}, {"1.2.3", "(F5.1)", false}, {"  1E", "(F4.1)", false},
      {"  -", "(F3.0)", false},     {"   1.5", "(I6)", true},   {"x", "(I1)", true},
      {"1E999", "(F5.0)", false},
  };
  for (const Case& c : cases) {
    console_.str("");
    std::string f = makeFile("BAD.DAT", std::string("first\n") + c.record + "\n");
    units_.open(1, f, kv::OpenMode::Read);
    units_.read(1, Layout("()"), {});
    int i = 0;
    double d = 0;
    std::string out = expectStop([&] {
      if (c.integer) {
        units_.read(1, Layout(c.layout), {i});
      } else {
        units_.read(1, Layout(c.layout), {d});
      }
    });
    EXPECT_EQ(out.rfind("*ERR* ", 0), 0u) << c.record;
    EXPECT_NE(out.find(f + ", record 2"), std::string::npos) << out;
    EXPECT_FALSE(units_.isOpen(1)) << "stop closes every unit";
  }
}

TEST_F(Records, MissingFileAndUnconnectedUnits) {
  std::string missing = path("KORVELAN-REGRE1.DAT");
  std::string out = expectStop([&] { units_.open(1, missing, kv::OpenMode::Read); });
  EXPECT_EQ(out, "*ERR* CANNOT OPEN FILE " + missing + " FOR READING: No such file or directory\n");
  console_.str("");
  out = expectStop([&] { units_.open(2, dir_.string(), kv::OpenMode::Write); });
  EXPECT_EQ(out, "*ERR* CANNOT CREATE FILE " + dir_.string() + ": Is a directory\n");
  int i = 0;
  expectStop([&] { units_.read(3, Layout("(I5)"), {i}); });
  expectStop([&] { units_.write(19, Layout("(I5)"), {1}); });
  EXPECT_EQ(units_.where(19), "unit 19 (not connected)");
  out = expectStop([&] { units_.fatal("SOMETHING WRONG"); });
  EXPECT_NE(out.find("*ERR* SOMETHING WRONG\n"), std::string::npos);
}

TEST_F(Records, ListDirectedReads) {
  std::string f = makeFile("LIST.DAT",
                           "4,  5\n"
                           "6 7\n"
                           "  1.5D2 , -3\t.5E-1 \r\n"
                           "\n"
                           "1e3 2*8 .TRUE. f\n"
                           "'it''s' x /\n"
                           "4x\n");
  units_.open(1, f, kv::OpenMode::Read);
  int n[3] = {};
  ASSERT_TRUE(units_.readList(1, {std::span<int>(n)}));
  EXPECT_EQ(n[0], 4);
  EXPECT_EQ(n[1], 5);
  EXPECT_EQ(n[2], 6);  // 7 is ignored
  double d[3] = {};
  double e = 0;
  ASSERT_TRUE(units_.readList(1, {std::span<double>(d)}));  // starts after "6 7"
  EXPECT_EQ(d[0], 150.0);
  EXPECT_EQ(d[1], -3.0);
  EXPECT_EQ(d[2], 0.05);
  int r1 = 0, r2 = 0;
  bool t = false, fl = true;
  ASSERT_TRUE(units_.readList(1, {e, r1, r2, t, fl}));  // over an empty record
  EXPECT_EQ(e, 1000.0);
  EXPECT_EQ(r1, 8);
  EXPECT_EQ(r2, 8);
  EXPECT_TRUE(t);
  EXPECT_FALSE(fl);
  EXPECT_EQ(units_.where(1), f + ", record 5");
  std::string s1(6, '?'), s2(3, '?');
  int untouched = 42;
  ASSERT_TRUE(units_.readList(1, {s1, s2, untouched}));  // the slash ends the list
  EXPECT_EQ(s1, "it's  ");
  EXPECT_EQ(s2, "x  ");
  EXPECT_EQ(untouched, 42);

  std::string out = expectStop([&] { units_.readList(1, {untouched}); });
  EXPECT_NE(out.find("*ERR* "), std::string::npos);
  EXPECT_NE(out.find(f + ", record 7"), std::string::npos) << out;
}

TEST_F(Records, ListDirectedEndOfFile) {
  std::string f = makeFile("SHORT.DAT", "1 2\n3\n");
  units_.open(1, f, kv::OpenMode::Read);
  int n[4] = {};
  EXPECT_FALSE(units_.readList(1, {std::span<int>(n)}, kv::AtEnd::Branch));
  EXPECT_EQ(n[2], 3);
  units_.open(1, f, kv::OpenMode::Read);  // reopening starts from the first record
  std::string out = expectStop([&] { units_.readList(1, {std::span<int>(n)}); });
  EXPECT_NE(out.find(f + ", record 3"), std::string::npos) << out;
  units_.open(1, f, kv::OpenMode::Read);
  out = expectStop([&] { units_.readList(1, {n[0], n[1], n[2], n[3]}, kv::AtEnd::Fail); });
  EXPECT_NE(out.find("END OF FILE"), std::string::npos) << out;
}

// ---------------------------------------------------------------------------
// The 400-character record buffer.

TEST_F(Records, BufferRoundsARowToThePrintedDigits) {
  static const Layout row("(I5,2X,5F9.2)");
  kv::RecordBuffer buf;
  buf.write(row, {3, 1234.5678, 1.0, 40.004, 23.005, 0.375});
  EXPECT_EQ(buf.text().substr(0, 52), "    3    1234.57     1.00    40.00    23.00     0.38");
  EXPECT_EQ(buf.text().substr(52), std::string(400 - 52, ' '));
  int label = 0;
  double v[5] = {};
  buf.read(row, {label, std::span<double>(v)});
  EXPECT_EQ(label, 3);
  EXPECT_EQ(v[0], 1234.57);
  EXPECT_EQ(v[1], 1.0);
  EXPECT_EQ(v[2], 40.0);
  EXPECT_EQ(v[3], 23.0);
  EXPECT_EQ(v[4], 0.38);

  double x = 123.456;
  buf.write(Layout("(F9.2)"), {x});
  buf.read(Layout("(F9.2)"), {x});
  EXPECT_EQ(x, std::strtod("123.46", nullptr));

  // Fewer values than fields: the rest of the buffer is blank.
  buf.write(row, {1, 2.0});
  EXPECT_EQ(buf.text(), "    1       2.00" + std::string(400 - 16, ' '));
}

TEST(RecordsBuffer, HoldsOneRecordOnly) {
  kv::RecordBuffer buf;
  EXPECT_THROW(buf.write(Layout("(I5,/,I5)"), {1, 2}), kv::RecordError);
  EXPECT_THROW(buf.write(Layout("(F9.2)"), {1.0, 2.0}), kv::RecordError);  // reversion: a second record
  double a = 0, b = 0;
  EXPECT_THROW(buf.read(Layout("(F9.2,/,F9.2)"), {a, b}), kv::RecordError);
  EXPECT_THROW(buf.write(Layout("(A401)"), {"x"}), kv::RecordError);
  EXPECT_NO_THROW(buf.write(Layout("(A400)"), {"x"}));
  EXPECT_EQ(buf.text(), std::string(399, ' ') + "x");
}

TEST(RecordsBuffer, WriteNamesTheFirstValueThatDoesNotFit) {
  static const Layout row("(I5,2X,5F9.2)");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int label;
    std::vector<double> values;
    int want;
  } cases[] = {
      {3, {1.0, 2.0, 3.0, 4.0, 5.0}, 0},
      {3, {1.0, 2.0, 999999.994, -99999.994, 5.0}, 0},  // the widest that fit
      {3, {1.0, 2.0, 999999.996, 4.0, 5.0}, 4},         // rounds up to 1000000.00
      {3, {1.0, 2.0, 3.0, 4.0, -99999.996}, 6},
      {123456, {1.0, 2.0, 3.0, 4.0, 1e12}, 1},           // the first one counts
      {3, {nan, 2.0, 3.0, 4.0, 5.0}, 2},
      {3, {1.0, 2.0, 3.0, 4.0, 5.0, 1e12}, 0},           // a sixth value finds no field
  };
  for (const Case& c : cases) {
    kv::RecordBuffer buf;
    if (c.values.size() > 5) {
      EXPECT_THROW(buf.write(row, {c.label, std::span<const double>(c.values)}), kv::RecordError);
      continue;
    }
    int got = buf.write(row, {c.label, std::span<const double>(c.values)});
    EXPECT_EQ(got, c.want) << "label " << c.label << ", value " << (c.want >= 2 ? c.values[c.want - 2] : 0);
    if (c.want > 1) {
      EXPECT_EQ(buf.text().substr(7 + 9 * (c.want - 2), 9), "*********");
    }
  }
  kv::RecordBuffer buf;
  EXPECT_EQ(buf.write(Layout("(A3,G8.3,I2)"), {"NAME", 1e200, 7}), 2);
  EXPECT_EQ(buf.write(Layout("(A3,G8.3,I2)"), {"NAME", -123.456, 7}), 2);  // fixed form too wide
  EXPECT_EQ(buf.write(Layout("(A3,G8.3,I2)"), {"NAME", 123.456, 100}), 3);
  EXPECT_EQ(buf.text().substr(0, 13), "NAM123.    **");
}

TEST(RecordsBuffer, TextWhereANumberBelongsIsThrown) {
  kv::RecordBuffer buf;
  buf.write(Layout("(A9)"), {"*********"});
  double x = 0;
  try {
    buf.read(Layout("(F9.2)"), {x});
    ADD_FAILURE() << "no RecordError";
  } catch (const kv::RecordError& e) {
    EXPECT_EQ(std::string(e.what()),
              "INVALID NUMBER \"*********\" UNDER F9.2 IN COLUMNS 1-9 OF the 400-character record buffer");
  }
  // Control bytes are not copied into the message.
  buf.write(Layout("(A4)"), {std::string("1\0\r2", 4)});
  try {
    buf.read(Layout("(F4.0)"), {x});
    ADD_FAILURE() << "no RecordError";
  } catch (const kv::RecordError& e) {
    EXPECT_NE(std::string(e.what()).find("\"1??2\""), std::string::npos) << e.what();
  }
}

TEST(RecordsFixed, FormatFixedIsTheFieldOfALayout) {
  for (double x : {0.125, -0.125, 2.675, -0.001, 999.995, 1e22, 0.1, 5e-324, -0.0,
                   std::numeric_limits<double>::infinity()}) {
    for (auto [w, d] : {std::pair{9, 2}, {5, 2}, {3, 2}, {26, 2}, {28, 25}, {8, 0}, {1, 0}}) {
      EXPECT_EQ(kv::formatFixed(x, w, d), fixed1(x, w, d)) << x << " F" << w << "." << d;
    }
  }
  EXPECT_EQ(kv::formatFixed(10000.55, 9, 2), " 10000.55");
  EXPECT_EQ(kv::formatFixed(10000.55, 6, 0), "10001.");
  EXPECT_EQ(kv::formatFixed(-0.5, 3, 2), "***");
  EXPECT_THROW(kv::formatFixed(1.0, 0, 0), std::invalid_argument);
  EXPECT_THROW(kv::formatFixed(1.0, 9, -1), std::invalid_argument);
  EXPECT_THROW(kv::formatFixed(1.0, 9, 101), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Files from other editors.

TEST_F(Records, ByteOrderMarkAndCarriageReturnsAreNotData) {
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"plain", "ANNA SMITH\n 12\nlast"},
      {"byte-order mark", "\xEF\xBB\xBF" "ANNA SMITH\n 12\nlast"},
      {"one return", "ANNA SMITH\r\n 12\r\nlast\r"},
      {"several returns", "\xEF\xBB\xBF" "ANNA SMITH\r\r\r\n 12\r\r\nlast\r\r\r"},
  };
  for (const Case& c : cases) {
    std::string f = makeFile("CLASS.TXT", c.content);
    units_.open(1, f, kv::OpenMode::Read);
    std::string name(12, '?');
    int n = 0;
    std::string last(6, '?');
    ASSERT_TRUE(units_.read(1, Layout("(A12)"), {name})) << c.what;
    EXPECT_EQ(name, "ANNA SMITH  ") << c.what;
    ASSERT_TRUE(units_.read(1, Layout("(I3)"), {n})) << c.what;
    EXPECT_EQ(n, 12) << c.what;
    ASSERT_TRUE(units_.read(1, Layout("(A6)"), {last})) << c.what;
    EXPECT_EQ(last, "last  ") << c.what;
    EXPECT_FALSE(units_.read(1, Layout("()"), {}, kv::AtEnd::Branch)) << c.what;
    EXPECT_EQ(units_.where(1), f + ", record 3") << c.what;

    units_.open(1, f, kv::OpenMode::Read);  // and list-directed
    std::string first(4, '?');
    ASSERT_TRUE(units_.readList(1, {first})) << c.what;
    EXPECT_EQ(first, "ANNA") << c.what;
    ASSERT_TRUE(units_.readList(1, {n})) << c.what;
    EXPECT_EQ(n, 12) << c.what;
  }
  // A mark is skipped only at the start; a return inside a record stays.
  std::string f = makeFile("MID.TXT", "\xEF\xBB\xBF\n\xEF\xBB\xBF" "A\rB\r\n");
  units_.open(1, f, kv::OpenMode::Read);
  std::string rec(5, '?');
  ASSERT_TRUE(units_.read(1, Layout("(A5)"), {rec}));
  EXPECT_EQ(rec, "     ");
  ASSERT_TRUE(units_.read(1, Layout("(A5)"), {rec}));
  EXPECT_EQ(rec, "\xEF\xBB\xBF" "A\r");
  // A file of nothing but the mark has no record.
  f = makeFile("EMPTY.TXT", "\xEF\xBB\xBF");
  units_.open(1, f, kv::OpenMode::Read);
  EXPECT_FALSE(units_.read(1, Layout("(A5)"), {rec}, kv::AtEnd::Branch));
  EXPECT_EQ(units_.where(1), f + ", record 0");
}

// ---------------------------------------------------------------------------
// Output that cannot be written.

// A device on which every write fails with "No space left on device",
// written in append mode (a file opened for writing is made anew, and a link
// is never followed, so a name in the scratch folder cannot lead there).
class FullDevice : public Records {
 protected:
  void SetUp() override {
    Records::SetUp();
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  }
  std::string want() const { return "*ERR* CANNOT WRITE " + file_ + ": No space left on device"; }
  const std::string file_ = "/dev/full";
};

TEST_F(FullDevice, EndsTheRunWithOneLineNamingTheFile) {
  // Wherever the failure shows (at a write once the output buffer is full,
  // at the close, at the end of the run), one line and status 1.
  enum class End { Write, Close, Stop, StopAfterError } ends[] = {End::Write, End::Close, End::Stop,
                                                                  End::StopAfterError};
  for (End end : ends) {
    console_.str("");
    units_.open(21, path("OTHER.TXT"), kv::OpenMode::Write);
    units_.write(21, Layout("('KEPT')"));
    units_.open(20, file_, kv::OpenMode::Append);
    expectStop([&] {
      units_.write(20, Layout("(' \\begin{document}')"));
      units_.writeList(20, {"STUDENT", 1});
      switch (end) {
        case End::Write:
          for (int k = 0; k < 100000; ++k) units_.write(20, Layout("(I5,2X,5F9.2)"), {k, 1.0, 2.0});
          ADD_FAILURE() << "100000 records written to a full device";
          break;
        case End::Close: units_.close(20); break;
        case End::Stop: units_.stop(0); break;
        case End::StopAfterError: units_.fatal("SOMETHING ELSE"); break;
      }
    });
    std::vector<std::string> want{this->want()};
    if (end == End::StopAfterError) want.insert(want.begin(), "*ERR* SOMETHING ELSE");
    EXPECT_EQ(errorLines(), want) << static_cast<int>(end);
    EXPECT_FALSE(units_.isOpen(20));
    if (end != End::Close) {
      EXPECT_EQ(slurp(path("OTHER.TXT")), "KEPT\n") << "the other files are written out";
    }
    units_.close(21);
  }
}

// A file opened for writing is made anew, but a device is never removed to
// make it: it is refused.
// A name that is no regular file (here a pipe, as a device would be) is
// refused for writing, not removed to be made anew.
TEST_F(Records, ANameThatIsNoRegularFileIsNotRemovedToBeWrittenAnew) {
  const std::string pipe = path("EXAM001.TXT.PART");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string out = expectStop([&] { units_.open(20, pipe, kv::OpenMode::Write); });
  EXPECT_EQ(out, "*ERR* CANNOT CREATE FILE " + pipe + ": IT IS NOT A REGULAR FILE\n");
  EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST_F(FullDevice, ReportsStayOnTheConsoleWhenUnit6IsTheFile) {
  units_.open(kv::CONSOLE, file_, kv::OpenMode::Append);
  units_.write(kv::CONSOLE, Layout("(' STUDENT N.',I3)"), {1});
  expectStop([&] { units_.fatal("DATA FILE WRONG"); });
  EXPECT_EQ(errorLines(), (std::vector<std::string>{"*ERR* DATA FILE WRONG", want()}));
}

TEST(RecordsConsole, FailedConsoleEndsTheRunOnStandardError) {
  std::ostream broken(nullptr);  // every write fails
  kv::Units units(&broken);
  ::testing::internal::CaptureStderr();
  try {
    units.write(kv::CONSOLE, Layout("(' STUDENT N.',I3)"), {1});
    ADD_FAILURE() << "the run did not stop";
  } catch (const kv::Stop& s) {
    EXPECT_EQ(s.status, 1);
  }
  try {
    units.fatal("DATA FILE WRONG");
  } catch (const kv::Stop& s) {
    EXPECT_EQ(s.status, 1);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "*ERR* CANNOT WRITE THE CONSOLE: Input/output error\n*ERR* DATA FILE WRONG\n");
}

TEST(RecordsConsoleDeathTest, StandardOutputOnAFullDevice) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_EXIT(
      {
        if (std::freopen("/dev/full", "w", stdout) == nullptr) std::exit(3);
        kv::Units units;
        units.write(kv::CONSOLE, Layout("(' STUDENT N.',I3)"), {1});
        try {
          units.stop(0);
        } catch (const kv::Stop& s) {
          std::exit(s.status);
        }
        std::exit(4);
      },
      ::testing::ExitedWithCode(1), "\\*ERR\\* CANNOT WRITE STANDARD OUTPUT: No space left on device");
}

// ---------------------------------------------------------------------------
// Independent oracle for Fw.d: the exact decimal expansion of the double, as
// the C library prints it with far more digits than a double has, rounded by
// hand on the digit string.

std::string oracleFixed(double x, int w, int d) {
  if (!std::isfinite(x)) return std::string(w, '*');
  std::vector<char> buf(1500);
  std::snprintf(buf.data(), buf.size(), "%.1100f", std::fabs(x));
  std::string s(buf.data());
  size_t point = s.find('.');
  std::string intPart = s.substr(0, point);
  std::string frac = s.substr(point + 1);  // 1100 digits, all exact
  // All digits up to the d-th decimal, then the first dropped digit; beyond
  // the 20th significant digit the rounding is done there and zeros follow.
  std::string digits = intPart + frac.substr(0, d);
  char next = frac[d];
  size_t zeros = 0;
  size_t first = digits.find_first_not_of('0');
  if (first != std::string::npos && digits.size() - first > 20) {
    size_t cut = first + 20;
    next = digits[cut];
    zeros = digits.size() - cut;
    digits.resize(cut);
  }
  if (next >= '5') {  // half away from zero
    long k = static_cast<long>(digits.size()) - 1;
    while (k >= 0 && digits[k] == '9') digits[k--] = '0';
    if (k >= 0) {
      digits[k]++;
    } else {
      digits.insert(digits.begin(), '1');
    }
  }
  digits.append(zeros, '0');
  std::string ip = digits.substr(0, digits.size() - d);
  std::string fp = digits.substr(digits.size() - d);
  ip.erase(0, std::min(ip.find_first_not_of('0'), ip.size()));
  std::string sign = x < 0 ? "-" : "";
  std::string body = ip + "." + fp;
  if (ip.empty()) {
    if (d == 0) {
      body = "0.";
    } else if (static_cast<int>(sign.size() + body.size()) + 1 <= w) {
      body = "0" + body;
    }
  }
  std::string out = sign + body;
  if (static_cast<int>(out.size()) > w) return std::string(w, '*');
  return std::string(w - out.size(), ' ') + out;
}

TEST(RecordsOracle, FixedFieldsAgreeWithExactDecimalArithmetic) {
  std::mt19937_64 gen(20240611);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> coin(0, 9);
  std::vector<double> values;
  for (int k = 0; k < 3000; ++k) {
    double x = 0;
    switch (coin(gen)) {
      case 0:  // exact halves and quarters at several scales
        x = std::ldexp(static_cast<double>(gen() % 4096), -static_cast<int>(gen() % 12));
        break;
      case 1:  // near .xx5 and .xxx5
        x = std::floor(unit(gen) * 1e5) / 100.0 + 0.005;
        break;
      case 2: x = std::floor(unit(gen) * 1e6) / 1000.0 + 0.0005; break;
      case 3: x = unit(gen) * 1e4; break;
      case 4: x = unit(gen); break;
      case 5: x = std::pow(10.0, unit(gen) * 40 - 20); break;   // 1e-20 .. 1e20
      case 6: x = std::pow(10.0, unit(gen) * 600 - 300); break;  // the whole range
      case 7: x = std::ldexp(unit(gen), -1060); break;           // subnormal
      case 8: x = std::floor(unit(gen) * 1e9); break;            // integers
      default: x = (unit(gen) - 0.5) * std::pow(10.0, static_cast<int>(gen() % 8)); break;
    }
    if (gen() % 2) x = -x;
    values.push_back(x);
  }
  for (double x : {0.0, -0.0, 0.125, 2.675, -0.001, 0.5, 9.9e99, 1e20, 99999999999999999999.0,
                   0.995, 9.995, 0.05, 1e-5, 123456789012345678.0}) {
    values.push_back(x);
  }
  // A fixed set of layouts, widths 1 to 40 and 0 to 25 decimals (beyond 22 the
  // slow exact path), each used on a random part of the values.
  std::vector<std::pair<int, int>> shapes;
  for (int w = 1; w <= 40; w += 3) {
    for (int d = 0; d <= 25 && d < w + 2; d += 1 + (d > 6 ? 3 : 0)) shapes.emplace_back(w, d);
  }
  shapes.emplace_back(9, 2);
  shapes.emplace_back(5, 2);
  shapes.emplace_back(25, 16);
  shapes.emplace_back(36, 30);
  std::vector<Layout> layouts;
  for (auto [w, d] : shapes) layouts.emplace_back("(F" + std::to_string(w) + "." + std::to_string(d) + ")");
  for (double x : values) {
    for (int rep = 0; rep < 8; ++rep) {
      size_t s = rep < 2 ? shapes.size() - 4 + rep : gen() % shapes.size();
      auto [w, d] = shapes[s];
      std::string got = kv::formatRecords(layouts[s], {x}).at(0);
      std::string want = oracleFixed(x, w, d);
      ASSERT_EQ(got, want) << "x=" << x << " (%a: " << [&] {
        char b[64];
        std::snprintf(b, sizeof b, "%a", x);
        return std::string(b);
      }() << ") F" << w << "." << d;
    }
  }
}

}  // namespace
