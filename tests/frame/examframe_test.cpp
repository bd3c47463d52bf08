// The class list and the frame of both exam files.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

#include "frame/examfiles.hpp"
#include "frame/names.hpp"
#include "frame/records.hpp"
#include "frame/utf8.hpp"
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

// A field of 20 characters (not bytes) of a text in UTF-8.
std::string field8(const std::string& s) { return s + std::string(20 - kv::textColumns(s), ' '); }

// A name of 40 characters whose text is `text`.
std::string name40(const std::string& text) { return text + std::string(40 - kv::textColumns(text), ' '); }

// Columns are counted in characters: a record in UTF-8 aligned in an editor
// gives its names without extra blanks, and a cut never falls inside a letter.
TEST(JoinName, JoinsTheTwoFieldsWithOneBlank) {
  const struct {
    std::string f1, f2, name;
  } cases[] = {
      {"ROSSI", "ANNA", "ROSSI ANNA"},
      {"DE LUCA", "MARIO", "DE LUCA MARIO"},
      {"", "BRUNO", "  BRUNO"},
      {"", "", "    "},
      {"ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnopqrst", "ABCDEFGHIJKLMNOPQRST abcdefghijklmnopqrs"},
      {"NÚÑEZ", "JOSÉ", "NÚÑEZ JOSÉ"},
      {"ŁUKASZEWICZ-BRZĘCZYK", "MAŁGORZATA", "ŁUKASZEWICZ-BRZĘCZYK MAŁGORZATA"},
      {"", "ÖRJAN", "  ÖRJAN"},
      // Two full fields: cut after the 19th character of field 2, which in
      // bytes would fall inside a two-byte letter.
      {"ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓ", "abcdefghijklmnopqrśt", "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓ abcdefghijklmnopqrś"},
      {"ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓ", "ÕÖØÙÚÛÜÝÞßàáâãäåæçèé", "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓ ÕÖØÙÚÛÜÝÞßàáâãäåæçè"},
  };
  for (const auto& c : cases) {
    const std::string name = kv::joinName(field8(c.f1) + field8(c.f2));
    EXPECT_EQ(name, name40(c.name)) << c.f1 << "|" << c.f2;
    EXPECT_TRUE(kv::isUtf8(name)) << name;
  }
  // A record shorter than 44 columns reads as if padded with blanks.
  EXPECT_EQ(kv::joinName("ROSSI"), "ROSSI  " + std::string(33, ' '));
}

TEST(Utf8, WellFormedSequencesOnly) {
  const struct {
    const char* what;
    std::string text;
    bool utf8, cutEnd;  // as a whole text, and as the head of a longer one
  } cases[] = {
      {"ASCII", "ROSSI ANNA", true, true},
      {"two, three and four bytes", "\xC5\x81\xE2\x82\xAC\xF0\x9F\x98\x80", true, true},
      {"Latin-1 letter", "M\xDCLLER", false, false},
      {"stray continuation", "A\x80", false, false},
      {"overlong slash", "\xC0\xAF", false, false},
      {"overlong three bytes", "\xE0\x80\xAF", false, false},
      {"surrogate", "\xED\xA0\x80", false, false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, false},
      {"cut after the lead byte", "ROSSI \xC5", false, true},
      {"cut after two of three", "ROSSI \xE2\x82", false, true},
      {"cut with a bad second byte", "ROSSI \xE0\x80", false, false},
      {"lead byte before a blank", "\xC5 ", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kv::isUtf8(c.text), c.utf8) << c.what;
    EXPECT_EQ(kv::isUtf8(c.text, true), c.cutEnd) << c.what;
  }
  // Columns: a character each, and a byte each where no character is.
  EXPECT_EQ(kv::textColumns("N\xC3\x9A\xC3\x91" "EZ"), 5u);
  EXPECT_EQ(kv::textColumns("M\xDCLLER"), 6u);
  EXPECT_EQ(kv::columnBytes("\xC5\x81\xC3\xB3" "d\xC5\xBA", 2), 4u);
  EXPECT_EQ(kv::columnBytes("AB", 5), 2u);
}

TEST(Utf8, Windows1252BecomesUtf8) {
  EXPECT_EQ(kv::cp1252ToUtf8("M\xDCLLER J\xDCRGEN"), "MÜLLER JÜRGEN");
  EXPECT_EQ(kv::cp1252ToUtf8("\x8A\x9E\x8C\x9F\x80\xE9\xFF"), "ŠžŒŸ€éÿ");
  // Undefined codes become the control characters of the same number.
  EXPECT_EQ(kv::cp1252ToUtf8("\x81\x90"), "\xC2\x81\xC2\x90");
}

using ClassList = InScratchFolder;

TEST_F(ClassList, Utf8ListIsReadInCharacters) {
  // Aligned in an editor: each field 20 characters, whatever their bytes.
  writeFile("NAMES.TXT", "1   " + field8("NÚÑEZ") + field8("JOSÉ") + "\n" +
                             "2   " + field8("ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓ") + field8("ÕÖØÙÚÛÜÝÞßàáâãäåæçè") + "\n" +
                             "3   " + field8("KOWALSKI") + field8("ANNA") + "\n");
  int n = -1;
  kv::RDNAMES(io_, run_.names, 1, n);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(run_.names.STNAME(1), name40("NÚÑEZ JOSÉ"));
  EXPECT_EQ(run_.names.STNAME(2), "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓ ÕÖØÙÚÛÜÝÞßàáâãäåæçè");
  EXPECT_EQ(run_.names.STNAME(3), name40("KOWALSKI ANNA"));
  EXPECT_EQ(console(), "");  // nothing to say about a list in UTF-8
}

TEST_F(ClassList, ListNotInUtf8IsReadAsWindows1252) {
  writeFile("NAMES.TXT", "1   M\xDCLLER              J\xDCRGEN\n"
                         "2   \x8AKODA               ZDEN\x9Aka\n"
                         "3   ROSSI               ANNA\n");
  int n = -1;
  kv::RDNAMES(io_, run_.names, 1, n);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(run_.names.STNAME(1), name40("MÜLLER JÜRGEN"));
  EXPECT_EQ(run_.names.STNAME(2), name40("ŠKODA ZDENška"));
  EXPECT_EQ(run_.names.STNAME(3), name40("ROSSI ANNA"));
  // Said once, however many records hold such letters.
  EXPECT_EQ(console(),
            " NAMES.TXT is not UTF-8: read as Windows-1252 (Latin-1), the names are written in UTF-8\n");
}

TEST_F(ClassList, ALongRecordCutInsideACharacterIsStillUtf8) {
  // The columns after 44 are not read; a record long enough that the read
  // stops inside a letter far beyond them does not make the list Latin-1.
  std::string rec = "1   " + field8("ŁOŚ") + field8("ŻANETA");
  while (rec.size() < 4095) rec += 'x';
  writeFile("NAMES.TXT", rec + "\xC5\x81 tail\n");
  int n = -1;
  kv::RDNAMES(io_, run_.names, 1, n);
  EXPECT_EQ(run_.names.STNAME(1), name40("ŁOŚ ŻANETA"));
  EXPECT_EQ(console(), "");
}

TEST_F(ClassList, ControlCharactersAreRefusedInEitherEncoding) {
  const struct {
    const char* what;
    std::string record;
    const char* message;
  } cases[] = {
      {"a C1 control in UTF-8", "1   ROSSI\xC2\x85              ANNA",
       "*ERR* NAMES.TXT, record 1: a control character (code 133)"},
      {"a code Windows-1252 leaves undefined", "1   M\xDCLLER              J\x81RGEN",
       "*ERR* NAMES.TXT, record 1: a control character (code 129)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    console_.str("");
    writeFile("NAMES.TXT", c.record + "\n");
    int n = 0;
    EXPECT_THROW(kv::RDNAMES(io_, run_.names, 1, n), kv::Stop);
    EXPECT_NE(console().find(c.message), std::string::npos) << console();
  }
}

TEST_F(ClassList, NameFieldsOfTheExamFilesAreCountedInCharacters) {
  // The title record head " nnn " and the 40-character name: the program's
  // own items begin in column 46, counted in characters.
  static const kv::Layout title("(1X,A3,1X,A40,'|')");
  const auto rec = kv::formatRecords(title, {kv::NUM3(7), name40("ŁUKASZEWICZ-BRZĘCZYK MAŁGORZATA")});
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(kv::textColumns(rec[0]), 46u);
  EXPECT_EQ(rec[0], " 007 " + name40("ŁUKASZEWICZ-BRZĘCZYK MAŁGORZATA") + "|");
  // A shorter field cuts between two characters, and pads in characters.
  static const kv::Layout cut("(A5,'|',A8,'|')");
  EXPECT_EQ(kv::formatRecords(cut, {"ŁÓDŹKA", "ÉTÉ"}).at(0), "ŁÓDŹK|     ÉTÉ|");
  // A text that is not UTF-8 keeps one column a byte.
  EXPECT_EQ(kv::formatRecords(cut, {"\xE9t\xE9s!!", "\xE9t\xE9"}).at(0), "\xE9t\xE9s!|     \xE9t\xE9|");
}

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
  // The run goes on as with 0 students, and the console says so.
  EXPECT_EQ(console(),
            " NAMES.TXT holds no names: the run writes one check exam on the data as read, in place "
            "of a class\n");
}

TEST_F(ClassList, DecomposedAccentsAreComposedBeforeColumnsAreCounted) {
  // As some systems save it: each accent a mark of its own after its letter.
  // An editor shows the fields aligned, the marks taking no column.
  const std::string dvorak = "DVOR\u030CA\u0301K", antonin = "ANTONI\u0301N";
  writeFile("NAMES.TXT", "1   " + dvorak + std::string(14, ' ') + antonin + std::string(13, ' ') +
                             "\n2   ROSSI               ANNA\n");
  int n = -1;
  kv::RDNAMES(io_, run_.names, 1, n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(run_.names.STNAME(1), name40("DVOŘÁK ANTONÍN"));
  EXPECT_EQ(run_.names.KEYNAME(1), name40("DVOŘÁK ANTONÍN"));
  EXPECT_EQ(run_.names.STNAME(2), name40("ROSSI ANNA"));
  EXPECT_EQ(console(), "");
}

// Every name prints whole in the papers and the key, or the list is refused
// with one line for each name the key cannot print (and for each record with
// a control character).
TEST_F(ClassList, NamesTheKeyCannotPrintAreRefusedEachWithItsRecord) {
  writeFile("NAMES.TXT", "1   " + field8("ΣΩΚΡΑΤΗΣ") + field8("ΑΝΝΑ") + "\n" +
                             "2   ROSSI    \a          ANNA\n" +
                             "3   " + field8("ABC\u202EDEF") + field8("X") + "\n" +
                             // Columns after 44 are not part of the name.
                             "4   BIANCHI             LUCA                ΣΧΟΛΙΟ 😀\n");
  int n = 0;
  try {
    kv::RDNAMES(io_, run_.names, 1, n);
    FAIL() << "the list should have been refused";
  } catch (const kv::Stop& s) {
    EXPECT_EQ(s.status, 1);
  }
  EXPECT_EQ(console(),
            "*ERR* NAMES.TXT, record 1: the name \"ΣΩΚΡΑΤΗΣ ΑΝΝΑ\" holds characters the solutions "
            "document cannot print: U+03A3 Σ, U+03A9 Ω, U+039A Κ, U+03A1 Ρ, U+0391 Α, U+03A4 Τ, "
            "U+0397 Η, U+039D Ν; write the name in Latin letters, without them\n"
            "*ERR* NAMES.TXT, record 2: a control character (code 7) in the name; save the class "
            "list as plain text\n"
            "*ERR* NAMES.TXT, record 3: the name \"ABC<U+202E>DEF X\" holds characters the "
            "solutions document cannot print: U+202E (a control or format character); write the "
            "name in Latin letters, without them\n");
}

TEST_F(ClassList, TheConsoleSaysWhichNamesAreBlankOrCut) {
  writeFile("NAMES.TXT", "1   ROSSI               ANNA\n"
                         // Padded with no-break spaces, as a spreadsheet may: blank too.
                         "\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\n"
                         "3   ŁUKASZEWICZ-BRZĘCZYKANNA-MARIA-ŁUCJA-ŹŚĆ\n"
                         // 39 letters and the joining blank: 40 characters, nothing cut.
                         "4   ABCDEFGHIJKLMNOPQRSTabcdefghijklmnopqrs \n");
  int n = -1;
  kv::RDNAMES(io_, run_.names, 1, n);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(run_.names.STNAME(3), "ŁUKASZEWICZ-BRZĘCZYK ANNA-MARIA-ŁUCJA-ŹŚ");
  EXPECT_EQ(console(),
            " NAMES.TXT, record 2: student 002 has a blank name\n"
            " NAMES.TXT, record 3: the name of student 003 is longer than 40 characters and is printed "
            "as \"ŁUKASZEWICZ-BRZĘCZYK ANNA-MARIA-ŁUCJA-ŹŚ\"\n");
}

// What a refusal line says of the characters the key cannot print.
TEST(KeyText, CharactersTheKeyCannotSetAreNamed) {
  const struct {
    std::string text, list;
  } cases[] = {
      {"ŁÓDŹ O’BRIEN \\end{verbatim}", ""},
      {"ΣΑΣα", "U+03A3 Σ, U+0391 Α, U+03B1 α"},
      {"A\u202EB", "U+202E (a control or format character)"},
      {"n\u0308 \uFE0F", "U+0308 (an accent or mark on no letter the key has), U+FE0F (an accent or "
                         "mark on no letter the key has)"},
      {"A\u2003B", "U+2003 (a space other than the blank)"},
      {"\uE000", "U+E000 (a private or unassigned code point)"},
      {"M\xC9LLER", "the byte 0xC9 (not UTF-8)"},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::keyCannotSet(c.text), c.list) << c.text;
}

TEST(KeyText, EveryNamePrintsAsWrittenInsideTheVerbatimBlock) {
  const struct {
    std::string text, key;
  } cases[] = {
      {"ROSSI ANNA", "ROSSI ANNA"},
      {"ŁUKASZEWICZ ŦOVE ĿEONOR O’BRIEN", "ŁUKASZEWICZ ŦOVE ĿEONOR O’BRIEN"},
      {"\\input{x} % \\\\ {", "\\input{x} % \\\\ {"},
      // The backslash that would end the block is the full-width one the
      // preamble sets as a backslash; the field keeps its characters.
      {"\\end{verbatim} X", "\uFF3Cend{verbatim} X"},
      {"A\\end{verbatim}\\end{verbatim}", "A\uFF3Cend{verbatim}\uFF3Cend{verbatim}"},
      {"\\end{verbatim*} \\end {verbatim}", "\\end{verbatim*} \\end {verbatim}"},
      // What the key cannot set (in the reason of a stop note) prints as "?".
      {"ΑΝΝΑ \u202E😀 \xC5", "???? ?? ?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kv::keyText(c.text), c.key) << c.text;
    EXPECT_EQ(kv::textColumns(kv::keyText(c.text)), kv::textColumns(c.text)) << c.text;
  }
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
  const size_t box = 27;  // the preamble's records
  ASSERT_EQ(lines.size(), box + 6u + 1u + 2u);
  EXPECT_EQ(lines[0], "\\documentclass{article}");
  // The font lines: names in UTF-8, every Latin letter in the font.
  EXPECT_EQ(lines[1], "\\usepackage[T1]{fontenc}");
  EXPECT_EQ(lines[2], "\\usepackage[utf8]{inputenc}");
  EXPECT_EQ(lines[3], "\\usepackage{lmodern}");
  EXPECT_EQ(lines[4].substr(0, 30), "\\DeclareUnicodeCharacter{0126}");
  EXPECT_EQ(lines[19], "\\oddsidemargin -1.5cm");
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
  EXPECT_EQ(lines[box + 6],
            "*** THE RUN STOPPED ON AN ERROR BEFORE THE FIRST STUDENT: ESAME101: INSUFFICIENT "
            "DIMENSIONS");
  EXPECT_EQ(lines[box + 7], "\\end{verbatim}");
  EXPECT_EQ(lines[box + 8], "\\end{document}");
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

namespace {

// The output of a shell command, or "" when it fails.
std::string commandOutput(const std::string& command, int* status) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    *status = ::pclose(p);
  } else {
    *status = -1;
  }
  return out;
}

}  // namespace

// The table of characters the key accepts in a name, against pdflatex: a key
// holding each of them, one a line between two bars, sets without an error
// and without a missing glyph, and every character takes one column of the
// typewriter type (the second bar of every line stands where that of "|x|"
// does), so the key's columns stay aligned.
TEST_F(ExamFrame, EveryCharacterTheKeyAcceptsIsSetOneColumnWide) {
  kv::openSolutions(io_);
  static const kv::Layout line("(A)");
  std::vector<std::string> lines;
  for (char32_t c = 0x20; c < 0x10000; ++c) {
    if (!kv::keySets(c)) continue;
    lines.push_back("|" + kv::utf8Of(c) + "|");
  }
  ASSERT_GT(lines.size(), 400u);
  for (const std::string& l : lines) io_.write(kv::SOLUTIONS, line, {l});
  EXPECT_THROW(kv::finishRun(io_), kv::Stop);
  ASSERT_TRUE(fs::exists("EXAMOUT.TEX"));

  int status = 0;
  commandOutput("pdflatex -interaction=nonstopmode -halt-on-error -no-shell-escape EXAMOUT.TEX", &status);
  ASSERT_EQ(status, 0) << "pdflatex could not set the key (see " << fs::current_path() << "/EXAMOUT.log)";
  std::ifstream logFile("EXAMOUT.log");
  const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  EXPECT_EQ(log.find("Missing character"), std::string::npos) << "a glyph is missing from the key's fonts";

  // Words with their boxes; the right edge of a line's last word.
  const std::string boxes = commandOutput("pdftotext -bbox EXAMOUT.pdf -", &status);
  ASSERT_EQ(status, 0);
  std::map<std::pair<int, long>, double> rightEdge;  // (page, line's top) -> right edge
  // Only words that end with a bar: an accent drawn apart (a cedilla, an
  // ogonek) is a word of its own a little lower.
  const std::regex word(R"re(<page |<word xMin="[0-9.]+" yMin="([0-9.]+)" xMax="([0-9.]+)" [^>]*>[^<]*\|</word>)re");
  int page = 0;
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator();
       ++it) {
    if ((*it)[1].length() == 0) {
      ++page;
      continue;
    }
    auto& edge = rightEdge[{page, std::lround(std::stod((*it)[1]) * 10)}];
    edge = std::max(edge, std::stod((*it)[2]));
  }
  // The box's lines and the page numbers are of other widths; the first
  // line of bars is that of the blank.
  std::vector<double> edges;
  for (const auto& [where, edge] : rightEdge)
    if (edge < 200) edges.push_back(edge);
  ASSERT_GE(edges.size(), lines.size());
  const double one = edges.front();
  size_t wrong = 0;
  for (double e : edges) wrong += std::abs(e - one) > 0.1;
  EXPECT_EQ(wrong, 0u) << "lines whose second bar is not where that of \"| |\" is";
}
