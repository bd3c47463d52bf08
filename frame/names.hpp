// The class list NAMES.TXT and the student table.
#pragma once

#include <array>
#include <string>

namespace kv {

inline constexpr int MAXSTUD = 300;  // names the student table holds
inline constexpr int NAMELEN = 40;

// STNAME(k): the 40-character name of student k (40 blanks until a list fills it).
std::string& STNAME(int k);
// NUM3(k): "001" .. "300", the number that names student k's exam file.
const std::string& NUM3(int k);

// Reads NAMES.TXT on `unit` into the student table: one name a record, columns
// 5-24 and 25-44 joined. NSTUD receives the number of records read, also when it
// exceeds 300 (no name beyond the 300th is stored). A missing file ends the run
// with a message naming it.
void RDNAMES(int unit, int& NSTUD);

// The name one class-list record gives (the joining rule of RDNAMES).
std::string joinName(const std::string& record);

// Blanks every name again. Tests only.
void resetNamesForTest();

}  // namespace kv
