// The frame of both exam files: the solutions document EXAMOUT.TEX (unit 20,
// one per run) and the student's exam file EXAMnnn.TXT (unit 19), and the
// console exits that every exam routine's set-up shares.
#pragma once

#include <array>
#include <string>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace kv {

class Units;
struct ExamArgs;
struct Run;

inline constexpr int EXAMFILE = 19;
inline constexpr int SOLUTIONS = 20;

// The four lines of the citation box, the same in every program.
const std::array<std::string_view, 4>& citationLines();

// A run writes EXAMOUT.TEX and its papers EXAMnnn.TXT under partial names,
// EXAMOUT.TEX.PART and EXAMnnn.TXT.PART, each made anew (a stale partial file
// is removed first, never written through a link). When it ends normally they
// take their own names, replacing an earlier run's, and the earlier run's
// papers beyond this run's class are removed, so the folder holds this run's
// class and nothing else; the key is put in place last. Before any earlier
// file is touched, the end checks that each can be replaced or removed: when
// one cannot (a folder named like a paper, say), the run ends on an error
// instead, and its key ends with a note that says so and why. When it ends
// on an error, its files stay under their partial
// names, beside an earlier run's files, which are left as they were; its key
// then ends with a note that the run stopped, after which student, and why
// (the first "*ERR*" line on the console, or else the last line).

// Connects unit 20 to the key, EXAMOUT.TEX.PART (created or replaced), and
// writes the LaTeX preamble and the citation box.
void openSolutions(Units& io);
// Closes the key and connects it again for appending.
void reopenSolutions(Units& io);

// Whether the key sets the character c (a code point), one column wide like
// every character of its typewriter type: the letters and signs of the
// preamble's fonts (every Latin letter of the European languages, the
// punctuation of word processors). Greek, Cyrillic, CJK, emoji, combining
// accents left over, control and format characters are not.
bool keySets(char32_t c);

// The characters of a text (UTF-8) that the key cannot set, each once, as
// "U+03A3 Σ", or, where the character itself would show nothing or land on
// its neighbour, with what it is ("U+202E (a control or format character)",
// "U+0308 (an accent or mark on no letter the key has)", "the byte 0xC9 (not
// UTF-8)"); "" when the key sets them all.
std::string keyCannotSet(std::string_view text);

// A text (UTF-8) as the key writes it inside its verbatim blocks, so that it
// prints as written: a character the key cannot set becomes "?", and the
// backslash of a "\end{verbatim}" in it, which would end the block, becomes
// a character that the preamble sets as a backslash.
std::string keyText(std::string_view text);

// The citation box: six records of 92 columns.
void writeCitationBox(Units& io, int unit);

// "\end{verbatim}" and "\end{document}", list-directed to unit 20. They
// are written when the run ends, after the note of an error end.
void writeClosingLines(Units& io);

// Connects unit 19 to the paper of student ISTUD, EXAMnnn.TXT.PART (created
// or replaced).
void openExamFile(Units& io, int ISTUD);
void closeExamFile(Units& io);

// The shared set-up exits: each writes its message on the console, the closing
// lines to the solutions document, and ends the run with an error status.
// dimensionExit writes `message` as it stands, as one record; it also serves
// the other set-up checks that refuse a data file.
[[noreturn]] void dimensionExit(Units& io, std::string_view message);
// The disturbance and size exits write the shared message, then `why`: one
// "*ERR*" line naming the file, the value and the limit (none when empty).
[[noreturn]] void disturbanceExit(Units& io, int j, std::string_view why = {});
[[noreturn]] void sizeExit(Units& io, std::string_view why = {});

// One condition of a program's dimension list: `value` must be at most (or at
// least) `bound`. `file` is what the value comes from (the data file, or
// NAMES.TXT for the number of names) and `what` says what it counts.
struct Limit {
  enum Kind { AtMost, AtLeast };
  std::string_view file;
  std::string_view what;
  long long value;
  Kind kind;
  long long bound;
};

// Tests the conditions in order. The first that fails takes the dimension exit
// with the program's `message` as it stands, preceded by nothing and followed
// by one line naming the file, the value and the limit, e.g.
//   " KORVELAN-REGRE2: INSUFFICIENT DIMENSIONS"
//   "*ERR* NAMES.TXT: names = 301, at most 300"
void checkDimensions(Units& io, std::string_view message, std::initializer_list<Limit> limits);
// The same over a shared list of conditions first, then the program's own.
void checkDimensions(Units& io, std::string_view message, std::span<const Limit> shared,
                     std::initializer_list<Limit> own = {});

// Checks, before the exam routine has begun, that the data file has the shape
// the program needs; the data file of another program is refused here rather
// than at a later record read as this program's. A refusal looks like one at
// set-up: the program's `message`, one "*ERR*" line, a complete solutions
// document without exams, an error status.
//
// checkShape: the first of `limits` that fails refuses the file, with the
// lines of checkDimensions and one more saying what the program `needs`.
void checkShape(Units& io, std::string_view message, std::string_view needs,
                std::initializer_list<Limit> limits);
// checkSeriesNames: the series the paper's printed model names, in data-file
// order: the dependent series, then the regressors ("" for one whose name is
// free, such as the intercept's). A series named otherwise (blanks and case
// aside) refuses the file; a series the file does not hold is left to the
// dimension checks. `model` is the model as the paper prints it.
void checkSeriesNames(Run& run, std::string_view message, std::string_view model,
                      std::initializer_list<std::string_view> endogenous,
                      std::initializer_list<std::string_view> exogenous);

// The limits the regression exams' work arrays share, in the order they are
// tested: NEXO <= maxExo, NOBS <= maxObs, NCOEF <= 21, NEND <= 8,
// NSTOC(NSTOC+1)/2 + NCOEF <= 27, NCOEF(NCOEF+1)/2 <= 231, NSTOC <= 3 and at
// most 300 names. The limits refer to `a`'s data file name, so `a` must
// outlive them.
std::array<Limit, 8> regressionLimits(const ExamArgs& a, int maxExo, int maxObs);

// " INVERSION ERROR=" with MATINV's code, then the `why` records (list-directed,
// e.g. "*ERR* ..." lines naming the file and the student), then the run ends
// with an error status and without the closing lines: a fit the exam cannot
// make on its printed table.
[[noreturn]] void inversionStop(Units& io, int ierr, std::initializer_list<std::string_view> why = {});

// For messages: a name without its trailing blanks, and a period range "p1..p2".
std::string trimmed(std::string_view name);
std::string periods(int p1, int p2);

// The end of a run that has written every exam: closing lines, normal stop.
[[noreturn]] void finishRun(Units& io);

}  // namespace kv
