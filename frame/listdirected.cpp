// List-directed records: values written in fields of their own kind, and
// values read separated by blanks, commas and record ends.
#include <string>

#include "frame/records_internal.hpp"

namespace kv {
namespace records {
namespace {

// A list-directed field that does not fit into the rest of a record of this
// length begins the next record. Five doubles fit one console line.
constexpr size_t LIST_RECORD_LENGTH = 132;

bool isSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }

class ListReader {
 public:
  ListReader(RecordSource& src, AtEnd atEnd, ListCount* count)
      : src_(src), atEnd_(atEnd), count_(count) {}

  bool run(InList targets) {
    if (!nextRecord()) return false;
    if (count_ != nullptr) *count_ = ListCount{0, 0, 0, src_.where()};
    const bool done = take(targets);
    if (done && count_ != nullptr) {
      // The values left on the last record count too.
      int left = 0;
      for (size_t k = pos_; k < rec_.size() && rec_[k] != '/';) {
        while (k < rec_.size() && isSeparator(rec_[k])) ++k;
        if (k >= rec_.size() || rec_[k] == '/') break;
        ++left;
        while (k < rec_.size() && !isSeparator(rec_[k]) && rec_[k] != '/') ++k;
      }
      count_->records = records_;
      count_->values = taken_ + left;
      count_->firstRecord = records_ == 1 ? taken_ + left : takenFirst_;
    }
    return done;
  }

 private:
  bool take(InList targets) {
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
        ++taken_;
        if (records_ == 1) ++takenFirst_;
      }
    }
    return true;
  }

  bool nextRecord() {
    pos_ = 0;
    if (src_.next(rec_)) {
      ++records_;
      return true;
    }
    if (atEnd_ == AtEnd::Fail) throw RecordError("END OF FILE READING " + src_.whereNext());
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
    throw RecordError("INVALID " + std::string(what) + " \"" + printable(token) + "\" IN " +
                      src_.where());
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

  RecordSource& src_;
  AtEnd atEnd_;
  ListCount* count_;
  std::string_view rec_;
  size_t pos_ = 0;
  int records_ = 0;     // records taken
  int taken_ = 0;       // values taken
  int takenFirst_ = 0;  // values taken from the first record
};

}  // namespace

void listTo(OutList values, RecordText& rec, RecordSink& sink) {
  rec.clear();
  ValueCursor vc(values);
  while (vc.more()) {
    Value v = vc.next();
    // A number's field is made aside; a text is its own field.
    char numberField[LIST_DOUBLE_WIDTH + 1];
    RecordText number(numberField, sizeof numberField);
    std::string_view field;
    switch (v.kind) {
      case Value::Kind::Int:
        putInt(number, v.i, LIST_INT_WIDTH);
        field = number.view();
        break;
      case Value::Kind::Double:
        putListDouble(number, v.d);
        field = number.view();
        break;
      case Value::Kind::Text: field = v.s; break;
    }
    if (rec.size() != 0 && rec.size() + field.size() > LIST_RECORD_LENGTH) {
      sink.put(rec);
      rec.clear();
    }
    rec.append(field);
  }
  sink.put(rec);
}

bool readListFrom(InList targets, RecordSource& src, AtEnd atEnd, ListCount* count) {
  ListReader reader(src, atEnd, count);
  return reader.run(targets);
}

}  // namespace records

std::vector<std::string> formatList(OutList values) {
  std::string storage;
  records::RecordText rec(storage);
  records::VectorSink sink;
  records::listTo(values, rec, sink);
  return std::move(sink.records);
}

}  // namespace kv
