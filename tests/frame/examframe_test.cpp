// The class list and the frame of both exam files.
#include <sstream>

#include "frame/examfiles.hpp"
#include "frame/names.hpp"
#include "test_support.hpp"
#include "tests/support/support.hpp"

namespace {

using kvtest::InScratchFolder;
namespace fs = std::filesystem;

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

// Class lists the reader refuses, each naming the record and saying why.
TEST_F(ClassList, RefusesTabsAndEndlessLinesNamingTheRecord) {
  const struct {
    const char* what;
    std::string text;
    const char* mentions;
  } cases[] = {
      {"a tab between the names", "1   ROSSI\tANNA\n",
       "NAMES.TXT, record 1: a tab in the name; names go in fixed columns, the surname in "
       "columns 5-24 and the first name in 25-44, padded with blanks: tabs are not allowed"},
      {"a NUL", std::string("1   ROSSI") + '\0' + "\n", "record 1: a control character (code 0)"},
      // A binary file, or a device like /dev/zero: no line end in sight.
      {"one endless line", "1   ROSSI\n" + std::string(3 << 20, 'x'),
       "NAMES.TXT, record 2: a record longer than 65536 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    console_.str("");
    writeFile("NAMES.TXT", c.text);
    int n = 0;
    try {
      kv::RDNAMES(io_, run_.names, 1, n);
      ADD_FAILURE() << "the run should have ended";
    } catch (const kv::Stop& s) {
      EXPECT_NE(s.status, 0);
    }
    EXPECT_EQ(console().rfind("*ERR* ", 0), 0u) << console();
    EXPECT_NE(console().find(c.mentions), std::string::npos) << console();
  }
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
  // The key of a run that ended on an error keeps its partial name.
  EXPECT_FALSE(fs::exists("EXAMOUT.TEX"));
  const auto lines = readLines("EXAMOUT.TEX.PART");
  ASSERT_EQ(lines.size(), 16u + 6u + 1u + 2u);
  EXPECT_EQ(lines[0], "\\documentclass{article}");
  EXPECT_EQ(lines[8], "\\oddsidemargin -1.5cm");
  EXPECT_EQ(lines[15], "\\begin{verbatim}");
  EXPECT_EQ(lines[16], " " + std::string(91, '*'));
  for (int r = 17; r <= 20; ++r) {
    ASSERT_EQ(lines[r].size(), 92u);
    EXPECT_EQ(lines[r].substr(0, 3), " * ");
    EXPECT_EQ(lines[r].substr(90), " *");
    EXPECT_EQ(lines[r].substr(3, 87), [&] {
      std::string t(kv::citationLines()[r - 17]);
      t.resize(87, ' ');
      return t;
    }());
  }
  EXPECT_EQ(lines[21], " " + std::string(91, '*'));
  EXPECT_EQ(lines[22],
            "*** THE RUN STOPPED ON AN ERROR BEFORE THE FIRST STUDENT: ESAME101: INSUFFICIENT "
            "DIMENSIONS");
  EXPECT_EQ(lines[23], "\\end{verbatim}");
  EXPECT_EQ(lines[24], "\\end{document}");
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
  EXPECT_EQ(readLines("EXAMOUT.TEX.PART").back(), "\\end{document}");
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
  // Under their partial names until the run ends normally.
  EXPECT_EQ(readLines("EXAM007.TXT"), std::vector<std::string>{"old contents"});
  EXPECT_EQ(readLines("EXAM007.TXT.PART"), std::vector<std::string>{"new"});
  EXPECT_THROW(io_.stop(0), kv::Stop);
  EXPECT_EQ(readLines("EXAM007.TXT"), std::vector<std::string>{"new"});
  EXPECT_EQ(readLines("EXAM300.TXT").size(), 6u);
  EXPECT_FALSE(fs::exists("EXAM007.TXT.PART"));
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
    const auto lines = readLines("EXAMOUT.TEX.PART");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(kvtest::stopNoteText(lines),
              "*** THE RUN STOPPED ON AN ERROR BEFORE THE FIRST STUDENT: " +
                  std::string(c.line).substr(6))
        << "the note names the first failing condition";
    EXPECT_EQ(lines[lines.size() - 2], "\\end{verbatim}");
    EXPECT_EQ(lines.back(), "\\end{document}");
  }
}

}  // namespace
