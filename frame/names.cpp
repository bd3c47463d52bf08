#include "frame/names.hpp"

#include <cstdio>

#include "frame/examfiles.hpp"
#include "frame/records.hpp"
#include "frame/utf8.hpp"

namespace kv {

namespace {

// The bytes of a class-list record that RDNAMES reads. Columns 1-74, the
// columns it looks at, take at most 296 bytes in composed UTF-8; the room
// beyond is for accents saved as marks of their own, each a few bytes more.
constexpr size_t RAWLEN = 4096;

// A field of a record (UTF-8, counted in characters) as it goes into a name:
// its text up to its last non-blank character and one blank, or two blanks
// when the field is blank.
std::string namePart(std::string_view field) {
  const size_t last = field.find_last_not_of(' ');
  if (last == std::string_view::npos) return "  ";
  return std::string(field.substr(0, last + 1)) + ' ';
}

// The two fields of a record joined, before the name is cut to 40 characters.
std::string fullName(std::string_view columns) {
  const std::string_view field1 = columns.substr(0, columnBytes(columns, 20));
  const std::string_view rest = columns.substr(field1.size());
  const std::string_view field2 = rest.substr(0, columnBytes(rest, 20));
  return namePart(field1) + namePart(field2);
}

// The head of a record up to its last whole character: the read may stop
// inside one far beyond the name's columns.
std::string_view wholeCharacters(std::string_view s) {
  while (!s.empty() && !isUtf8(s)) s.remove_suffix(1);
  return s;
}

// A name for a console line: without its trailing blanks, and with every
// character that would show nothing (or move the text about, as a
// bidirectional override does) written as <U+202E>.
std::string shownName(std::string_view name) {
  std::string out;
  const std::string text = trimmed(name);
  for (size_t i = 0; i < text.size();) {
    const size_t len = utf8SequenceAt(text, i);
    const char32_t c = len == 0 ? U'?' : codePointAt(text, i, len);
    if (invisible(c))
      out += "<" + codePointName(c) + ">";
    else
      out.append(text, i, len == 0 ? 1 : len);
    i += len == 0 ? 1 : len;
  }
  return out;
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
  std::string name = fullName(columns);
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
  static const Layout text("(A)");
  std::string raw(RAWLEN, ' ');
  // A list that is not UTF-8 throughout comes from a program that saves
  // Windows-1252 (Latin-1): it is read as such, and its names are written in
  // UTF-8 like every other text of the exam files.
  io.open(unit, "NAMES.TXT", OpenMode::Read);
  bool utf8 = true;
  while (utf8 && io.read(unit, record, {raw}, AtEnd::Branch)) utf8 = isUtf8(raw, true);
  if (!utf8)
    io.write(CONSOLE, text,
             {" NAMES.TXT is not UTF-8: read as Windows-1252 (Latin-1), the names are written in UTF-8"});
  io.open(unit, "NAMES.TXT", OpenMode::Read);
  NSTUD = 0;
  bool refused = false;
  for (;;) {
    if (!io.read(unit, record, {raw}, AtEnd::Branch)) break;
    ++NSTUD;
    std::string recordText = composed(utf8 ? wholeCharacters(raw) : cp1252ToUtf8(raw));
    // A no-break space (as spreadsheets pad with) is a blank like any other.
    for (size_t at; (at = recordText.find("\xC2\xA0")) != std::string::npos;)
      recordText.replace(at, 2, " ");
    // Columns 5-74, counted in characters.
    const std::string_view tail = std::string_view(recordText).substr(columnBytes(recordText, 4));
    const std::string_view chars = tail.substr(0, columnBytes(tail, 70));
    // A tab or another control character refuses the list (each record
    // that holds one is named).
    std::string control;
    for (size_t i = 0; i < chars.size() && control.empty();) {
      const size_t len = utf8SequenceAt(chars, i);
      const char32_t c = len == 0 ? U' ' : codePointAt(chars, i, len);
      i += len == 0 ? 1 : len;
      if (c == U'\t')
        control = "a tab in the name; names go in fixed columns, the surname in columns 5-24 and "
                  "the first name in 25-44, padded with blanks: tabs are not allowed";
      else if (c < 0x20 || (c >= 0x7f && c < 0xa0))
        control = "a control character (code " + std::to_string(c) +
                  ") in the name; save the class list as plain text";
    }
    if (!control.empty()) {
      io.write(CONSOLE, text, {"*ERR* " + io.where(unit) + ": " + control});
      refused = true;
      continue;
    }
    if (NSTUD > MAXSTUD) continue;
    const std::string name = joinName(chars);
    names.STNAME(NSTUD) = name;
    names.keyTable.at(static_cast<size_t>(NSTUD - 1)) = keyText(name);
    // What the papers and the key print: every name whole, or a word why not.
    if (const std::string list = keyCannotSet(name); !list.empty()) {
      io.write(CONSOLE, text,
               {"*ERR* " + io.where(unit) + ": the name \"" + shownName(name) +
                "\" holds characters the solutions document cannot print: " + list +
                "; write the name in Latin letters, without them"});
      refused = true;
    } else if (trimmed(name).empty()) {
      io.write(CONSOLE, text,
               {" " + io.where(unit) + ": student " + NUM3(NSTUD) + " has a blank name"});
    } else if (textColumns(trimmed(fullName(chars))) > NAMELEN) {
      io.write(CONSOLE, text,
               {" " + io.where(unit) + ": the name of student " + NUM3(NSTUD) +
                " is longer than 40 characters and is printed as \"" + trimmed(name) + "\""});
    }
  }
  if (refused) io.stop(1);
  if (NSTUD == 0)
    io.write(CONSOLE, text,
             {" NAMES.TXT holds no names: the run writes one check exam on the data as read, "
              "in place of a class"});
}

}  // namespace kv
