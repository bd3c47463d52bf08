// Texts in UTF-8: a character may take several bytes, and a printed field is
// counted in characters, so a name with accents keeps the width of its field
// and is never cut inside a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

// The length in bytes of the well-formed UTF-8 sequence that starts at s[i],
// or 0 when none does (a stray continuation byte, an overlong form, a
// surrogate, a value beyond U+10FFFF, or a sequence cut short by the end of s).
size_t utf8SequenceAt(std::string_view s, size_t i);

// Whether s is UTF-8 throughout. With `cutEnd`, a sequence that the end of s
// cuts short still counts as UTF-8: s is then the head of a longer text.
bool isUtf8(std::string_view s, bool cutEnd = false);

// The columns a text takes in a record: one for each well-formed UTF-8
// character, and one for each byte that belongs to none (so text in another
// encoding keeps one column a byte).
size_t textColumns(std::string_view s);

// The number of bytes of the first n columns of s (all of s when it has fewer).
size_t columnBytes(std::string_view s, size_t n);

// The code point of the well-formed sequence of `len` bytes at s[i].
char32_t codePointAt(std::string_view s, size_t i, size_t len);

// The text in composed form (Unicode NFC): a letter written as a base letter
// followed by a combining accent, as some systems and web forms save it,
// becomes the one character of the accented letter. s must be UTF-8.
std::string composed(std::string_view s);

// What a character is, as far as printing it goes: a letter, digit, sign or
// the blank (Graphic); an accent or other mark that goes on the character
// before it (Mark); a control or format character, such as a bidirectional
// override, or a line or paragraph separator (Control); a space other than
// the blank (Space); a code point of private use or none assigned (Unassigned).
enum class CharKind { Graphic, Mark, Control, Space, Unassigned };
CharKind charKind(char32_t c);

// Whether a character shows nothing of its own on a page or a console (or
// moves the text about): a Control, Space or Unassigned one.
inline bool invisible(char32_t c) {
  const CharKind k = charKind(c);
  return k == CharKind::Control || k == CharKind::Space || k == CharKind::Unassigned;
}

// "U+00E9": the code point as Unicode names it.
std::string codePointName(char32_t c);

// The UTF-8 bytes of the code point c.
std::string utf8Of(char32_t c);

// The UTF-8 text of a text in Windows-1252 (Latin-1 with the letters and signs
// that Windows puts in 0x80-0x9F). The five codes that Windows-1252 leaves
// undefined become the control characters of the same number.
std::string cp1252ToUtf8(std::string_view s);

}  // namespace kv
