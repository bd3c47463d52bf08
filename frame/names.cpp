#include "frame/names.hpp"

#include <cstdio>

#include "frame/records.hpp"
#include "frame/utf8.hpp"

namespace kv {

namespace {

// Columns 1-74 of a class-list record, the columns RDNAMES looks at, take at
// most this many bytes in UTF-8.
constexpr size_t RAWLEN = 4 * 74;

// A field of a record (UTF-8, counted in characters) as it goes into a name:
// its text up to its last non-blank character and one blank, or two blanks
// when the field is blank.
std::string namePart(std::string_view field) {
  const size_t last = field.find_last_not_of(' ');
  if (last == std::string_view::npos) return "  ";
  return std::string(field.substr(0, last + 1)) + ' ';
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

std::string joinName(std::string_view columns) {
  const std::string_view field1 = columns.substr(0, columnBytes(columns, 20));
  const std::string_view rest = columns.substr(field1.size());
  const std::string_view field2 = rest.substr(0, columnBytes(rest, 20));
  std::string name = namePart(field1) + namePart(field2);
  // Padded with blanks, or cut to its first 40 characters.
  const size_t width = textColumns(name);
  if (width > NAMELEN)
    name.resize(columnBytes(name, NAMELEN));
  else
    name.append(NAMELEN - width, ' ');
  return name;
}

void RDNAMES(Units& io, ClassList& names, int unit, int& NSTUD) {
  static const Layout record("(A)");
  std::string raw(RAWLEN, ' ');
  // A list that is not UTF-8 throughout comes from a program that saves
  // Windows-1252 (Latin-1): it is read as such, and its names are written in
  // UTF-8 like every other text of the exam files.
  io.open(unit, "NAMES.TXT", OpenMode::Read);
  bool utf8 = true;
  while (utf8 && io.read(unit, record, {raw}, AtEnd::Branch)) utf8 = isUtf8(raw, true);
  if (!utf8) {
    static const Layout note("(A)");
    io.write(CONSOLE, note,
             {" NAMES.TXT is not UTF-8: read as Windows-1252 (Latin-1), the names are written in UTF-8"});
  }
  io.open(unit, "NAMES.TXT", OpenMode::Read);
  NSTUD = 0;
  std::string converted;
  for (;;) {
    if (!io.read(unit, record, {raw}, AtEnd::Branch)) return;
    ++NSTUD;
    if (!utf8) converted = cp1252ToUtf8(raw);
    const std::string_view text = utf8 ? std::string_view(raw) : std::string_view(converted);
    // Columns 5-74, counted in characters.
    const std::string_view tail = text.substr(columnBytes(text, 4));
    const std::string_view chars = tail.substr(0, columnBytes(tail, 70));
    for (size_t i = 0; i < chars.size();) {
      const size_t len = utf8SequenceAt(chars, i);
      const char32_t c = len == 0 ? U' ' : codePointAt(chars, i, len);
      i += len == 0 ? 1 : len;
      if (c == U'\t')
        io.fatal(io.where(unit) + ": a tab in the name; names go in fixed columns, the surname "
                                  "in columns 5-24 and the first name in 25-44, padded with "
                                  "blanks: tabs are not allowed");
      if (c < 0x20 || (c >= 0x7f && c < 0xa0))
        io.fatal(io.where(unit) + ": a control character (code " + std::to_string(c) +
                 ") in the name; save the class list as plain text");
    }
    if (NSTUD <= MAXSTUD) names.STNAME(NSTUD) = joinName(chars);
  }
}

}  // namespace kv
