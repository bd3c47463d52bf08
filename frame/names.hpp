// The class list NAMES.TXT and the student table.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kv {

class Units;

inline constexpr int MAXSTUD = 300;  // names the student table holds
inline constexpr int NAMELEN = 40;

// The student table of a run.
struct ClassList {
  ClassList() {
    table.fill(std::string(NAMELEN, ' '));
    keyTable.fill(std::string(NAMELEN, ' '));
  }
  // STNAME(k): the 40-character name of student k (40 blanks until a list
  // fills it), as the exam file prints it.
  std::string& STNAME(int k) { return table.at(static_cast<size_t>(k - 1)); }
  const std::string& STNAME(int k) const { return table.at(static_cast<size_t>(k - 1)); }
  // KEYNAME(k): the same name as the solutions document writes it (keyText),
  // which prints as the exam file does.
  const std::string& KEYNAME(int k) const { return keyTable.at(static_cast<size_t>(k - 1)); }

  std::array<std::string, MAXSTUD> table;
  std::array<std::string, MAXSTUD> keyTable;
};

// NUM3(k): "001" .. "300", the number that names student k's exam file.
const std::string& NUM3(int k);

// Reads NAMES.TXT on `unit` into the student table: one name a record, columns
// 5-24 and 25-44 joined. NSTUD receives the number of records read, also when it
// exceeds 300 (no name beyond the 300th is stored). A missing file, or a record
// holding a control character (which would be copied into the exam files), ends
// the run with a message naming the file and record.
// Columns are characters: a list in UTF-8 is read as such; a list that is not
// UTF-8 throughout is read as Windows-1252 (Latin-1), which one console line
// says, and its names are stored in UTF-8. A name is 40 characters, so it may
// take more than 40 bytes. A record is brought to composed form before its
// columns are counted, so an accent saved as a mark of its own is one
// character with its letter, as an editor shows it.
// A name holding a character the solutions document cannot print (Greek,
// Cyrillic, CJK, emoji, a format character such as a bidirectional override)
// is refused: one console line for each such name, then the run ends. The
// console also says which students have a blank name, whose name is cut to
// its 40 characters, and that an empty list has no names.
void RDNAMES(Units& io, ClassList& names, int unit, int& NSTUD);

// The name a class-list record gives, from its text in UTF-8 from column 5 on
// (the joining rule of RDNAMES).
std::string joinName(std::string_view columns);

}  // namespace kv
