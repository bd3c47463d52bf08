// Field conversion both ways: numbers and texts into their fields, and the
// numbers of fields and list values back into doubles and integers.
//
// Numbers are written from the exact value of the double: the fixed-point and
// general fields round a remainder of exactly one half away from zero, which
// the C library's own rounding (to even) does not do, so the digits are rounded
// here. The rows of the data tables are rounded through these fields tens of
// thousands of times per student; that path allocates nothing.
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "frame/records_internal.hpp"
#include "frame/utf8.hpp"

namespace kv {
namespace records {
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
constexpr int MAX_DECIMALS = 100;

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
  if (v <= std::numeric_limits<std::uint64_t>::max()) {  // the common case, in 64-bit steps
    auto w = static_cast<std::uint64_t>(v);
    do {
      tmp[n++] = static_cast<char>('0' + static_cast<int>(w % 10));
      w /= 10;
    } while (w != 0);
    for (int k = 0; k < n; ++k) out[k] = tmp[n - 1 - k];
    return n;
  }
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

}  // namespace

bool fixedRoundTrip(double x, int w, int d, double& out, bool& fits) {
  if (!std::isfinite(x) || d < 0 || d > 15 || w < 1) return false;
  const double ax = std::fabs(x);
  std::uint64_t T = 0;
  if (ax != 0) {
    // ax = m × 2^e exactly (from its bits); T = m × 10^d / 2^-e rounded half
    // up, as roundFixed.
    const auto bits = std::bit_cast<std::uint64_t>(ax);
    const int biased = static_cast<int>(bits >> 52);  // the sign bit is 0
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const int e = biased == 0 ? -1074 : biased - 1075;
    if (e >= 0) return false;  // an integer of 2^53 or more
    const u128 P = static_cast<u128>(m) * POW10[d];
    const int s = -e;
    if (s < 128) {
      u128 t = P >> s;
      const u128 rem = P & ((static_cast<u128>(1) << s) - 1);
      if (rem >= (static_cast<u128>(1) << (s - 1))) ++t;
      if (t >= (static_cast<u128>(1) << 53)) return false;
      T = static_cast<std::uint64_t>(t);
    }
  }
  // putFixed takes the sign, the integer digits, the point and d decimals:
  // the field shows the value when T has at most w - 1 - sign digits and
  // there is room for the point and the decimals.
  const int room = w - 1 - (x < 0 ? 1 : 0);
  fits = room >= d && (room >= 16 || T < static_cast<std::uint64_t>(POW10[room]));
  static constexpr double P10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const double v = static_cast<double>(T) / P10[d];
  out = x < 0 ? -v : v;
  return true;
}

namespace {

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

bool putStars(RecordText& rec, int w) {
  rec.append(static_cast<size_t>(w), '*');
  return false;
}

// Room on the stack for the texts of ordinary numbers; longer ones go to the heap.
class Scratch {
 public:
  char* get(size_t n) {
    if (n <= sizeof small_) return small_;
    big_.resize(n);
    return big_.data();
  }

 private:
  char small_[192];
  std::string big_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Output of the data items.

bool putInt(RecordText& rec, long long v, int w) {
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%lld", v);
  if (n > w) return putStars(rec, w);
  rec.append(static_cast<size_t>(w - n), ' ');
  rec.append(buf, static_cast<size_t>(n));
  return true;
}

bool putFixed(RecordText& rec, double x, int w, int d) {
  if (!std::isfinite(x) || w < 1) return putStars(rec, w);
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
  if (len > w) return putStars(rec, w);
  rec.append(static_cast<size_t>(w - len), ' ');
  if (neg) rec.push('-');
  if (zero) rec.push('0');
  rec.append(R, static_cast<size_t>(intDigits));
  rec.push('.');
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
bool putGeneral(RecordText& rec, double x, int w, int d) {
  if (!std::isfinite(x)) return putStars(rec, w);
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
      return true;
    }
    rec.truncate(start);
    return putStars(rec, w);
  }
  char M[DIGITS_MAX];
  int E;
  roundSignificant(ax, d, M, &E);
  bool threeDigits = E > 99 || E < -99;
  int len = (x < 0 ? 1 : 0) + 2 + d + 4;
  if (len > w || E > 999 || E < -999) return putStars(rec, w);
  rec.append(static_cast<size_t>(w - len), ' ');
  if (x < 0) rec.push('-');
  rec.append("0.", 2);
  rec.append(M, static_cast<size_t>(d));
  char ex[16];
  int m;
  if (threeDigits) {
    m = std::snprintf(ex, sizeof ex, "%c%03d", E < 0 ? '-' : '+', E < 0 ? -E : E);
  } else {
    m = std::snprintf(ex, sizeof ex, "E%c%02d", E < 0 ? '-' : '+', E < 0 ? -E : E);
  }
  rec.append(ex, static_cast<size_t>(m));
  return true;
}

// A field is counted in characters: a name in UTF-8 with accents takes as
// many columns as it has letters, and a text too long is cut between two
// characters, never inside one.
void putAlpha(RecordText& rec, std::string_view s, int w) {
  if (w < 0) {  // a plain A: the text as it stands
    rec.append(s);
    return;
  }
  const size_t columns = textColumns(s);
  if (static_cast<size_t>(w) < columns) {
    rec.append(s.substr(0, columnBytes(s, static_cast<size_t>(w))));
  } else {
    rec.append(static_cast<size_t>(w) - columns, ' ');
    rec.append(s);
  }
}

void putListDouble(RecordText& rec, double x) {
  constexpr int LIST_DIGITS = 16;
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

ParseResult parseNumber(std::string_view raw, int d, double& out) {
  // The text without its blanks.
  Scratch compact;
  char* c = compact.get(raw.size());
  size_t m = 0;
  for (char ch : raw) {
    if (ch != ' ') c[m++] = ch;
  }
  if (m == 0) {
    out = 0;
    return ParseResult::Ok;
  }
  std::string_view t(c, m);
  size_t i = 0;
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
    char e = t[i];
    if (e != 'E' && e != 'e' && e != 'D' && e != 'd') return ParseResult::Bad;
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

  // Few digits and no exponent, as in every printed table: the digits make an
  // integer N below 2^53 counted in 10^-k with k <= 22, both exact doubles,
  // and one division rounds N / 10^k correctly, as strtod does.
  if (exponent == 0 && intPart.size() + fracPart.size() <= 15) {
    std::uint64_t N = 0;
    for (char ch : intPart) N = N * 10 + static_cast<std::uint64_t>(ch - '0');
    for (char ch : fracPart) N = N * 10 + static_cast<std::uint64_t>(ch - '0');
    const size_t k = point ? fracPart.size() : static_cast<size_t>(d);
    if (k <= 22) {
      static constexpr double P10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
      const double v = static_cast<double>(N) / P10[k];
      out = neg ? -v : v;
      return ParseResult::Ok;
    }
  }

  // The number as strtod reads it: sign, digits, point, digits, exponent.
  Scratch text;
  const size_t ud = static_cast<size_t>(d);
  char* s = text.get(m + ud + 32);
  size_t n = 0;
  auto add = [&](std::string_view part) {
    std::memcpy(s + n, part.data(), part.size());
    n += part.size();
  };
  if (neg) s[n++] = '-';
  if (point) {
    add(intPart.empty() ? std::string_view("0") : intPart);
    s[n++] = '.';
    add(fracPart);
  } else if (intPart.size() > ud) {
    // No point: the last d digits are the fraction.
    add(intPart.substr(0, intPart.size() - ud));
    s[n++] = '.';
    add(intPart.substr(intPart.size() - ud));
  } else {
    add("0.");
    std::memset(s + n, '0', ud - intPart.size());
    n += ud - intPart.size();
    add(intPart);
  }
  s[n++] = 'e';
  if (exponent < 0) s[n++] = '-';
  char digits[24];
  int k = 0;
  for (unsigned long e = static_cast<unsigned long>(exponent < 0 ? -exponent : exponent);
       k == 0 || e != 0; e /= 10) {
    digits[k++] = static_cast<char>('0' + e % 10);
  }
  while (k > 0) s[n++] = digits[--k];
  s[n] = '\0';
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s, &end);
  if (end != s + n) return ParseResult::Bad;
  if (errno == ERANGE && std::isinf(v)) return ParseResult::Range;
  out = v;
  return ParseResult::Ok;
}

ParseResult toInt(double v, int& out) {
  if (v != std::trunc(v)) return ParseResult::Bad;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    return ParseResult::Range;
  out = static_cast<int>(v);
  return ParseResult::Ok;
}

std::string printable(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return s;
}

}  // namespace records

std::string formatFixed(double x, int w, int d) {
  if (w < 1 || w > 100000 || d < 0 || d > records::MAX_DECIMALS) {
    throw std::invalid_argument("formatFixed: no field F" + std::to_string(w) + "." +
                                std::to_string(d));
  }
  std::string field(static_cast<size_t>(w), ' ');
  records::RecordText rec(field);
  records::putFixed(rec, x, w, d);
  return field;
}

}  // namespace kv
