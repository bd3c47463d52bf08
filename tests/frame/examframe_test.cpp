// The class list and the frame of both exam files.
#include <sstream>

#include "frame/examfiles.hpp"
#include "frame/names.hpp"
#include "test_support.hpp"

namespace {

using kvtest::InScratchFolder;

std::string field(const std::string& s) {
  std::string f = s;
  f.resize(20, ' ');
  return f;
}

TEST(JoinName, JoinsTheTwoFieldsWithOneBlank) {
  const struct {
    std::string f1, f2, name;
  } cases[] = {
      {"ROSSI", "ANNA", "ROSSI ANNA"},
      {"DE LUCA", "MARIO", "DE LUCA MARIO"},
      {"", "BRUNO", "  BRUNO"},
      {"", "", "    "},
      {"ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqrst", "ABCDEFGHIJKLMNOPQRST abcdefghijklmnopqrs"},
  };
  for (const auto& c : cases) {
    std::string expected = c.name;
    expected.resize(40, ' ');
    EXPECT_EQ(kv::joinName(field(c.f1) + field(c.f2)), expected) << c.f1 << "|" << c.f2;
  }
  // A record shorter than 44 columns reads as if padded with blanks.
  EXPECT_EQ(kv::joinName("ROSSI"), "ROSSI  " + std::string(33, ' '));
}

using ClassList = InScratchFolder;

TEST_F(ClassList, EveryRecordCountsAndOnly300AreStored) {
  std::string text;
  for (int i = 1; i <= 301; ++i) {
    char num[8];
    std::snprintf(num, sizeof num, "%-4d", i);
    text += i == 2 ? "\n" : num + field("NAME" + std::to_string(i)) + field("X") + "\n";
  }
  writeFile("NAMES.TXT", text);
  int n = -1;
  kv::RDNAMES(io_, run_.names, 1, n);
  EXPECT_EQ(n, 301);
  EXPECT_EQ(run_.names.STNAME(1), "NAME1 X" + std::string(33, ' '));
  EXPECT_EQ(run_.names.STNAME(2), std::string(40, ' '));  // a blank record is a student too
  EXPECT_EQ(run_.names.STNAME(300).substr(0, 9), "NAME300 X");
}

TEST_F(ClassList, EmptyListGivesNoStudents) {
  writeFile("NAMES.TXT", "");
  int n = -1;
  kv::RDNAMES(io_, run_.names, 1, n);
  EXPECT_EQ(n, 0);
}

TEST_F(ClassList, MissingListEndsTheRunNamingTheFile) {
  int n = 0;
  try {
    kv::RDNAMES(io_, run_.names, 1, n);
    FAIL() << "the run should have ended";
  } catch (const kv::Stop& s) {
    EXPECT_NE(s.status, 0);
  }
  EXPECT_NE(console().find("*ERR*"), std::string::npos);
  EXPECT_NE(console().find("NAMES.TXT"), std::string::npos);
}

TEST(Num3, NumbersWithThreeDigits) {
  EXPECT_EQ(kv::NUM3(1), "001");
  EXPECT_EQ(kv::NUM3(7), "007");
  EXPECT_EQ(kv::NUM3(300), "300");
}

using ExamFrame = InScratchFolder;

TEST_F(ExamFrame, SolutionsDocumentOfAFailedSetUpIsCompleteLatex) {
  kv::openSolutions(io_);
  EXPECT_THROW(kv::dimensionExit(io_, " ESAME101: INSUFFICIENT DIMENSIONS"), kv::Stop);
  EXPECT_EQ(console(), " ESAME101: INSUFFICIENT DIMENSIONS\n");
  const auto lines = readLines("EXAMOUT.TEX");
  const size_t box = 19;  // the preamble's records
  ASSERT_EQ(lines.size(), box + 6u + 2u);
  EXPECT_EQ(lines[0], "\\documentclass{article}");
  // The font lines: names in UTF-8, every Latin letter in the font.
  EXPECT_EQ(lines[1], "\\usepackage[T1]{fontenc}");
  EXPECT_EQ(lines[2], "\\usepackage[utf8]{inputenc}");
  EXPECT_EQ(lines[3], "\\usepackage{lmodern}");
  EXPECT_EQ(lines[11], "\\oddsidemargin -1.5cm");
  EXPECT_EQ(lines[box - 1], "\\begin{verbatim}");
  EXPECT_EQ(lines[box], " " + std::string(91, '*'));
  for (size_t r = box + 1; r <= box + 4; ++r) {
    ASSERT_EQ(lines[r].size(), 92u);
    EXPECT_EQ(lines[r].substr(0, 3), " * ");
    EXPECT_EQ(lines[r].substr(90), " *");
    EXPECT_EQ(lines[r].substr(3, 87), [&] {
      std::string t(kv::citationLines()[r - box - 1]);
      t.resize(87, ' ');
      return t;
    }());
  }
  EXPECT_EQ(lines[box + 5], " " + std::string(91, '*'));
  EXPECT_EQ(lines[box + 6], "\\end{verbatim}");
  EXPECT_EQ(lines[box + 7], "\\end{document}");
}

TEST_F(ExamFrame, SharedExitsWriteTheirMessages) {
  kv::openSolutions(io_);
  EXPECT_THROW(kv::disturbanceExit(io_, 2), kv::Stop);
  EXPECT_EQ(console(),
            " EQUATION WITH DISTURBANCE U(  2) DOES NOT APPEAR IN THE MODEL;\n"
            " EXECUTION TERMINATES\n");
  console_.str("");
  kv::openSolutions(io_);
  try {
    kv::sizeExit(io_);
  } catch (const kv::Stop& s) {
    EXPECT_NE(s.status, 0);
  }
  EXPECT_EQ(console(), "\n\n DIMENSION INSUFFICIENT.\n COMPUT.IMPOSSIBLE\n\n\n");
  EXPECT_EQ(readLines("EXAMOUT.TEX").back(), "\\end{document}");
}

TEST_F(ExamFrame, ExamFilesAreNamedByStudentAndReplaced) {
  for (int k : {7, 300}) {
    kv::openExamFile(io_, k);
    kv::writeCitationBox(io_, kv::EXAMFILE);
    kv::closeExamFile(io_);
  }
  writeFile("EXAM007.TXT", "old contents\n");
  kv::openExamFile(io_, 7);
  io_.writeList(kv::EXAMFILE, {"new"});
  kv::closeExamFile(io_);
  EXPECT_EQ(readLines("EXAM007.TXT"), std::vector<std::string>{"new"});
  EXPECT_EQ(readLines("EXAM300.TXT").size(), 6u);
}

// The dimension list of a program: the first condition that fails ends the run
// with the program's message as it stands and a line naming file, value and limit.
TEST_F(ExamFrame, CheckDimensionsReportsTheFirstFailingCondition) {
  using L = kv::Limit;
  const std::string message = " KORVELAN-TEST: INSUFFICIENT DIMENSIONS";
  struct Case {
    const char* name;
    L limits[3];
    const char* line;  // nullptr: every condition holds
  };
  const Case cases[] = {
      {"second of three fails first",
       {{"KORVELAN-TEST.DAT", "NSTOC", 1, L::AtMost, 2},
        {"NAMES.TXT", "names", 301, L::AtMost, 300},
        {"KORVELAN-TEST.DAT", "sample periods", 3, L::AtLeast, 5}},
       "*ERR* NAMES.TXT: names = 301, at most 300"},
      {"at least",
       {{"KORVELAN-TEST.DAT", "sample periods", 3, L::AtLeast, 5},
        {"NAMES.TXT", "names", 301, L::AtMost, 300},
        {"KORVELAN-TEST.DAT", "NSTOC", 1, L::AtMost, 2}},
       "*ERR* KORVELAN-TEST.DAT: sample periods = 3, at least 5"},
      {"bounds themselves hold",
       {{"NAMES.TXT", "names", 300, L::AtMost, 300},
        {"KORVELAN-TEST.DAT", "sample periods", 5, L::AtLeast, 5},
        {"KORVELAN-TEST.DAT", "regressors", -1, L::AtLeast, 0}},
       "*ERR* KORVELAN-TEST.DAT: regressors = -1, at least 0"},
      {"all hold",
       {{"NAMES.TXT", "names", 0, L::AtMost, 300},
        {"KORVELAN-TEST.DAT", "sample periods", 16, L::AtLeast, 5},
        {"KORVELAN-TEST.DAT", "NSTOC", 2, L::AtMost, 2}},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    kv::Run run("KORVELAN-TEST", &out);
    kv::openSolutions(run.io);
    const auto check = [&] {
      kv::checkDimensions(run.io, message, {c.limits[0], c.limits[1], c.limits[2]});
    };
    if (c.line == nullptr) {
      EXPECT_NO_THROW(check());
      EXPECT_EQ(out.str(), "");
      continue;
    }
    try {
      check();
      ADD_FAILURE() << "the run should have ended";
    } catch (const kv::Stop& s) {
      EXPECT_EQ(s.status, 1);
    }
    EXPECT_EQ(out.str(), message + "\n" + c.line + "\n");
    const auto lines = readLines("EXAMOUT.TEX");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "\\end{verbatim}");
    EXPECT_EQ(lines.back(), "\\end{document}");
  }
}

}  // namespace
