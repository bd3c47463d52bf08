#include "frame/names.hpp"

#include <cstdio>

#include "frame/records.hpp"

namespace kv {

namespace {

// Position (1..20) of the last non-blank character of a 20-character field, or
// 1 when the field is blank.
int lastNonBlank(const char* field) {
  for (int i = 20; i >= 1; --i)
    if (field[i - 1] != ' ') return i;
  return 1;
}

}  // namespace

const std::string& NUM3(int k) {
  static const std::array<std::string, MAXSTUD> nums = [] {
    std::array<std::string, MAXSTUD> t;
    char buf[8];
    for (int i = 1; i <= MAXSTUD; ++i) {
      std::snprintf(buf, sizeof buf, "%03d", i);
      t[i - 1] = buf;
    }
    return t;
  }();
  return nums.at(k - 1);
}

std::string joinName(const std::string& chars70) {
  // Fields 1 and 2 with the column after each (the 21st counts as a blank).
  char f1[21], f2[21];
  for (int i = 0; i < 20; ++i) {
    f1[i] = i < static_cast<int>(chars70.size()) ? chars70[i] : ' ';
    f2[i] = 20 + i < static_cast<int>(chars70.size()) ? chars70[20 + i] : ' ';
  }
  f1[20] = f2[20] = ' ';
  const int l1 = lastNonBlank(f1), l2 = lastNonBlank(f2);
  std::string name(f1, f1 + l1 + 1);
  name.append(f2, f2 + l2 + 1);
  name.resize(NAMELEN, ' ');  // padded with blanks, or cut to its first 40 characters
  return name;
}

void RDNAMES(Units& io, ClassList& names, int unit, int& NSTUD) {
  static const Layout record("(4X,70A1)");
  io.open(unit, "NAMES.TXT", OpenMode::Read);
  NSTUD = 0;
  char chars[70];
  for (;;) {
    if (!io.read(unit, record, {std::span<char>(chars, 70)}, AtEnd::Branch)) return;
    ++NSTUD;
    for (const char c : chars) {
      if (c == '\t')
        io.fatal(io.where(unit) + ": a tab in the name; names go in fixed columns, the surname "
                                  "in columns 5-24 and the first name in 25-44, padded with "
                                  "blanks: tabs are not allowed");
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        io.fatal(io.where(unit) + ": a control character (code " +
                 std::to_string(static_cast<unsigned char>(c)) +
                 ") in the name; save the class list as plain text");
    }
    if (NSTUD <= MAXSTUD) names.STNAME(NSTUD) = joinName(std::string(chars, 70));
  }
}

}  // namespace kv
