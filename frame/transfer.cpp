// Formatted transfer: the walk of a layout over values (writes) or variables
// (reads), records without a unit, and the 400-character record buffer.
#include <cstring>

#include "frame/records_internal.hpp"

namespace kv {
namespace records {
namespace {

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
      throw RecordError("RECORD LAYOUT " + std::string(layout.text()) +
                        " HAS NO FIELD FOR THE REMAINING VALUES");
    }
    op.slash();
    if (!walk(root.items, root.revert, op)) return;
  }
}

[[noreturn]] void mismatch(const Layout& layout, const Node& it, const char* what) {
  throw RecordError("ITEM " + itemName(it) + " OF RECORD LAYOUT " + std::string(layout.text()) +
                    " GIVEN " + what);
}

class WriteOp {
 public:
  WriteOp(const Layout& layout, OutList values, RecordText& rec, RecordSink& sink)
      : layout_(layout), values_(values), rec_(rec), sink_(sink) {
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
    ++position_;
    bool fits = true;
    switch (it.kind) {
      case NodeKind::Int:
        if (v.kind != Value::Kind::Int) mismatch(layout_, it, "A VALUE THAT IS NOT AN INTEGER");
        fits = putInt(rec_, v.i, it.w);
        break;
      case NodeKind::Fixed:
        if (v.kind != Value::Kind::Double) mismatch(layout_, it, "A VALUE THAT IS NOT A DOUBLE");
        fits = putFixed(rec_, v.d, it.w, it.d);
        break;
      case NodeKind::General:
        if (v.kind != Value::Kind::Double) mismatch(layout_, it, "A VALUE THAT IS NOT A DOUBLE");
        fits = putGeneral(rec_, v.d, it.w, it.d);
        break;
      default:
        if (v.kind != Value::Kind::Text) mismatch(layout_, it, "A VALUE THAT IS NOT A TEXT");
        putAlpha(rec_, v.s, it.w);
    }
    if (!fits && firstStars_ == 0) firstStars_ = position_;
  }
  // The end of the operation: the current record is written even when empty.
  void finish() { slash(); }
  int firstStars() const { return firstStars_; }

 private:
  const Layout& layout_;
  ValueCursor values_;
  RecordText& rec_;
  RecordSink& sink_;
  int position_ = 0;
  int firstStars_ = 0;
};

// A field of a data table that cannot hold the value it must: `problem` says
// what is wrong with the columns `start`..`start + w - 1` of the current record.
[[noreturn]] void tableField(const RecordSource& src, size_t start, size_t w,
                             const std::string& problem) {
  throw RecordError(src.where() + ", columns " + std::to_string(start + 1) + "-" +
                    std::to_string(start + w) + ": " + problem);
}

// Whether the non-blank characters of a field are broken by blanks, as when a
// file saved with other column widths puts the end of one value and the start
// of the next into one field.
bool brokenByBlanks(std::string_view field) {
  const size_t first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const size_t last = field.find_last_not_of(' ');
  return field.substr(first, last - first + 1).find(' ') != std::string_view::npos;
}

// The field's text without its leading and trailing blanks, for messages.
std::string_view inner(std::string_view field) {
  const size_t first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return field.substr(first, field.find_last_not_of(' ') - first + 1);
}

constexpr const char* OTHER_WIDTHS = "the file may have been saved with other column widths";

class ReadOp {
 public:
  ReadOp(const Layout& layout, InList targets, RecordSource& src, AtEnd atEnd, Fields fields)
      : layout_(layout), targets_(targets), src_(src), atEnd_(atEnd), fields_(fields) {}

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
    if (atEnd_ == AtEnd::Fail) throw RecordError("END OF FILE READING " + src_.whereNext());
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
    if (it.kind == NodeKind::Int && t.kind != Target::Kind::Int)
      mismatch(layout_, it, "A VARIABLE THAT IS NOT AN INTEGER");
    if (it.kind != NodeKind::Int && t.kind != Target::Kind::Double)
      mismatch(layout_, it, "A VARIABLE THAT IS NOT A DOUBLE");
    // Columns beyond the end of the record are blanks.
    size_t from = std::min(start, rec_.size());
    std::string_view field = rec_.substr(from, std::min(w, rec_.size() - from));
    const bool table = fields_ == Fields::Table;
    // The record ends before the field's last column.
    const bool cut = start + w > rec_.size();
    if (table && field.find_first_not_of(' ') == std::string_view::npos) {
      tableField(src_, start, w,
                 "no value" +
                     (cut ? " (the record ends at column " + std::to_string(rec_.size()) + ")"
                          : std::string()) +
                     ": " + OTHER_WIDTHS);
    }
    if (table && brokenByBlanks(field))
      tableField(src_, start, w,
                 "the value \"" + printable(inner(field)) + "\" is broken by blanks: " + OTHER_WIDTHS);
    double v = 0;
    ParseResult r = parseNumber(field, it.kind == NodeKind::Int ? 0 : it.d, v);
    if (table && it.kind == NodeKind::Fixed && r == ParseResult::Ok &&
        field.find('.') == std::string_view::npos) {
      // Without a point the field's last d digits would be taken as decimals:
      // 32 would read as 0.000032.
      tableField(src_, start, w,
                 "value without decimal point \"" + printable(inner(field)) +
                     "\": write every value with its decimal point" +
                     (cut ? std::string("; ") + OTHER_WIDTHS : std::string()));
    }
    if (r == ParseResult::Ok) {
      if (t.kind == Target::Kind::Int) {
        r = toInt(v, *t.i);
      } else {
        *t.d = v;
      }
    }
    if (r != ParseResult::Ok) {
      throw RecordError(
          std::string(r == ParseResult::Bad ? "INVALID NUMBER \"" : "NUMBER OUT OF RANGE \"") +
          printable(field) + "\" UNDER " + itemName(it) + " IN COLUMNS " +
          std::to_string(start + 1) + "-" + std::to_string(start + w) + " OF " + src_.where());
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
  Fields fields_;
  std::string_view rec_;
  size_t pos_ = 0;
  bool ended_ = false;
};

// The record buffer's one record, built in place.
class BufferSink final : public RecordSink {
 public:
  explicit BufferSink(char* buf) : buf_(buf) {}
  void put(const RecordText& record) override {
    if (written_) throw RecordError("A SECOND RECORD WRITTEN INTO THE 400-CHARACTER RECORD BUFFER");
    if (!record.fits()) {
      throw RecordError("A RECORD OF " + std::to_string(record.size()) +
                        " CHARACTERS WRITTEN INTO THE 400-CHARACTER RECORD BUFFER");
    }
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
    if (read_) throw RecordError("A READ FROM THE 400-CHARACTER RECORD BUFFER NEEDS A SECOND RECORD");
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

int formatTo(const Layout& layout, OutList values, RecordText& rec, RecordSink& sink) {
  WriteOp op(layout, values, rec, sink);
  runLayout(layout, op);
  op.finish();
  return op.firstStars();
}

bool readFrom(const Layout& layout, InList targets, RecordSource& src, AtEnd atEnd,
              Fields fields) {
  ReadOp op(layout, targets, src, atEnd, fields);
  if (!op.begin()) return false;
  runLayout(layout, op);
  return !op.ended();
}

}  // namespace records

std::vector<std::string> formatRecords(const Layout& layout, OutList values) {
  std::string storage;
  records::RecordText rec(storage);
  records::VectorSink sink;
  records::formatTo(layout, values, rec, sink);
  return std::move(sink.records);
}

int firstOverflow(const Layout& layout, OutList values) {
  std::string storage;
  records::RecordText rec(storage);
  records::VectorSink sink;
  return records::formatTo(layout, values, rec, sink);
}

bool printsExactly(double x, const Layout& layout) {
  RecordBuffer buffer;
  if (buffer.write(layout, {x}) != 0) return false;
  double back = 0;
  buffer.read(layout, {back});
  return back == x;
}

RecordBuffer::RecordBuffer() { std::memset(buf_, ' ', SIZE); }

int RecordBuffer::write(const Layout& layout, OutList values) {
  records::RecordText rec(buf_, SIZE);
  records::BufferSink sink(buf_);
  return records::formatTo(layout, values, rec, sink);
}

void RecordBuffer::read(const Layout& layout, InList targets) {
  records::BufferSource src(buf_);
  records::readFrom(layout, targets, src, AtEnd::Fail);
}

}  // namespace kv
