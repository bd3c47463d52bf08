// What the parts of the record layer share: the parsed layout, the record
// under construction, field conversion, the walks over value and variable
// lists, and where records go to and come from. Callers use records.hpp.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "frame/records.hpp"

namespace kv {

// ---------------------------------------------------------------------------
// Parsed layouts (layout.cpp).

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

namespace records {

using Node = Layout::Node;
using NodeKind = Layout::Node::Kind;

// "I5", "F9.2", "G20.10", "A8" or "A": a data item as messages name it.
std::string itemName(const Node& item);

// ---------------------------------------------------------------------------
// The record under construction.
//
// Characters are appended at its end. Over a std::string it grows as needed
// (the string's size is its storage, kept from record to record so that it is
// reused); over fixed storage, such as the record buffer, it keeps counting
// past the end without storing, so that a record too long is seen whole.
class RecordText {
 public:
  RecordText(char* storage, size_t capacity) : p_(storage), cap_(capacity) {}
  explicit RecordText(std::string& storage)
      : p_(storage.data()), cap_(storage.size()), grow_(&storage) {}

  size_t size() const { return size_; }
  bool fits() const { return size_ <= cap_; }
  // The stored characters: the whole record when it fits.
  std::string_view view() const { return std::string_view(p_, std::min(size_, cap_)); }

  void clear() { size_ = 0; }
  void truncate(size_t n) { size_ = std::min(size_, n); }
  void push(char c) {
    if (room(1) != 0) p_[size_] = c;
    ++size_;
  }
  // room() may move the storage, so it runs before the destination is taken.
  void append(size_t n, char c) {
    if (n == 0) return;
    const size_t k = room(n);
    std::memset(p_ + std::min(size_, cap_), c, k);
    size_ += n;
  }
  void append(const char* s, size_t n) {
    if (n == 0) return;
    const size_t k = room(n);
    std::memcpy(p_ + std::min(size_, cap_), s, k);
    size_ += n;
  }
  void append(std::string_view s) { append(s.data(), s.size()); }

 private:
  // How many of the next n characters the storage takes.
  size_t room(size_t n) {
    if (size_ + n > cap_ && grow_ != nullptr) grow(size_ + n);
    return size_ >= cap_ ? 0 : std::min(n, cap_ - size_);
  }
  void grow(size_t need) {
    grow_->resize(std::max(need, 2 * cap_ + 64));
    p_ = grow_->data();
    cap_ = grow_->size();
  }

  char* p_;
  size_t cap_;
  size_t size_ = 0;
  std::string* grow_ = nullptr;
};

// ---------------------------------------------------------------------------
// Field conversion (fields.cpp). Each put appends exactly its field of w
// columns and returns false when the value did not fit and the field was
// filled with asterisks.

bool putInt(RecordText& rec, long long v, int w);
bool putFixed(RecordText& rec, double x, int w, int d);  // Fw.d
bool putGeneral(RecordText& rec, double x, int w, int d);  // Gw.d
void putAlpha(RecordText& rec, std::string_view s, int w);  // Aw; w < 0: plain A
// The list-directed fields of an integer and a double.
inline constexpr int LIST_INT_WIDTH = 12;
inline constexpr int LIST_DOUBLE_WIDTH = 25;
void putListDouble(RecordText& rec, double x);

// What an Fw.d field writes of x and reads back, without the record: x
// rounded half away from zero to d decimals and read as the double nearest
// that decimal (a negative value that rounds to zero reads as -0). `fits`
// tells whether the field shows it or asterisks. False when this short way
// does not apply (x not finite, d > 15, or |x| 10^d of 2^53 or more); the
// caller then goes through the record.
bool fixedRoundTrip(double x, int w, int d, double& out, bool& fits);

enum class ParseResult { Ok, Bad, Range };

// A number of a field or a list value: optional sign, digits, optional point,
// optional exponent (E or D, optional sign, digits). Blanks anywhere are
// ignored. Without a point the last d digits are the fraction. A text of
// blanks only is 0.
ParseResult parseNumber(std::string_view text, int d, double& out);
// An integer value: a number without fraction within the range of int.
ParseResult toInt(double v, int& out);
// Text of a record as a message quotes it: control bytes (a NUL, a stray
// carriage return) shown as '?', so that the line stays one readable line.
std::string printable(std::string_view text);

// ---------------------------------------------------------------------------
// Walking the value and variable lists: arrays expand to their elements. A
// list lives until the end of the call that made its cursor.

struct Value {
  enum class Kind { Int, Double, Text } kind;
  int i = 0;
  double d = 0;
  std::string_view s;
};

class ValueCursor {
 public:
  explicit ValueCursor(const OutList& values) {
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
  // Call only after more() returned true.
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
// Where finished records go, and where the records of a read come from.

class RecordSink {
 public:
  // Takes one finished record; it may be longer than its stored part when
  // the text has fixed storage.
  virtual void put(const RecordText& record) = 0;

 protected:
  ~RecordSink() = default;
};

class RecordSource {
 public:
  // Makes the next record current; false at the end of the file.
  virtual bool next(std::string_view& record) = 0;
  // "FILE, record N" of the current record, and of the one after it.
  virtual std::string where() const = 0;
  virtual std::string whereNext() const = 0;

 protected:
  ~RecordSource() = default;
};

// The records of a transfer without a unit.
class VectorSink final : public RecordSink {
 public:
  void put(const RecordText& record) override { records.emplace_back(record.view()); }
  std::vector<std::string> records;
};

// ---------------------------------------------------------------------------
// Transfers (transfer.cpp, listdirected.cpp). Faults throw RecordError.

// Writes the records `layout` makes of `values` to `sink`, building each in
// `rec`. Returns 0, or the position (from 1) of the first value written as
// asterisks.
int formatTo(const Layout& layout, OutList values, RecordText& rec, RecordSink& sink);
// Reads under `layout` from `src`; false when the file ended (AtEnd::Branch).
bool readFrom(const Layout& layout, InList targets, RecordSource& src, AtEnd atEnd,
              Fields fields = Fields::Plain);

void listTo(OutList values, RecordText& rec, RecordSink& sink);
// `count`, when given, receives how many values the records the read took held.
bool readListFrom(InList targets, RecordSource& src, AtEnd atEnd, ListCount* count = nullptr);

}  // namespace records
}  // namespace kv
