// Fixed-format records: every file and console line of the programs is a record
// written or read under a record layout such as "(I5,2X,5F9.2)", or list-directed.
//
// Units are small integers naming a connection: 6 is the console from the start;
// the others are connected by opening a file by name in the current directory.
// A run owns one unit table (class Units). The end of a run, however it ends,
// goes through Units::stop(), which writes out and closes every unit.
#pragma once

#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// ---------------------------------------------------------------------------
// The end of a run, and faults of a transfer.

// Thrown by Units::stop(); the program's entry catches it and returns `status`.
struct Stop {
  int status;
};

// A transfer that cannot be carried out: a layout whose items do not fit the
// values, text where a number belongs, a record too long for the record
// buffer. Units turn it into an "*ERR*" line naming the file and record; the
// program entry does the same for one that escapes from a record buffer.
class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------
// Record layouts.

// One parsed record layout. Parse once (a function-local static is the usual
// place) and reuse. Bad layout text is a programming error: std::invalid_argument.
class Layout {
 public:
  explicit Layout(std::string_view text);
  ~Layout();
  Layout(const Layout&);
  Layout& operator=(const Layout&);

  std::string_view text() const { return text_; }

  struct Node;  // parsed form, private to the formatter

  const Node& root() const { return *root_; }

 private:
  std::string text_;
  std::unique_ptr<Node> root_;
};

// One item of a write list. Arrays expand to their elements in order.
class Out {
 public:
  enum class Kind { Int, Double, Text, Doubles, Ints, Texts };
  Out(int v) : kind_(Kind::Int), i_(v) {}
  Out(double v) : kind_(Kind::Double), d_(v) {}
  Out(std::string_view v) : kind_(Kind::Text), s_(v) {}
  Out(const char* v) : kind_(Kind::Text), s_(v) {}
  Out(const std::string& v) : kind_(Kind::Text), s_(v) {}
  Out(std::span<const double> v) : kind_(Kind::Doubles), ds_(v) {}
  Out(std::span<const int> v) : kind_(Kind::Ints), is_(v) {}
  Out(std::span<const std::string> v) : kind_(Kind::Texts), ts_(v) {}

  Kind kind() const { return kind_; }
  int i() const { return i_; }
  double d() const { return d_; }
  std::string_view s() const { return s_; }
  std::span<const double> ds() const { return ds_; }
  std::span<const int> is() const { return is_; }
  std::span<const std::string> ts() const { return ts_; }

 private:
  Kind kind_;
  int i_ = 0;
  double d_ = 0;
  std::string_view s_;
  std::span<const double> ds_;
  std::span<const int> is_;
  std::span<const std::string> ts_;
};

// One item of a read list. A text variable's length is the std::string's size
// on entry (a name of 8 characters is a std::string of size 8); a span<char>
// is a row of one-character texts. Arrays expand to their elements in order.
// A bool is a logical, read list-directed only.
class In {
 public:
  enum class Kind { Int, Double, Text, Doubles, Ints, Texts, Chars, Bool };
  In(int& v) : kind_(Kind::Int), i_(&v) {}
  In(double& v) : kind_(Kind::Double), d_(&v) {}
  In(std::string& v) : kind_(Kind::Text), s_(&v) {}
  In(std::span<double> v) : kind_(Kind::Doubles), ds_(v) {}
  In(std::span<int> v) : kind_(Kind::Ints), is_(v) {}
  In(std::span<std::string> v) : kind_(Kind::Texts), ts_(v) {}
  In(std::span<char> v) : kind_(Kind::Chars), cs_(v) {}
  In(bool& v) : kind_(Kind::Bool), b_(&v) {}

  Kind kind() const { return kind_; }
  int* i() const { return i_; }
  double* d() const { return d_; }
  std::string* s() const { return s_; }
  std::span<double> ds() const { return ds_; }
  std::span<int> is() const { return is_; }
  std::span<std::string> ts() const { return ts_; }
  std::span<char> cs() const { return cs_; }
  bool* b() const { return b_; }

 private:
  Kind kind_;
  int* i_ = nullptr;
  double* d_ = nullptr;
  std::string* s_ = nullptr;
  std::span<double> ds_;
  std::span<int> is_;
  std::span<std::string> ts_;
  std::span<char> cs_;
  bool* b_ = nullptr;
};

using OutList = std::initializer_list<Out>;
using InList = std::initializer_list<In>;

// What a read does when the file has no further record.
enum class AtEnd {
  Fail,    // end the run with an "*ERR*" line naming the file and record
  Branch,  // return false; the caller takes its end-of-file branch
};

// How the Fw.d fields of a formatted read take their values.
enum class Fields {
  Plain,  // as written: blanks ignored, a blank field is 0, without a point the
          // last d digits are the fraction
  Table,  // the values of a data table: every field that takes a value must
          // hold one, whole within the field, and an Fw.d field a number written
          // with its decimal point; a blank field, a field past the end of its
          // record, a number broken by blanks or without its point ends the run
          // naming the record and the columns
};

// What the records of a list-directed read held: `values` counts every value
// on the records the read took, also those after the last one it needed;
// `firstRecord` those on its first record, whose place `where` gives.
struct ListCount {
  int records = 0;
  int firstRecord = 0;
  int values = 0;
  std::string where;
};

// ---------------------------------------------------------------------------
// Conversion without a unit.

// The records `layout` makes of `values`, without writing them anywhere.
std::vector<std::string> formatRecords(const Layout& layout, OutList values = {});
// The records a list-directed write makes of `values`.
std::vector<std::string> formatList(OutList values);

// The position (from 1, over the values as expanded) of the first value that
// `layout` would write as asterisks because it does not fit its field, or 0
// when every value fits. An exam checks its key with it before writing, so no
// answer is printed as asterisks.
int firstOverflow(const Layout& layout, OutList values);

// Whether `layout` (one numeric field) prints x exactly: the value read back
// from its printed text is x itself. A data file whose regressors the exam
// prints but never rounds must hold such values, or the printed table would
// not be the data the exam fits.
bool printsExactly(double x, const Layout& layout);

// The text of one Fw.d field: `x` rounded half away from zero on its exact
// value, right-justified, or w asterisks when it does not fit. The key check
// compares printed figures with it.
std::string formatFixed(double x, int w, int d);

// The in-memory record of 400 characters, written and read like a file of one record.
class RecordBuffer {
 public:
  static constexpr int SIZE = 400;
  RecordBuffer();
  // Writes one record. Returns 0, or the position (from 1, over the values as
  // expanded) of the first value written as asterisks because it does not fit
  // its field. A write that would make a second record, or a record longer
  // than the buffer, throws RecordError.
  int write(const Layout& layout, OutList values);
  // Reads the record back; text where a number belongs throws RecordError.
  void read(const Layout& layout, InList targets);
  std::string_view text() const { return std::string_view(buf_, SIZE); }

 private:
  char buf_[SIZE];
};

// ---------------------------------------------------------------------------
// Units.

inline constexpr int CONSOLE = 6;

enum class OpenMode {
  Read,    // an existing file; a missing one ends the run with a message naming it
  Write,   // created anew: a file or a symbolic link of that name is removed first
  Append,  // created when missing, positioned after its last record; never through a link
};

class Units;

// What the files of a run need when it ends, whatever ends it (the exam files'
// frame installs one). Units::stop() calls ending() once, before the units are
// closed, so it may still write; and ended() once, after they are closed, when
// the files are complete on disk. ended() returns "" or the reason why the
// run's files could not be put in place, which makes the end an error end.
class StopHook {
 public:
  virtual ~StopHook() = default;
  // `reason` says why an error end (status not 0) came about: the first
  // "*ERR*" line said on the console, without its "*ERR* ", or else the last
  // record said there.
  virtual void ending(Units& io, int status, std::string_view reason) = 0;
  virtual std::string ended(int status) = 0;
};

// The unit table of one run: units 0..99, with 6 the console. Every failure of
// a transfer, an open, a write or a close ends the run through fatal() with one
// line that names the file and the reason (the system's reason for a failed
// write), so no output is ever lost silently.
class Units {
 public:
  // Console records go to `console`, standard output when it is nullptr.
  explicit Units(std::ostream* console = nullptr);
  ~Units();  // closes what is still open, reporting nothing
  Units(const Units&) = delete;
  Units& operator=(const Units&) = delete;

  void open(int unit, const std::string& fileName, OpenMode mode);
  // Closing a unit that is not connected does nothing.
  void close(int unit);
  bool isOpen(int unit) const;

  void write(int unit, const Layout& layout, OutList values = {});
  bool read(int unit, const Layout& layout, InList targets, AtEnd atEnd = AtEnd::Fail,
            Fields fields = Fields::Plain);
  void writeList(int unit, OutList values);
  bool readList(int unit, InList targets, AtEnd atEnd = AtEnd::Fail);
  bool readList(int unit, InList targets, ListCount& count, AtEnd atEnd = AtEnd::Fail);

  // What the next reads on `unit` expect ("the values of series HOURS, ..."):
  // a read that fails says it after its own reason, so that a record out of
  // place is named with what belonged there. Empty: nothing is said.
  void expect(int unit, std::string what);

  // Records longer than this are refused: a file without line ends (a binary
  // file, a device) is not read whole into memory.
  static constexpr size_t MAX_RECORD = 65536;

  // "FILE, record N" for messages about the record most recently read on `unit`.
  std::string where(int unit) const;

  // Ends the run: the stop hook's ending(), every unit written out and closed,
  // the hook's ended(), then Stop{status} is thrown. Status 0 is a normal end,
  // anything else an error end; a unit that cannot be written out, or files
  // the hook cannot put in place, turn a normal end into an error end.
  [[noreturn]] void stop(int status = 0);
  // Ends the run on an error: "*ERR* " and `message` as one console record,
  // then stop(1).
  [[noreturn]] void fatal(std::string_view message);

  // The run's stop hook, owned by the unit table; nullptr until one is set.
  void setStopHook(std::unique_ptr<StopHook> hook);
  StopHook* stopHook() const;

 private:
  struct Table;
  std::unique_ptr<Table> t_;
};

}  // namespace kv
