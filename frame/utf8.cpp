/*
 * Checks, measures, decodes and re-encodes UTF-8 text. Every scan goes through utf8SequenceAt,
 * which takes the sequence length and the allowed range of the second byte from leadOf. Column and
 * offset counts move one well-formed sequence or one stray byte at a time. Composition and
 * character classes come from utf8proc, and Windows-1252 bytes are turned into UTF-8 through the
 * same encoder that utf8Of uses.
 */
#include "frame/utf8.hpp"

#include <utf8proc.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kv {

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length and the bounds of the second byte of the sequence a lead byte
// begins (the bounds rule out overlong forms, surrogates and values beyond
// U+10FFFF); length 0 for a byte that begins none.
struct Lead {
  size_t len;
  unsigned char lo, hi;
};

// Bytes 0xC0 and 0xC1 would only begin overlong two-byte forms, so they begin nothing. For 0xE0
// the second byte must be 0xA0 or more, so the overlong E0 80 80 is refused.
Lead leadOf(unsigned char c) {
  if (c < 0x80) return {1, 0, 0};
  if (c < 0xC2) return {0, 0, 0};
  if (c < 0xE0) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c < 0xF0) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c < 0xF4) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Whether the bytes from s[i] to the end of s are the start of a well-formed
// sequence that the end cuts short.
bool cutSequenceAt(std::string_view s, size_t i) {
  const Lead l = leadOf(static_cast<unsigned char>(s[i]));
  const size_t have = s.size() - i;
  // When the whole length is present, the sequence is not cut: it is malformed, and false is
  // returned. For example, with E2 82 at the end, have is 2 and the length is 3, so it counts as
  // cut.
  if (l.len <= 1 || have >= l.len) return false;
  if (have >= 2) {
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c1 < l.lo || c1 > l.hi) return false;
  }
  for (size_t k = 2; k < have; ++k)
    if (!continuation(static_cast<unsigned char>(s[i + k]))) return false;
  return true;
}

// Windows-1252 0x80-0x9F; the undefined five keep their own number.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

// Returns the length of a well-formed sequence at s[i], or 0. Needs i < s.size().
size_t utf8SequenceAt(std::string_view s, size_t i) {
  const Lead l = leadOf(static_cast<unsigned char>(s[i]));
  if (l.len <= 1) return l.len;
  if (s.size() - i < l.len) return 0;
  const auto c1 = static_cast<unsigned char>(s[i + 1]);
  if (c1 < l.lo || c1 > l.hi) return 0;
  for (size_t k = 2; k < l.len; ++k)
    if (!continuation(static_cast<unsigned char>(s[i + k]))) return 0;
  return l.len;
}

bool isUtf8(std::string_view s, bool cutEnd) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = utf8SequenceAt(s, i);
    // Only a sequence that is cut short by the end of s can pass. One that is bad anywhere else
    // fails the whole text.
    if (n == 0) return cutEnd && cutSequenceAt(s, i);
    i += n;
  }
  return true;
}

size_t textColumns(std::string_view s) {
  size_t columns = 0;
  // Each well-formed sequence counts one column, and so does each byte that begins none. So C3 A9
  // counts 1, and a lone 0xFF counts 1.
  for (size_t i = 0; i < s.size(); ++columns) {
    const size_t n = utf8SequenceAt(s, i);
    i += n == 0 ? 1 : n;
  }
  return columns;
}

// The byte offset just after the first n columns, counted as in textColumns. Stops at s.size()
// when s has fewer columns.
size_t columnBytes(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t column = 0; column < n && i < s.size(); ++column) {
    const size_t len = utf8SequenceAt(s, i);
    i += len == 0 ? 1 : len;
  }
  return i;
}

// len must be 1 to 4, as given by utf8SequenceAt. For E2 82 AC: 0x2, then (0x2<<6)|0x02 = 0x82,
// then (0x82<<6)|0x2C = 0x20AC.
char32_t codePointAt(std::string_view s, size_t i, size_t len) {
  static constexpr unsigned char kLeadBits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = static_cast<unsigned char>(s[i]) & kLeadBits[len];
  for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

std::string utf8Of(char32_t c) {
  std::string out;
  appendUtf8(out, c);
  return out;
}

std::string composed(std::string_view s) {
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                   static_cast<utf8proc_ssize_t>(s.size()), &out,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  // Frees the buffer that utf8proc allocated on every path out of this function. STABLE with
  // COMPOSE gives the composed normal form.
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
  // Only text that is not UTF-8 fails; it is left as it is.
  if (n < 0) return std::string(s);
  return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
}

CharKind charKind(char32_t c) {
  // The plain space counts as graphic. Other space separators, such as U+00A0, fall into Space.
  if (c == U' ') return CharKind::Graphic;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
      return CharKind::Mark;
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return CharKind::Control;
    case UTF8PROC_CATEGORY_ZS:
      return CharKind::Space;
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
      return CharKind::Unassigned;
    default:
      return CharKind::Graphic;
  }
}

std::string codePointName(char32_t c) {
  char buf[16];
  // At least four hex digits: U+00E9, U+20AC. The longest, U+10FFFF, fits in buf.
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

std::string cp1252ToUtf8(std::string_view s) {
  std::string out;
  // No byte here encodes to more than three bytes. The table's largest values, such as 0x20AC,
  // take three.
  out.reserve(3 * s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes 0xA0 to 0xFF keep their own number and become two bytes. Only 0x80 to 0x9F go through
    // kHigh.
    appendUtf8(out, c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c);
  }
  return out;
}

}  // namespace kv
