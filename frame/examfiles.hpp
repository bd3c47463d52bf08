// The frame of both exam files: the solutions document EXAMOUT.TEX (unit 20,
// one per run) and the student's exam file EXAMnnn.TXT (unit 19), and the
// console exits that every exam routine's set-up shares.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kv {

inline constexpr int EXAMFILE = 19;
inline constexpr int SOLUTIONS = 20;

// The four lines of the citation box, the same in every program.
const std::array<std::string_view, 4>& citationLines();

// Connects unit 20 to EXAMOUT.TEX (created or replaced) and writes the LaTeX
// preamble and the citation box.
void openSolutions();

// The citation box: six records of 92 columns.
void writeCitationBox(int unit);

// "\end{verbatim}" and "\end{document}", list-directed to unit 20.
void writeClosingLines();

// Connects unit 19 to EXAMnnn.TXT of student ISTUD (created or replaced).
void openExamFile(int ISTUD);
void closeExamFile();

// The shared set-up exits: each writes its message on the console, the closing
// lines to the solutions document, and ends the run with an error status.
// dimensionExit writes `message` as it stands, as one record; it also serves
// the other set-up checks that refuse a data file.
[[noreturn]] void dimensionExit(std::string_view message);
[[noreturn]] void disturbanceExit(int j);
[[noreturn]] void sizeExit();

// The end of a run that has written every exam: closing lines, normal stop.
[[noreturn]] void finishRun();

}  // namespace kv
