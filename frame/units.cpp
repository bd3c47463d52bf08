// The unit table of a run: files connected to unit numbers, the console, and
// the end of the run.
//
// Files go through C stdio, whose failed calls leave the system's reason in
// errno: every write, flush and close of an output file is checked, and a
// failure ends the run with one line naming the file and that reason, so a
// full disk or a file-size limit never ends in what looks like success.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

#include "frame/records_internal.hpp"

namespace kv {

namespace {

constexpr int UNITS = 100;

struct Unit {
  bool open = false;
  OpenMode mode = OpenMode::Read;
  std::string name;
  std::FILE* file = nullptr;
  bool failed = false;   // a write failed, and the failure has been reported
  long records = 0;      // number of the record most recently read
  char* line = nullptr;  // the read buffer, MAX_RECORD characters, kept from record to record
  std::string expected;  // what the next reads expect, for their messages
};

std::string reason(int err) { return std::strerror(err); }

// Closes the unit's file and forgets the unit. Returns 0, or the errno of the
// flush or close that failed on a file being written.
int closeUnit(Unit& u) {
  int err = 0;
  if (u.file != nullptr) {
    const bool writing = u.mode != OpenMode::Read;
    if (writing && std::fflush(u.file) != 0) err = errno;
    if (std::fclose(u.file) != 0 && writing && err == 0) err = errno;
  }
  std::free(u.line);
  u = Unit{};
  return err;
}

// Opens `name` for writing, never through a symbolic link, with the open
// flags `flags` added, as a stream of mode `mode`. nullptr, with errno set,
// when it cannot.
std::FILE* openDescriptor(const std::string& name, int flags, const char* mode) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | flags, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, mode);
  if (f == nullptr) {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}

// The state of Units, in a type of its own so that the helpers below can name it.
struct UnitTable {
  std::array<Unit, UNITS> units;
  std::ostream* console = nullptr;  // nullptr: standard output
  bool consoleBroken = false;       // console output failed; reports go to standard error
  std::string record = std::string(1024, ' ');  // storage of the record being written
  // What the console said last, for the reason of an error end: the first
  // "*ERR*" line, and the last record that is not blank.
  std::string firstError = std::string(256, ' ');
  std::string lastSaid = std::string(256, ' ');
  bool anyError = false, anySaid = false;
  std::unique_ptr<StopHook> hook;
  bool hookEnding = false, hookEnded = false;  // each part of the hook runs once

  // Notes a record said to whoever runs the program.
  void note(std::string_view rec) {
    if (!anyError && rec.starts_with("*ERR*")) {
      firstError.assign(rec);
      anyError = true;
    }
    if (rec.find_first_not_of(' ') != std::string_view::npos) {
      lastSaid.assign(rec);
      anySaid = true;
    }
  }
  // Why the run ends on an error, as far as the console said.
  std::string_view errorReason() const {
    std::string_view r = anyError ? std::string_view(firstError).substr(5)
                                  : anySaid ? std::string_view(lastSaid) : std::string_view();
    const auto first = r.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view() : r.substr(first);
  }

  const char* consoleName() const { return console ? "THE CONSOLE" : "STANDARD OUTPUT"; }

  // One console record. Returns 0, or the errno of the failure (EIO when the
  // console is a stream that gives no reason).
  int putConsole(std::string_view rec) {
    if (console != nullptr) {
      console->write(rec.data(), static_cast<std::streamsize>(rec.size()));
      console->put('\n');
      return console->good() ? 0 : EIO;
    }
    if (!rec.empty() && std::fwrite(rec.data(), 1, rec.size(), stdout) != rec.size()) return errno;
    if (std::putc('\n', stdout) == EOF) return errno;
    return 0;
  }
  int flushConsole() {
    if (console != nullptr) {
      console->flush();
      return console->good() ? 0 : EIO;
    }
    return std::fflush(stdout) == 0 ? 0 : errno;
  }
  // The console can no longer be written: said on standard error.
  void consoleFailed(int err) {
    consoleBroken = true;
    std::string line = std::string("*ERR* CANNOT WRITE ") + consoleName() + ": " + reason(err) + "\n";
    std::fputs(line.c_str(), stderr);
  }
  // A line for whoever runs the program: on the console, or on standard error
  // once the console has failed.
  void report(std::string_view line) {
    note(line);
    if (!consoleBroken) {
      int err = putConsole(line);
      if (err == 0) return;
      consoleFailed(err);
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  }
};

// Records written to the console, unit 6 while it is not connected to a file.
// Console output that fails ends the run.
class ConsoleSink final : public records::RecordSink {
 public:
  ConsoleSink(Units& units, UnitTable& t) : units_(units), t_(t) {}
  void put(const records::RecordText& record) override {
    if (t_.consoleBroken) units_.stop(1);
    t_.note(record.view());
    if (int err = t_.putConsole(record.view()); err != 0) {
      t_.consoleFailed(err);
      units_.stop(1);
    }
  }

 private:
  Units& units_;
  UnitTable& t_;
};

// The file unit that `unit` writes to, or nullptr for the console.
Unit* writable(Units& units, UnitTable& t, int unit) {
  if (unit < 0 || unit >= UNITS) units.fatal("UNIT " + std::to_string(unit) + " DOES NOT EXIST");
  Unit& u = t.units[static_cast<size_t>(unit)];
  if (!u.open) {
    if (unit == CONSOLE) return nullptr;
    units.fatal("WRITE ON UNIT " + std::to_string(unit) + ", WHICH IS NOT CONNECTED");
  }
  if (u.mode == OpenMode::Read) units.fatal("WRITE ON " + u.name + ", WHICH IS OPEN FOR READING");
  return &u;
}

Unit& readable(Units& units, UnitTable& t, int unit) {
  if (unit < 0 || unit >= UNITS) units.fatal("UNIT " + std::to_string(unit) + " DOES NOT EXIST");
  Unit& u = t.units[static_cast<size_t>(unit)];
  if (!u.open) {
    units.fatal("READ FROM UNIT " + std::to_string(unit) +
                (unit == CONSOLE ? ", THE CONSOLE, WHICH IS NOT READ" : ", WHICH IS NOT CONNECTED"));
  }
  if (u.mode != OpenMode::Read) units.fatal("READ FROM " + u.name + ", WHICH IS OPEN FOR WRITING");
  return u;
}

// The message of a fault in a write: the file it was for, when not the console.
std::string writeFault(const RecordError& e, const Unit* u) {
  std::string m = e.what();
  if (u != nullptr) m += ", WRITING " + u->name;
  return m;
}

}  // namespace

struct Units::Table : UnitTable {};

namespace records {
namespace {

// Records written to a file unit. A failed write ends the run.
class FileSink final : public RecordSink {
 public:
  FileSink(Units& units, Unit& u) : units_(units), u_(u) {}
  void put(const RecordText& record) override {
    std::string_view r = record.view();
    if ((!r.empty() && std::fwrite(r.data(), 1, r.size(), u_.file) != r.size()) ||
        std::putc('\n', u_.file) == EOF) {
      const int err = errno;
      u_.failed = true;
      units_.fatal("CANNOT WRITE " + u_.name + ": " + reason(err));
    }
  }

 private:
  Units& units_;
  Unit& u_;
};

// Records of a file unit. A byte-order mark at the start of the file is
// skipped, and any run of carriage returns before the line end belongs to the
// line end, so files saved by other editors read as they look.
class UnitSource final : public RecordSource {
 public:
  explicit UnitSource(Unit& u) : u_(u) {}
  bool next(std::string_view& record) override {
    if (u_.line == nullptr) {
      u_.line = static_cast<char*>(std::malloc(Units::MAX_RECORD + 1));
      if (u_.line == nullptr) throw std::bad_alloc();
    }
    // One line, at most MAX_RECORD characters and its line end: a longer one
    // is refused before it is read whole.
    errno = 0;
    size_t got = 0;
    int c = 0;
    while ((c = getc_unlocked(u_.file)) != EOF) {
      if (c == '\n') {
        u_.line[got++] = '\n';
        break;
      }
      if (got == Units::MAX_RECORD) {
        throw RecordError(u_.name + ", record " + std::to_string(u_.records + 1) +
                          ": a record longer than " + std::to_string(Units::MAX_RECORD) +
                          " characters; the file must be a text file of lines (is it a binary "
                          "file, or one without line ends?)");
      }
      u_.line[got++] = static_cast<char>(c);
    }
    if (c == EOF && std::ferror(u_.file)) {
      const int err = errno != 0 ? errno : EIO;
      throw RecordError("CANNOT READ " + u_.name + " AFTER RECORD " +
                        std::to_string(u_.records) + ": " + reason(err));
    }
    if (got == 0) return false;
    const char* p = u_.line;
    size_t n = got;
    if (u_.records == 0 && n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
      p += 3;
      n -= 3;
      if (n == 0) return next(record);  // the mark and nothing else
    }
    if (n > 0 && p[n - 1] == '\n') --n;
    while (n > 0 && p[n - 1] == '\r') --n;
    ++u_.records;
    record = std::string_view(p, n);
    return true;
  }
  std::string where() const override { return u_.name + ", record " + std::to_string(u_.records); }
  std::string whereNext() const override {
    return u_.name + ", record " + std::to_string(u_.records + 1);
  }

 private:
  Unit& u_;
};

}  // namespace
}  // namespace records

Units::Units(std::ostream* console) : t_(std::make_unique<Table>()) { t_->console = console; }

Units::~Units() {
  for (Unit& u : t_->units) closeUnit(u);
}

void Units::open(int unit, const std::string& fileName, OpenMode mode) {
  if (unit < 0 || unit >= UNITS) fatal("UNIT " + std::to_string(unit) + " DOES NOT EXIST");
  close(unit);
  Unit& u = t_->units[static_cast<size_t>(unit)];
  std::FILE* f = nullptr;
  switch (mode) {
    case OpenMode::Read: {
      // A folder opens for reading and fails at the first read: refuse it here.
      struct stat st;
      if (::stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        fatal("CANNOT READ " + fileName + ": IT IS A FOLDER, NOT A FILE");
      f = std::fopen(fileName.c_str(), "rb");
      if (f == nullptr) fatal("CANNOT OPEN FILE " + fileName + " FOR READING: " + reason(errno));
      break;
    }
    case OpenMode::Write: {
      // The file is made anew: a file or a link of that name, say one a
      // stopped run left, is removed first, so that nothing is ever written
      // through a link into a file elsewhere. A folder, a device or a pipe of
      // that name is not removed: it is refused.
      const std::string fail = "CANNOT CREATE FILE " + fileName + ": ";
      struct stat st;
      if (::lstat(fileName.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) &&
          !S_ISDIR(st.st_mode))
        fatal(fail + "IT IS NOT A REGULAR FILE");
      if (::unlink(fileName.c_str()) != 0 && errno != ENOENT) fatal(fail + reason(errno));
      f = openDescriptor(fileName, O_CREAT | O_EXCL, "wb");
      if (f == nullptr) fatal(fail + reason(errno));
      break;
    }
    case OpenMode::Append:
      // Nor is a link followed here.
      f = openDescriptor(fileName, O_CREAT | O_APPEND, "ab");
      if (f == nullptr) {
        const int err = errno;
        struct stat st;
        const bool link = err == ELOOP && ::lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        fatal("CANNOT OPEN FILE " + fileName + " FOR APPENDING: " +
              (link ? std::string("IT IS A SYMBOLIC LINK, WHICH IS NOT FOLLOWED") : reason(err)));
      }
      break;
  }
  u.open = true;
  u.mode = mode;
  u.name = fileName;
  u.file = f;
}

void Units::close(int unit) {
  if (unit < 0 || unit >= UNITS) return;
  Unit& u = t_->units[static_cast<size_t>(unit)];
  if (!u.open) return;
  const std::string name = u.name;
  const bool reported = u.failed;
  if (int err = closeUnit(u); err != 0 && !reported) fatal("CANNOT WRITE " + name + ": " + reason(err));
}

bool Units::isOpen(int unit) const {
  if (unit < 0 || unit >= UNITS) return false;
  return unit == CONSOLE || t_->units[static_cast<size_t>(unit)].open;
}

void Units::write(int unit, const Layout& layout, OutList values) {
  Unit* u = writable(*this, *t_, unit);
  records::RecordText rec(t_->record);
  try {
    if (u == nullptr) {
      ConsoleSink sink(*this, *t_);
      records::formatTo(layout, values, rec, sink);
    } else {
      records::FileSink sink(*this, *u);
      records::formatTo(layout, values, rec, sink);
    }
  } catch (const RecordError& e) {
    fatal(writeFault(e, u));
  }
}

void Units::writeList(int unit, OutList values) {
  Unit* u = writable(*this, *t_, unit);
  records::RecordText rec(t_->record);
  try {
    if (u == nullptr) {
      ConsoleSink sink(*this, *t_);
      records::listTo(values, rec, sink);
    } else {
      records::FileSink sink(*this, *u);
      records::listTo(values, rec, sink);
    }
  } catch (const RecordError& e) {
    fatal(writeFault(e, u));
  }
}

namespace {

// The message of a failed read: its reason, then what the read expected.
std::string readFault(const RecordError& e, const Unit& u) {
  std::string m = e.what();
  if (!u.expected.empty()) m += "; expected here: " + u.expected;
  return m;
}

}  // namespace

bool Units::read(int unit, const Layout& layout, InList targets, AtEnd atEnd, Fields fields) {
  Unit& u = readable(*this, *t_, unit);
  records::UnitSource src(u);
  try {
    return records::readFrom(layout, targets, src, atEnd, fields);
  } catch (const RecordError& e) {
    fatal(readFault(e, u));
  }
}

bool Units::readList(int unit, InList targets, AtEnd atEnd) {
  Unit& u = readable(*this, *t_, unit);
  records::UnitSource src(u);
  try {
    return records::readListFrom(targets, src, atEnd);
  } catch (const RecordError& e) {
    fatal(readFault(e, u));
  }
}

bool Units::readList(int unit, InList targets, ListCount& count, AtEnd atEnd) {
  Unit& u = readable(*this, *t_, unit);
  records::UnitSource src(u);
  try {
    return records::readListFrom(targets, src, atEnd, &count);
  } catch (const RecordError& e) {
    fatal(readFault(e, u));
  }
}

void Units::expect(int unit, std::string what) {
  if (unit < 0 || unit >= UNITS) return;
  t_->units[static_cast<size_t>(unit)].expected = std::move(what);
}

std::string Units::where(int unit) const {
  if (unit < 0 || unit >= UNITS) return "unit " + std::to_string(unit) + " (no such unit)";
  const Unit& u = t_->units[static_cast<size_t>(unit)];
  if (u.open) return u.name + ", record " + std::to_string(u.records);
  if (unit == CONSOLE) return "the console";
  return "unit " + std::to_string(unit) + " (not connected)";
}

void Units::stop(int status) {
  // The hook's last records. A failure in them ends the run again, through
  // this same function, which then goes on without them.
  if (t_->hook != nullptr && !t_->hookEnding) {
    t_->hookEnding = true;
    t_->hook->ending(*this, status, t_->errorReason());
  }
  // Every unit is written out and closed, each checked: output that did not
  // reach its file turns a normal end into an error end.
  for (Unit& u : t_->units) {
    if (!u.open) continue;
    const std::string name = u.name;
    const bool reported = u.failed;
    if (int err = closeUnit(u); err != 0 && !reported) {
      t_->report("*ERR* CANNOT WRITE " + name + ": " + reason(err));
      if (status == 0) status = 1;
    }
  }
  if (!t_->consoleBroken) {
    if (int err = t_->flushConsole(); err != 0) t_->consoleFailed(err);
  }
  if (t_->consoleBroken && status == 0) status = 1;
  // The status is final: the hook puts the files in place for it.
  if (t_->hook != nullptr && !t_->hookEnded) {
    t_->hookEnded = true;
    const std::string failure = t_->hook->ended(status);
    if (!failure.empty()) {
      t_->report("*ERR* " + failure);
      if (status == 0) status = 1;
      if (!t_->consoleBroken) t_->flushConsole();
    }
  }
  // The run is over: a table used again starts a new one.
  t_->hook.reset();
  t_->hookEnding = t_->hookEnded = false;
  t_->anyError = t_->anySaid = false;
  throw Stop{status};
}

void Units::setStopHook(std::unique_ptr<StopHook> hook) { t_->hook = std::move(hook); }

StopHook* Units::stopHook() const { return t_->hook.get(); }

void Units::fatal(std::string_view message) {
  std::string line = "*ERR* ";
  line += message;
  t_->report(line);
  stop(1);
}

}  // namespace kv
