// Fixed-format records: layouts, field conversion both ways, list-directed
// records, units and the 400-character record buffer.
//
// Numbers are written from the exact value of the double: the fixed-point and
// general fields round a remainder of exactly one half away from zero, which
// the C library's own rounding (to even) does not do, so the digits are rounded
// here. The rows of the data tables are rounded through these fields tens of
// thousands of times per student; that path allocates nothing.
#include "frame/records.hpp"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace kv {

// ---------------------------------------------------------------------------
// Parsed layouts.

struct Layout::Node {
  enum class Kind { Group, Text, Skip, Slash, Int, Fixed, General, Alpha };
  Kind kind = Kind::Group;
  int repeat = 1;           // repeat count of the item or group
  int w = 0;                // width; columns of nX; -1 for a plain A
  int d = 0;                // decimals of Fw.d, significant digits of Gw.d
  std::string text;         // a literal text, quotes undoubled
  std::vector<Node> items;  // the items of a group
  // Outermost group only: where processing resumes when the closing
  // parenthesis is reached and values remain, and whether that part of the
  // layout has a data item at all.
  size_t revert = 0;
  bool revertHasData = false;

  bool isData() const {
    return kind == Kind::Int || kind == Kind::Fixed || kind == Kind::General ||
           kind == Kind::Alpha;
  }
};

namespace {

using Node = Layout::Node;
using NodeKind = Layout::Node::Kind;

bool hasData(const std::vector<Node>& items, size_t from) {
  for (size_t i = from; i < items.size(); ++i) {
    if (items[i].isData()) return true;
    if (items[i].kind == NodeKind::Group && hasData(items[i].items, 0)) return true;
  }
  return false;
}

class LayoutParser {
 public:
  explicit LayoutParser(std::string_view text) : s_(text) {}

  Node parse() {
    Node root;
    skipBlanks();
    if (!take('(')) fail("it must begin with '('");
    root.items = parseList();
    skipBlanks();
    if (i_ != s_.size()) fail("text after the closing parenthesis");
    root.revert = 0;
    for (size_t k = 0; k < root.items.size(); ++k) {
      if (root.items[k].kind == NodeKind::Group) root.revert = k;
    }
    root.revertHasData = hasData(root.items, root.revert);
    return root;
  }

 private:
  [[noreturn]] void fail(const char* why) const {
    throw std::invalid_argument("bad record layout \"" + std::string(s_) + "\": " + why);
  }
  void skipBlanks() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  bool take(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  // An unsigned number, or -1 when none is there.
  int number() {
    skipBlanks();
    if (!isDigit(peek())) return -1;
    long v = 0;
    while (isDigit(peek())) {
      v = v * 10 + (s_[i_++] - '0');
      if (v > 100000) fail("number too large");
    }
    return static_cast<int>(v);
  }

  // The items up to and including the closing parenthesis of a group.
  std::vector<Node> parseList() {
    std::vector<Node> items;
    skipBlanks();
    if (take(')')) return items;
    for (;;) {
      items.push_back(parseItem());
      skipBlanks();
      if (take(')')) return items;
      if (take(',')) continue;
      // A record end needs no comma on either side of it.
      if (peek() == '/' || items.back().kind == NodeKind::Slash) continue;
      fail("expected ',' or ')'");
    }
  }

  Node parseItem() {
    Node n;
    int count = number();
    if (count == 0) fail("a count of 0");
    skipBlanks();
    char c = peek();
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    ++i_;
    switch (c) {
      case '\'':
        if (count != -1) fail("a count before a literal text");
        n.kind = NodeKind::Text;
        for (;;) {
          if (i_ >= s_.size()) fail("unclosed literal text");
          char t = s_[i_++];
          if (t == '\'') {
            if (peek() != '\'') break;
            ++i_;
          }
          n.text += t;
        }
        return n;
      case 'X':
        n.kind = NodeKind::Skip;
        n.w = count == -1 ? 1 : count;
        return n;
      case '/':
        n.kind = NodeKind::Slash;
        break;
      case 'I':
        n.kind = NodeKind::Int;
        n.w = number();
        if (n.w < 1) fail("I needs a width");
        break;
      case 'F':
      case 'G':
        n.kind = c == 'F' ? NodeKind::Fixed : NodeKind::General;
        n.w = number();
        if (n.w < 1) fail("F and G need a width");
        skipBlanks();
        if (!take('.')) fail("F and G need '.d'");
        n.d = number();
        if (n.d < 0) fail("F and G need '.d'");
        if (n.d > 100) fail("more than 100 digits");
        break;
      case 'A':
        n.kind = NodeKind::Alpha;
        n.w = number();
        if (n.w == 0) fail("A0");
        break;
      case '(':
        n.kind = NodeKind::Group;
        n.items = parseList();
        break;
      default:
        --i_;
        fail("unknown item");
    }
    n.repeat = count == -1 ? 1 : count;
    return n;
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

Layout::Layout(std::string_view text)
    : text_(text), root_(std::make_unique<Node>(LayoutParser(text).parse())) {}
Layout::~Layout() = default;
Layout::Layout(const Layout& o) : text_(o.text_), root_(std::make_unique<Node>(*o.root_)) {}
Layout& Layout::operator=(const Layout& o) {
  if (this != &o) {
    text_ = o.text_;
    root_ = std::make_unique<Node>(*o.root_);
  }
  return *this;
}

namespace {

// ---------------------------------------------------------------------------
// Exact decimal rounding.
//
// A rounded value is handed around as the decimal digits R of an integer (no
// leading zeros; "0" for zero) together with the power of ten it is counted in.

using u128 = unsigned __int128;

// Digits beyond this significant digit are written as 0.
constexpr int SIGNIFICANT = 20;
constexpr int NO_CAP = 100000;
// Big enough for every rounded integer of a layout field: at most 309 integer
// digits of a double and 100 decimals, plus a carry.
constexpr int DIGITS_MAX = 512;

constexpr std::array<u128, 39> makePowersOfTen() {
  std::array<u128, 39> p{};
  p[0] = 1;
  for (int k = 1; k < 39; ++k) p[k] = p[k - 1] * 10;
  return p;
}
constexpr std::array<u128, 39> POW10 = makePowersOfTen();

int u128Digits(u128 v, char* out) {
  char tmp[40];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  for (int k = 0; k < n; ++k) out[k] = tmp[n - 1 - k];
  return n;
}

// The significant digits D of the exact value of ax (finite, > 0), with
// ax = 0.D × 10^E. Returns the number of digits. A double's exact expansion has
// at most 767 significant digits, so printing 771 of them rounds nothing.
int exactDigits(double ax, char* digits, int* E) {
  char tmp[800];
  std::snprintf(tmp, sizeof tmp, "%.770e", ax);
  // tmp is "d.ddd...de±xxx".
  int n = 0;
  digits[n++] = tmp[0];
  int k = 2;
  while (tmp[k] != 'e') digits[n++] = tmp[k++];
  *E = std::atoi(tmp + k + 1) + 1;
  while (n > 1 && digits[n - 1] == '0') --n;
  return n;
}

// Rounds 0.D × 10^E to an integer count of 10^(E - keep), that is to its first
// `keep` digits, half away from zero; beyond the cap-th significant digit the
// digits are zeros. Writes R to out and returns its length.
int roundDigits(const char* D, int n, int keep, int cap, char* out) {
  if (keep < 0) {
    out[0] = '0';
    return 1;
  }
  if (keep == 0) {
    out[0] = D[0] >= '5' ? '1' : '0';
    return 1;
  }
  int kept = keep < cap ? keep : cap;
  for (int k = 0; k < kept; ++k) out[k] = k < n ? D[k] : '0';
  int len = kept;
  // Only the first dropped digit matters: 5 or more rounds the magnitude up,
  // whatever follows, and a remainder of exactly one half is 5 followed by zeros.
  if (kept < n && D[kept] >= '5') {
    int k = kept - 1;
    while (k >= 0 && out[k] == '9') out[k--] = '0';
    if (k >= 0) {
      ++out[k];
    } else {
      std::memmove(out + 1, out, static_cast<size_t>(len));
      out[0] = '1';
      ++len;
    }
  }
  for (int k = kept; k < keep; ++k) out[len++] = '0';
  return len;
}

// R = |x| × 10^d rounded half away from zero, for ax = |x| finite.
int roundFixed(double ax, int d, int cap, char* out) {
  if (ax == 0) {
    out[0] = '0';
    return 1;
  }
  if (d <= 22) {
    // ax = m × 2^e exactly, m an integer below 2^53; m × 10^d fits in 127 bits.
    int e;
    double fr = std::frexp(ax, &e);
    auto m = static_cast<std::uint64_t>(std::ldexp(fr, 53));
    e -= 53;
    u128 P = static_cast<u128>(m) * POW10[d];
    u128 T = 0;
    bool up = false;
    bool exact = true;
    if (e >= 0) {
      if (e >= 64 || (P >> (127 - e)) != 0) {
        exact = false;
      } else {
        T = P << e;
      }
    } else if (-e < 128) {
      int s = -e;
      T = P >> s;
      u128 rem = P & ((static_cast<u128>(1) << s) - 1);
      up = rem >= (static_cast<u128>(1) << (s - 1));
    }  // else P < 2^127 ≤ half of 2^-e: rounds to 0
    if (exact && (cap > 38 || T < POW10[cap])) return u128Digits(T + (up ? 1 : 0), out);
  }
  char D[800];
  int E;
  int n = exactDigits(ax, D, &E);
  return roundDigits(D, n, E + d, cap, out);
}

// The first `sig` significant digits of ax (finite), rounded half away from
// zero, as 0.R × 10^E; R has exactly `sig` digits (zeros for ax = 0).
void roundSignificant(double ax, int sig, char* out, int* E) {
  if (ax == 0) {
    for (int k = 0; k < sig; ++k) out[k] = '0';
    *E = 0;
    return;
  }
  char D[800];
  int n = exactDigits(ax, D, E);
  int len = roundDigits(D, n, sig, SIGNIFICANT, out);
  if (len > sig) ++*E;  // 0.999.. rounded up to 1.000..: one more power of ten
}

// ---------------------------------------------------------------------------
// Output of the data items; each appends exactly its field to the record.

void putStars(std::string& rec, int w) { rec.append(static_cast<size_t>(w), '*'); }

void putInt(std::string& rec, long long v, int w) {
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%lld", v);
  if (n > w) {
    putStars(rec, w);
    return;
  }
  rec.append(static_cast<size_t>(w - n), ' ');
  rec.append(buf, static_cast<size_t>(n));
}

// Fw.d. Returns false when the field was filled with asterisks.
bool putFixed(std::string& rec, double x, int w, int d) {
  if (!std::isfinite(x) || w < 1) {
    putStars(rec, w);
    return false;
  }
  char R[DIGITS_MAX];
  int n = roundFixed(std::fabs(x), d, SIGNIFICANT, R);
  bool neg = x < 0;  // a negative value that rounds to zero keeps its sign
  int intDigits = n > d ? n - d : 0;
  int len = (neg ? 1 : 0) + intDigits + 1 + d;
  bool zero = false;  // the 0 before the point of a magnitude below 1
  if (intDigits == 0 && len + 1 <= w) {
    zero = true;
    ++len;
  }
  if (len > w) {
    putStars(rec, w);
    return false;
  }
  rec.append(static_cast<size_t>(w - len), ' ');
  if (neg) rec += '-';
  if (zero) rec += '0';
  rec.append(R, static_cast<size_t>(intDigits));
  rec += '.';
  if (n < d) {
    rec.append(static_cast<size_t>(d - n), '0');
    rec.append(R, static_cast<size_t>(n));
  } else {
    rec.append(R + intDigits, static_cast<size_t>(d));
  }
  return true;
}

// Gw.d: fixed form in the first w - 4 columns when 0.1 <= N < 10^d, N being
// |x| + 0.5·10^-d; else "0.ddddE+xx".
void putGeneral(std::string& rec, double x, int w, int d) {
  if (!std::isfinite(x)) {
    putStars(rec, w);
    return;
  }
  double ax = std::fabs(x);
  // With R = |x|·10^d rounded half up: N >= 10^j exactly when R >= 10^(j+d),
  // so the digit count of R decides both bounds and the integer digits of N.
  char R[DIGITS_MAX];
  int n = roundFixed(ax, d, NO_CAP, R);
  bool nonZero = !(n == 1 && R[0] == '0');
  bool atLeastTenth = nonZero && n >= d;  // R >= 10^(d-1)
  bool belowTenPowD = n <= 2 * d;         // R < 10^(2d)
  if (atLeastTenth && belowTenPowD) {
    int k = n > d ? n - d : 0;
    size_t start = rec.size();
    if (w - 4 >= 1 && putFixed(rec, x, w - 4, d - k)) {
      rec.append(4, ' ');
    } else {
      rec.resize(start);
      putStars(rec, w);
    }
    return;
  }
  char M[DIGITS_MAX];
  int E;
  roundSignificant(ax, d, M, &E);
  bool threeDigits = E > 99 || E < -99;
  int len = (x < 0 ? 1 : 0) + 2 + d + 4;
  if (len > w || E > 999 || E < -999) {
    putStars(rec, w);
    return;
  }
  rec.append(static_cast<size_t>(w - len), ' ');
  if (x < 0) rec += '-';
  rec += "0.";
  rec.append(M, static_cast<size_t>(d));
  char ex[16];
  if (threeDigits) {
    std::snprintf(ex, sizeof ex, "%c%03d", E < 0 ? '-' : '+', E < 0 ? -E : E);
  } else {
    std::snprintf(ex, sizeof ex, "E%c%02d", E < 0 ? '-' : '+', E < 0 ? -E : E);
  }
  rec += ex;
}

void putAlpha(std::string& rec, std::string_view s, int w) {
  if (w < 0) w = static_cast<int>(s.size());  // a plain A: the text's own length
  if (static_cast<size_t>(w) < s.size()) {
    rec.append(s.substr(0, static_cast<size_t>(w)));
  } else {
    rec.append(static_cast<size_t>(w) - s.size(), ' ');
    rec.append(s);
  }
}

// List-directed fields.
constexpr int LIST_INT_WIDTH = 12;
constexpr int LIST_DOUBLE_WIDTH = 25;
constexpr int LIST_DIGITS = 16;
// A list-directed field that does not fit into the rest of a record of this
// length begins the next record. Five doubles fit one console line.
constexpr size_t LIST_RECORD_LENGTH = 132;

void putListDouble(std::string& rec, double x) {
  if (!std::isfinite(x)) {
    putStars(rec, LIST_DOUBLE_WIDTH);
    return;
  }
  double ax = std::fabs(x);
  if (ax == 0 || (ax >= 0x1p-11 && ax < 1e6)) {
    putFixed(rec, x, LIST_DOUBLE_WIDTH, LIST_DIGITS);
    return;
  }
  // One digit before the point, 16 after, letter D and a three-digit exponent.
  char M[DIGITS_MAX];
  int E;
  roundSignificant(ax, LIST_DIGITS + 1, M, &E);
  int exponent = E - 1;
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%s%c.%.*sD%c%03d", x < 0 ? "-" : "", M[0],
                        LIST_DIGITS, M + 1, exponent < 0 ? '-' : '+',
                        exponent < 0 ? -exponent : exponent);
  rec.append(static_cast<size_t>(LIST_DOUBLE_WIDTH - n), ' ');
  rec.append(buf, static_cast<size_t>(n));
}

// ---------------------------------------------------------------------------
// Input of numbers.

enum class ParseResult { Ok, Bad, Range };

// A number of a field or a list value: optional sign, digits, optional point,
// optional exponent (E or D, optional sign, digits). Blanks have been removed.
// Without a point the last d digits are the fraction. The empty text is 0.
ParseResult parseNumber(std::string_view t, int d, double& out) {
  static thread_local std::string clean;
  clean.clear();
  size_t i = 0;
  if (t.empty()) {
    out = 0;
    return ParseResult::Ok;
  }
  bool neg = false;
  if (t[i] == '+' || t[i] == '-') neg = t[i++] == '-';
  size_t intStart = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  std::string_view intPart = t.substr(intStart, i - intStart);
  bool point = false;
  std::string_view fracPart;
  if (i < t.size() && t[i] == '.') {
    point = true;
    size_t f = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    fracPart = t.substr(f, i - f);
  }
  if (intPart.empty() && fracPart.empty()) return ParseResult::Bad;
  long exponent = 0;
  if (i < t.size()) {
    char c = t[i];
    if (c != 'E' && c != 'e' && c != 'D' && c != 'd') return ParseResult::Bad;
    ++i;
    bool eneg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
    if (i == t.size()) return ParseResult::Bad;
    for (; i < t.size(); ++i) {
      if (t[i] < '0' || t[i] > '9') return ParseResult::Bad;
      if (exponent < 100000) exponent = exponent * 10 + (t[i] - '0');
    }
    if (eneg) exponent = -exponent;
  }
  if (neg) clean += '-';
  if (point) {
    clean.append(intPart.empty() ? std::string_view("0") : intPart);
    clean += '.';
    clean.append(fracPart);
  } else {
    // No point: the last d digits are the fraction.
    if (intPart.size() > static_cast<size_t>(d)) {
      clean.append(intPart.substr(0, intPart.size() - static_cast<size_t>(d)));
      clean += '.';
      clean.append(intPart.substr(intPart.size() - static_cast<size_t>(d)));
    } else {
      clean += "0.";
      clean.append(static_cast<size_t>(d) - intPart.size(), '0');
      clean.append(intPart);
    }
  }
  clean += 'e';
  clean += std::to_string(exponent);
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(clean.c_str(), &end);
  if (end != clean.c_str() + clean.size()) return ParseResult::Bad;
  if (errno == ERANGE && std::isinf(v)) return ParseResult::Range;
  out = v;
  return ParseResult::Ok;
}

// An integer value: a number without fraction within the range of int.
ParseResult toInt(double v, int& out) {
  if (v != std::trunc(v)) return ParseResult::Bad;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    return ParseResult::Range;
  out = static_cast<int>(v);
  return ParseResult::Ok;
}

// ---------------------------------------------------------------------------
// Walking the value and variable lists.

struct Value {
  enum class Kind { Int, Double, Text } kind;
  int i = 0;
  double d = 0;
  std::string_view s;
};

class ValueCursor {
 public:
  explicit ValueCursor(const OutList& values) {
    // The list lives until the end of the call that made this cursor.
    it_ = values.begin();
    end_ = values.end();
  }
  bool more() {
    while (it_ != end_ && sub_ >= count(*it_)) {
      ++it_;
      sub_ = 0;
    }
    return it_ != end_;
  }
  // Call only after more() returned true.
  Value next() {
    Value v{};
    const Out& o = *it_;
    switch (o.kind()) {
      case Out::Kind::Int: v.kind = Value::Kind::Int; v.i = o.i(); break;
      case Out::Kind::Double: v.kind = Value::Kind::Double; v.d = o.d(); break;
      case Out::Kind::Text: v.kind = Value::Kind::Text; v.s = o.s(); break;
      case Out::Kind::Ints: v.kind = Value::Kind::Int; v.i = o.is()[sub_]; break;
      case Out::Kind::Doubles: v.kind = Value::Kind::Double; v.d = o.ds()[sub_]; break;
      case Out::Kind::Texts: v.kind = Value::Kind::Text; v.s = o.ts()[sub_]; break;
    }
    ++sub_;
    return v;
  }

 private:
  static size_t count(const Out& o) {
    switch (o.kind()) {
      case Out::Kind::Ints: return o.is().size();
      case Out::Kind::Doubles: return o.ds().size();
      case Out::Kind::Texts: return o.ts().size();
      default: return 1;
    }
  }
  const Out* it_ = nullptr;
  const Out* end_ = nullptr;
  size_t sub_ = 0;
};

struct Target {
  enum class Kind { Int, Double, Text, Char, Bool } kind;
  int* i = nullptr;
  double* d = nullptr;
  std::string* s = nullptr;
  char* c = nullptr;
  bool* b = nullptr;
};

class TargetCursor {
 public:
  explicit TargetCursor(const InList& targets) {
    it_ = targets.begin();
    end_ = targets.end();
  }
  bool more() {
    while (it_ != end_ && sub_ >= count(*it_)) {
      ++it_;
      sub_ = 0;
    }
    return it_ != end_;
  }
  Target next() {
    Target t{};
    const In& o = *it_;
    switch (o.kind()) {
      case In::Kind::Int: t.kind = Target::Kind::Int; t.i = o.i(); break;
      case In::Kind::Double: t.kind = Target::Kind::Double; t.d = o.d(); break;
      case In::Kind::Text: t.kind = Target::Kind::Text; t.s = o.s(); break;
      case In::Kind::Bool: t.kind = Target::Kind::Bool; t.b = o.b(); break;
      case In::Kind::Ints: t.kind = Target::Kind::Int; t.i = &o.is()[sub_]; break;
      case In::Kind::Doubles: t.kind = Target::Kind::Double; t.d = &o.ds()[sub_]; break;
      case In::Kind::Texts: t.kind = Target::Kind::Text; t.s = &o.ts()[sub_]; break;
      case In::Kind::Chars: t.kind = Target::Kind::Char; t.c = &o.cs()[sub_]; break;
    }
    ++sub_;
    return t;
  }

 private:
  static size_t count(const In& o) {
    switch (o.kind()) {
      case In::Kind::Ints: return o.is().size();
      case In::Kind::Doubles: return o.ds().size();
      case In::Kind::Texts: return o.ts().size();
      case In::Kind::Chars: return o.cs().size();
      default: return 1;
    }
  }
  const In* it_ = nullptr;
  const In* end_ = nullptr;
  size_t sub_ = 0;
};

// ---------------------------------------------------------------------------
// Layout control, shared by reads and writes. The operation supplies more(),
// text(), skip(), slash() (end of record) and data().

template <class Op>
bool walk(const std::vector<Node>& items, size_t from, Op& op) {
  for (size_t k = from; k < items.size(); ++k) {
    const Node& it = items[k];
    switch (it.kind) {
      case NodeKind::Group:
        for (int r = 0; r < it.repeat; ++r) {
          if (!walk(it.items, 0, op)) return false;
        }
        break;
      case NodeKind::Text: op.text(it.text); break;
      case NodeKind::Skip: op.skip(it.w); break;
      case NodeKind::Slash:
        for (int r = 0; r < it.repeat; ++r) op.slash();
        break;
      default:
        for (int r = 0; r < it.repeat; ++r) {
          // With no value left, processing stops at the next data item.
          if (!op.more()) return false;
          op.data(it);
        }
    }
  }
  return true;
}

template <class Op>
void runLayout(const Layout& layout, Op& op) {
  const Node& root = layout.root();
  if (!walk(root.items, 0, op)) return;
  // Values remain at the closing parenthesis: a new record, and on from the
  // last group of the outermost level (or from the start).
  while (op.more()) {
    if (!root.revertHasData) {
      fatal("RECORD LAYOUT " + std::string(layout.text()) + " HAS NO FIELD FOR THE REMAINING VALUES");
    }
    op.slash();
    if (!walk(root.items, root.revert, op)) return;
  }
}

std::string kindName(const Node& it) {
  char buf[32];
  switch (it.kind) {
    case NodeKind::Int: std::snprintf(buf, sizeof buf, "I%d", it.w); break;
    case NodeKind::Fixed: std::snprintf(buf, sizeof buf, "F%d.%d", it.w, it.d); break;
    case NodeKind::General: std::snprintf(buf, sizeof buf, "G%d.%d", it.w, it.d); break;
    default:
      if (it.w < 0) return "A";
      std::snprintf(buf, sizeof buf, "A%d", it.w);
  }
  return buf;
}

[[noreturn]] void mismatch(const Layout& layout, const Node& it, const char* what) {
  fatal("ITEM " + kindName(it) + " OF RECORD LAYOUT " + std::string(layout.text()) +
        " GIVEN " + what);
}

// Where finished records go.
class RecordSink {
 public:
  virtual void put(std::string_view record) = 0;

 protected:
  ~RecordSink() = default;
};

class WriteOp {
 public:
  WriteOp(const Layout& layout, OutList values, RecordSink& sink, std::string& rec)
      : layout_(layout), values_(values), sink_(sink), rec_(rec) {
    rec_.clear();
  }
  bool more() { return values_.more(); }
  void text(std::string_view t) { rec_.append(t); }
  void skip(int n) { rec_.append(static_cast<size_t>(n), ' '); }
  void slash() {
    sink_.put(rec_);
    rec_.clear();
  }
  void data(const Node& it) {
    Value v = values_.next();
    switch (it.kind) {
      case NodeKind::Int:
        if (v.kind != Value::Kind::Int) mismatch(layout_, it, "A VALUE THAT IS NOT AN INTEGER");
        putInt(rec_, v.i, it.w);
        break;
      case NodeKind::Fixed:
        if (v.kind != Value::Kind::Double) mismatch(layout_, it, "A VALUE THAT IS NOT A DOUBLE");
        putFixed(rec_, v.d, it.w, it.d);
        break;
      case NodeKind::General:
        if (v.kind != Value::Kind::Double) mismatch(layout_, it, "A VALUE THAT IS NOT A DOUBLE");
        putGeneral(rec_, v.d, it.w, it.d);
        break;
      default:
        if (v.kind != Value::Kind::Text) mismatch(layout_, it, "A VALUE THAT IS NOT A TEXT");
        putAlpha(rec_, v.s, it.w);
    }
  }
  // The end of the operation: the current record is written even when empty.
  void finish() { slash(); }

 private:
  const Layout& layout_;
  ValueCursor values_;
  RecordSink& sink_;
  std::string& rec_;
};

// The record under construction, kept from call to call so that its storage
// is reused.
std::string& scratchRecord() {
  static std::string rec = [] {
    std::string s;
    s.reserve(1024);
    return s;
  }();
  return rec;
}

void formatTo(const Layout& layout, OutList values, RecordSink& sink) {
  WriteOp op(layout, values, sink, scratchRecord());
  runLayout(layout, op);
  op.finish();
}

void listTo(OutList values, RecordSink& sink) {
  std::string& rec = scratchRecord();
  rec.clear();
  static thread_local std::string field;
  ValueCursor vc(values);
  while (vc.more()) {
    Value v = vc.next();
    field.clear();
    switch (v.kind) {
      case Value::Kind::Int: putInt(field, v.i, LIST_INT_WIDTH); break;
      case Value::Kind::Double: putListDouble(field, v.d); break;
      case Value::Kind::Text: field.append(v.s); break;
    }
    if (!rec.empty() && rec.size() + field.size() > LIST_RECORD_LENGTH) {
      sink.put(rec);
      rec.clear();
    }
    rec += field;
  }
  sink.put(rec);
}

// Where records of a read come from. next() makes the next record current and
// returns false at the end of the file.
class RecordSource {
 public:
  virtual bool next(std::string_view& record) = 0;
  virtual std::string where() const = 0;
  virtual std::string whereNext() const = 0;

 protected:
  ~RecordSource() = default;
};

class ReadOp {
 public:
  ReadOp(const Layout& layout, InList targets, RecordSource& src, AtEnd atEnd)
      : layout_(layout), targets_(targets), src_(src), atEnd_(atEnd) {}

  // Every read begins with a new record.
  bool begin() {
    slash();
    return !ended_;
  }
  bool ended() const { return ended_; }

  bool more() { return !ended_ && targets_.more(); }
  void text(std::string_view t) { pos_ += t.size(); }
  void skip(int n) { pos_ += static_cast<size_t>(n); }
  void slash() {
    if (ended_) return;
    pos_ = 0;
    if (src_.next(rec_)) return;
    if (atEnd_ == AtEnd::Fail) fatal("END OF FILE READING " + src_.whereNext());
    ended_ = true;
  }
  void data(const Node& it) {
    Target t = targets_.next();
    size_t start = pos_;
    if (it.kind == NodeKind::Alpha) {
      readAlpha(it, t, start);
      return;
    }
    size_t w = static_cast<size_t>(it.w);
    pos_ += w;
    // The field without its blanks; columns beyond the end of the record are blanks.
    static thread_local std::string field;
    field.clear();
    for (size_t c = start; c < start + w && c < rec_.size(); ++c) {
      if (rec_[c] != ' ') field += rec_[c];
    }
    if (it.kind == NodeKind::Int && t.kind != Target::Kind::Int)
      mismatch(layout_, it, "A VARIABLE THAT IS NOT AN INTEGER");
    if (it.kind != NodeKind::Int && t.kind != Target::Kind::Double)
      mismatch(layout_, it, "A VARIABLE THAT IS NOT A DOUBLE");
    double v = 0;
    ParseResult r = parseNumber(field, it.kind == NodeKind::Int ? 0 : it.d, v);
    if (r == ParseResult::Ok) {
      if (t.kind == Target::Kind::Int) {
        r = toInt(v, *t.i);
      } else {
        *t.d = v;
      }
    }
    if (r != ParseResult::Ok) {
      std::string shown(rec_.substr(std::min(start, rec_.size()),
                                    std::min(w, rec_.size() - std::min(start, rec_.size()))));
      fatal(std::string(r == ParseResult::Bad ? "INVALID NUMBER \"" : "NUMBER OUT OF RANGE \"") +
            shown + "\" UNDER " + kindName(it) + " IN COLUMNS " + std::to_string(start + 1) +
            "-" + std::to_string(start + w) + " OF " + src_.where());
    }
  }

 private:
  void readAlpha(const Node& it, const Target& t, size_t start) {
    char* dst;
    size_t len;
    if (t.kind == Target::Kind::Text) {
      dst = t.s->data();
      len = t.s->size();
    } else if (t.kind == Target::Kind::Char) {
      dst = t.c;
      len = 1;
    } else {
      mismatch(layout_, it, "A VARIABLE THAT IS NOT A TEXT");
    }
    size_t w = it.w < 0 ? len : static_cast<size_t>(it.w);
    pos_ += w;
    auto col = [&](size_t c) { return c < rec_.size() ? rec_[c] : ' '; };
    if (w >= len) {
      for (size_t k = 0; k < len; ++k) dst[k] = col(start + w - len + k);
    } else {
      for (size_t k = 0; k < w; ++k) dst[k] = col(start + k);
      for (size_t k = w; k < len; ++k) dst[k] = ' ';
    }
  }

  const Layout& layout_;
  TargetCursor targets_;
  RecordSource& src_;
  AtEnd atEnd_;
  std::string_view rec_;
  size_t pos_ = 0;
  bool ended_ = false;
};

// ---------------------------------------------------------------------------
// Units.

constexpr int UNITS = 100;

struct Unit {
  bool open = false;
  OpenMode mode = OpenMode::Read;
  std::string name;
  std::ifstream in;
  std::ofstream out;
  long records = 0;   // number of the record most recently read
  std::string line;   // that record
};

std::array<Unit, UNITS>& units() {
  static std::array<Unit, UNITS> table;
  return table;
}

std::ostream* g_console = nullptr;

std::ostream& console() { return g_console ? *g_console : std::cout; }

void closeUnit(Unit& u) {
  if (!u.open) return;
  if (u.out.is_open()) {
    u.out.flush();
    u.out.close();
  }
  if (u.in.is_open()) u.in.close();
  u.open = false;
  u.name.clear();
  u.records = 0;
  u.line.clear();
}

void checkUnitNumber(int unit) {
  if (unit < 0 || unit >= UNITS) fatal("UNIT " + std::to_string(unit) + " DOES NOT EXIST");
}

class StreamSink final : public RecordSink {
 public:
  explicit StreamSink(std::ostream& out) : out_(out) {}
  void put(std::string_view record) override {
    out_.write(record.data(), static_cast<std::streamsize>(record.size()));
    out_.put('\n');
  }

 private:
  std::ostream& out_;
};

// The stream that unit `unit` writes to.
std::ostream& writableUnit(int unit) {
  checkUnitNumber(unit);
  Unit& u = units()[static_cast<size_t>(unit)];
  if (!u.open) {
    if (unit == CONSOLE) return console();
    fatal("WRITE ON UNIT " + std::to_string(unit) + ", WHICH IS NOT CONNECTED");
  }
  if (u.mode == OpenMode::Read) fatal("WRITE ON " + u.name + ", WHICH IS OPEN FOR READING");
  return u.out;
}

class UnitSource final : public RecordSource {
 public:
  explicit UnitSource(Unit& u) : u_(u) {}
  bool next(std::string_view& record) override {
    if (!std::getline(u_.in, u_.line)) return false;
    if (!u_.line.empty() && u_.line.back() == '\r') u_.line.pop_back();
    ++u_.records;
    record = u_.line;
    return true;
  }
  std::string where() const override { return u_.name + ", record " + std::to_string(u_.records); }
  std::string whereNext() const override {
    return u_.name + ", record " + std::to_string(u_.records + 1);
  }

 private:
  Unit& u_;
};

Unit& readableUnit(int unit) {
  checkUnitNumber(unit);
  Unit& u = units()[static_cast<size_t>(unit)];
  if (!u.open) {
    fatal("READ FROM UNIT " + std::to_string(unit) +
          (unit == CONSOLE ? ", THE CONSOLE, WHICH IS NOT READ" : ", WHICH IS NOT CONNECTED"));
  }
  if (u.mode != OpenMode::Read) fatal("READ FROM " + u.name + ", WHICH IS OPEN FOR WRITING");
  return u;
}

// ---------------------------------------------------------------------------
// List-directed input.

bool isSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }

class ListReader {
 public:
  ListReader(UnitSource& src, AtEnd atEnd) : src_(src), atEnd_(atEnd) {}

  bool run(InList targets) {
    if (!nextRecord()) return false;
    TargetCursor tc(targets);
    while (tc.more()) {
      // Values are separated by blanks, commas and record ends.
      while (pos_ >= rec_.size() || isSeparator(rec_[pos_])) {
        if (pos_ >= rec_.size()) {
          if (!nextRecord()) return false;
        } else {
          ++pos_;
        }
      }
      if (rec_[pos_] == '/') return true;  // a slash ends the list early
      std::string_view token = nextToken();
      // A repeat count: r*value gives the value r times, r* leaves r variables as they are.
      int repeat = 1;
      size_t star = token.find('*');
      if (star != std::string_view::npos && star > 0 && token[0] != '\'' && token[0] != '"') {
        std::string_view count = token.substr(0, star);
        double r = 0;
        int ri = 0;
        if (count.find_first_not_of("0123456789") != std::string_view::npos ||
            parseNumber(count, 0, r) != ParseResult::Ok || toInt(r, ri) != ParseResult::Ok ||
            ri < 1) {
          bad(token, "REPEAT COUNT");
        }
        repeat = ri;
        token = token.substr(star + 1);
      }
      for (int k = 0; k < repeat && tc.more(); ++k) {
        Target t = tc.next();
        if (!token.empty()) assign(t, token);
      }
    }
    return true;
  }

 private:
  bool nextRecord() {
    pos_ = 0;
    if (src_.next(rec_)) return true;
    if (atEnd_ == AtEnd::Fail) fatal("END OF FILE READING " + src_.whereNext());
    return false;
  }

  std::string_view nextToken() {
    size_t start = pos_;
    char q = rec_[pos_];
    if (q == '\'' || q == '"') {
      // A quoted text, the quote doubled inside it; it ends with its record.
      ++pos_;
      while (pos_ < rec_.size()) {
        if (rec_[pos_] == q) {
          if (pos_ + 1 < rec_.size() && rec_[pos_ + 1] == q) {
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        ++pos_;
      }
      return rec_.substr(start, pos_ - start);
    }
    while (pos_ < rec_.size() && !isSeparator(rec_[pos_]) && rec_[pos_] != '/') ++pos_;
    return rec_.substr(start, pos_ - start);
  }

  [[noreturn]] void bad(std::string_view token, const char* what) {
    fatal("INVALID " + std::string(what) + " \"" + std::string(token) + "\" IN " + src_.where());
  }

  void assign(const Target& t, std::string_view token) {
    switch (t.kind) {
      case Target::Kind::Int: {
        size_t i = (token[0] == '+' || token[0] == '-') ? 1 : 0;
        double v = 0;
        if (i == token.size() ||
            token.find_first_not_of("0123456789", i) != std::string_view::npos ||
            parseNumber(token, 0, v) != ParseResult::Ok) {
          bad(token, "INTEGER");
        }
        ParseResult r = toInt(v, *t.i);
        if (r != ParseResult::Ok) bad(token, "INTEGER");
        return;
      }
      case Target::Kind::Double: {
        ParseResult r = parseNumber(token, 0, *t.d);
        if (r != ParseResult::Ok) bad(token, "NUMBER");
        return;
      }
      case Target::Kind::Bool: {
        size_t i = token[0] == '.' ? 1 : 0;
        char c = i < token.size() ? token[i] : ' ';
        if (c == 'T' || c == 't') {
          *t.b = true;
        } else if (c == 'F' || c == 'f') {
          *t.b = false;
        } else {
          bad(token, "LOGICAL VALUE");
        }
        return;
      }
      case Target::Kind::Text:
      case Target::Kind::Char: {
        // A quoted text loses its quotes; the variable is padded with blanks or cut.
        char* dst = t.kind == Target::Kind::Text ? t.s->data() : t.c;
        size_t len = t.kind == Target::Kind::Text ? t.s->size() : 1;
        size_t n = 0;
        char q = token[0];
        if (q == '\'' || q == '"') {
          for (size_t k = 1; k < token.size(); ++k) {
            if (token[k] == q) {
              if (k + 1 < token.size() && token[k + 1] == q) {
                ++k;
              } else {
                break;
              }
            }
            if (n < len) dst[n] = token[k];
            ++n;
          }
        } else {
          for (size_t k = 0; k < token.size(); ++k, ++n) {
            if (n < len) dst[n] = token[k];
          }
        }
        for (; n < len; ++n) dst[n] = ' ';
        return;
      }
    }
  }

  UnitSource& src_;
  AtEnd atEnd_;
  std::string_view rec_;
  size_t pos_ = 0;
};

class VectorSink final : public RecordSink {
 public:
  void put(std::string_view record) override { records.emplace_back(record); }
  std::vector<std::string> records;
};

// The record buffer's one record.
class BufferSink final : public RecordSink {
 public:
  explicit BufferSink(char* buf) : buf_(buf) {}
  void put(std::string_view record) override {
    if (written_) fatal("A SECOND RECORD WRITTEN INTO THE 400-CHARACTER RECORD BUFFER");
    if (record.size() > static_cast<size_t>(RecordBuffer::SIZE)) {
      fatal("A RECORD OF " + std::to_string(record.size()) +
            " CHARACTERS WRITTEN INTO THE 400-CHARACTER RECORD BUFFER");
    }
    std::memcpy(buf_, record.data(), record.size());
    std::memset(buf_ + record.size(), ' ', RecordBuffer::SIZE - record.size());
    written_ = true;
  }

 private:
  char* buf_;
  bool written_ = false;
};

class BufferSource final : public RecordSource {
 public:
  explicit BufferSource(const char* buf) : buf_(buf) {}
  bool next(std::string_view& record) override {
    if (read_) fatal("A READ FROM THE 400-CHARACTER RECORD BUFFER NEEDS A SECOND RECORD");
    read_ = true;
    record = std::string_view(buf_, RecordBuffer::SIZE);
    return true;
  }
  std::string where() const override { return "the 400-character record buffer"; }
  std::string whereNext() const override { return where(); }

 private:
  const char* buf_;
  bool read_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// The end of a run.

void stop(int status) {
  for (Unit& u : units()) closeUnit(u);
  console().flush();
  throw Stop{status};
}

void fatal(std::string_view message) {
  std::ostream& out = console();
  out << "*ERR* " << message << '\n';
  stop(1);
}

std::string whereOnUnit(int unit) {
  if (unit < 0 || unit >= UNITS) return "unit " + std::to_string(unit) + " (no such unit)";
  const Unit& u = units()[static_cast<size_t>(unit)];
  if (u.open) return u.name + ", record " + std::to_string(u.records);
  if (unit == CONSOLE) return "the console";
  return "unit " + std::to_string(unit) + " (not connected)";
}

// ---------------------------------------------------------------------------
// Units.

void open(int unit, const std::string& fileName, OpenMode mode) {
  checkUnitNumber(unit);
  Unit& u = units()[static_cast<size_t>(unit)];
  closeUnit(u);
  switch (mode) {
    case OpenMode::Read:
      // A folder of that name opens on some systems and reads as empty: refuse it.
      if (std::error_code ec; std::filesystem::is_directory(fileName, ec))
        fatal("CANNOT READ " + fileName + ": IT IS A FOLDER, NOT A FILE");
      u.in.open(fileName, std::ios::in | std::ios::binary);
      if (!u.in.is_open()) fatal("CANNOT OPEN FILE " + fileName + " FOR READING");
      break;
    case OpenMode::Write:
      u.out.open(fileName, std::ios::out | std::ios::trunc | std::ios::binary);
      if (!u.out.is_open()) fatal("CANNOT CREATE FILE " + fileName);
      break;
    case OpenMode::Append:
      u.out.open(fileName, std::ios::out | std::ios::app | std::ios::binary);
      if (!u.out.is_open()) fatal("CANNOT OPEN FILE " + fileName + " FOR APPENDING");
      break;
  }
  u.open = true;
  u.mode = mode;
  u.name = fileName;
  u.records = 0;
}

void close(int unit) {
  if (unit < 0 || unit >= UNITS) return;
  closeUnit(units()[static_cast<size_t>(unit)]);
}

bool isOpen(int unit) {
  if (unit < 0 || unit >= UNITS) return false;
  return unit == CONSOLE || units()[static_cast<size_t>(unit)].open;
}

void setConsole(std::ostream* out) { g_console = out; }

void resetUnits() {
  for (Unit& u : units()) {
    try {
      closeUnit(u);
    } catch (...) {
    }
  }
}

// ---------------------------------------------------------------------------
// Transfers.

void write(int unit, const Layout& layout, OutList values) {
  StreamSink sink(writableUnit(unit));
  formatTo(layout, values, sink);
}

bool read(int unit, const Layout& layout, InList targets, AtEnd atEnd) {
  UnitSource src(readableUnit(unit));
  ReadOp op(layout, targets, src, atEnd);
  if (!op.begin()) return false;
  runLayout(layout, op);
  return !op.ended();
}

void writeList(int unit, OutList values) {
  StreamSink sink(writableUnit(unit));
  listTo(values, sink);
}

bool readList(int unit, InList targets, AtEnd atEnd) {
  UnitSource src(readableUnit(unit));
  ListReader reader(src, atEnd);
  return reader.run(targets);
}

std::vector<std::string> formatRecords(const Layout& layout, OutList values) {
  VectorSink sink;
  formatTo(layout, values, sink);
  return std::move(sink.records);
}

std::vector<std::string> formatList(OutList values) {
  VectorSink sink;
  listTo(values, sink);
  return std::move(sink.records);
}

RecordBuffer::RecordBuffer() { std::memset(buf_, ' ', SIZE); }

void RecordBuffer::write(const Layout& layout, OutList values) {
  BufferSink sink(buf_);
  formatTo(layout, values, sink);
}

void RecordBuffer::read(const Layout& layout, InList targets) {
  BufferSource src(buf_);
  ReadOp op(layout, targets, src, AtEnd::Fail);
  op.begin();
  runLayout(layout, op);
}

}  // namespace kv
