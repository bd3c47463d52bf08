#include "frame/names.hpp"

#include <cstdio>

#include "frame/records.hpp"

namespace kv {

namespace {

std::array<std::string, MAXSTUD>& table() {
  static std::array<std::string, MAXSTUD> names = [] {
    std::array<std::string, MAXSTUD> t;
    t.fill(std::string(NAMELEN, ' '));
    return t;
  }();
  return names;
}

// Position (1..20) of the last non-blank character of a 20-character field, or
// 1 when the field is blank.
int lastNonBlank(const char* field) {
  for (int i = 20; i >= 1; --i)
    if (field[i - 1] != ' ') return i;
  return 1;
}

}  // namespace

std::string& STNAME(int k) { return table().at(k - 1); }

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

void RDNAMES(int unit, int& NSTUD) {
  static const Layout record("(4X,70A1)");
  open(unit, "NAMES.TXT", OpenMode::Read);
  NSTUD = 0;
  char chars[70];
  for (;;) {
    if (!read(unit, record, {std::span<char>(chars, 70)}, AtEnd::Branch)) return;
    ++NSTUD;
    if (NSTUD <= MAXSTUD) STNAME(NSTUD) = joinName(std::string(chars, 70));
  }
}

void resetNamesForTest() { table().fill(std::string(NAMELEN, ' ')); }

}  // namespace kv
