// A class list saved in Windows-1252 (Latin-1), as spreadsheets on Windows
// save it: the program says so once and writes the names in UTF-8, and every
// exam file and the solutions document are those of the same class in plain
// letters, letter for letter. (A list in UTF-8 is checked the same way, and
// the key set by pdflatex, for every program by tests/latex/key_check.sh.)
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/support.hpp"

namespace {

using namespace kvtest;

using ClassListEncoding = ProgramTest;

// The names in Windows-1252 bytes, each letter beyond ASCII with the plain
// letter that stands for it in the twin class, and its UTF-8 form.
struct Letter {
  char cp1252;
  const char* utf8;
  char plain;
};
const Letter kLetters[] = {
    {'\xDC', "Ü", 'U'}, {'\xDA', "Ú", 'U'}, {'\xD1', "Ñ", 'N'}, {'\xC9', "É", 'E'}, {'\x8A', "Š", 'S'},
    {'\x8E', "Ž", 'Z'}, {'\x8C', "Œ", 'O'}, {'\xDF', "ß", 's'}, {'\xC5', "Å", 'A'}, {'\xE9', "é", 'e'},
};

std::string field(std::string s) {
  s.resize(20, ' ');
  return s;
}

Records latin1List() {
  return {"1   " + field("M\xDCLLER") + field("J\xDCRGEN"),
          "2   " + field("N\xDA\xD1" "EZ") + field("JOS\xC9"),
          "3   " + field("\x8AKODA-\x8E" "ANETA") + field("\x8C" "DIPE"),
          "4   " + field("STRA\xDF" "E") + field("\xC5SA Ren\xE9" "e")};
}

// The text of the list with every letter of kLetters made plain.
std::string plainList(const Records& list) {
  std::string text;
  for (const std::string& r : list) {
    for (const char c : r) {
      char out = c;
      for (const Letter& l : kLetters)
        if (c == l.cp1252) out = l.plain;
      text += out;
    }
    text += '\n';
  }
  return text;
}

// A UTF-8 text with its accented letters made plain; a byte of any other
// letter beyond ASCII is left as it is, so it shows as a difference.
std::string madePlain(std::string text) {
  for (const Letter& l : kLetters) {
    const std::string from = l.utf8;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
      text.replace(at, from.size(), 1, l.plain);
  }
  return text;
}

TEST_F(ClassListEncoding, Windows1252ListIsWrittenInUtf8) {
  const Records list = latin1List();
  const fs::path plain = runFolder("plain", sampleData(), false);
  const fs::path latin = runFolder("latin1", sampleData(), list);
  {
    std::ofstream out(plain / "NAMES.TXT", std::ios::binary);
    out << plainList(list);
  }
  const RunResult one = runProgram(plain), two = runProgram(latin);
  ASSERT_EQ(one.status, 0) << one.console;
  ASSERT_EQ(two.status, 0) << two.console;

  // One console line says how the list was read; the rest is the plain run's.
  const std::string note =
      " NAMES.TXT is not UTF-8: read as Windows-1252 (Latin-1), the names are written in UTF-8\n";
  const size_t at = two.console.find(note);
  ASSERT_NE(at, std::string::npos) << two.console;
  EXPECT_EQ(two.console.find(note, at + 1), std::string::npos) << "said once";
  EXPECT_EQ(std::string(two.console).erase(at, note.size()), one.console);

  // The names in UTF-8, in 40-character fields.
  const Records title = readRecords(latin / "EXAM001.TXT");
  ASSERT_FALSE(title.empty());
  const std::string head = " 001 MÜLLER JÜRGEN" + std::string(27, ' ');  // 40 characters, 42 bytes
  EXPECT_EQ(title[0].substr(0, head.size()), head);
  EXPECT_NE(readBytes(latin / "EXAM003.TXT").find(" 003 ŠKODA-ŽANETA ŒDIPE "), std::string::npos);
  EXPECT_NE(readBytes(latin / "EXAMOUT.TEX").find(" 004 STRAßE ÅSA Renée "), std::string::npos);

  // Letter for letter the plain class's files.
  const std::vector<std::string> exams = examFiles(plain);
  ASSERT_EQ(exams, examNames(4));
  ASSERT_EQ(examFiles(latin), exams);
  for (const std::string& f : exams) EXPECT_EQ(madePlain(readBytes(latin / f)), readBytes(plain / f)) << f;
  EXPECT_EQ(madePlain(readBytes(latin / "EXAMOUT.TEX")), readBytes(plain / "EXAMOUT.TEX"));
}

}  // namespace
