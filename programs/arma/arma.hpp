// KORVELAN-ARMA: identification and estimation exams on two series per
// student, each from an MA(1), MA(2), AR(1), AR(2) or ARMA(1,1) model drawn at
// random. The exam routine and the state it shares between its files: set-up
// and the student loop (exam.cpp), the exam file, solution blocks and progress
// lines (output.cpp). The work of one student is student.cpp's.
#pragma once

#include <string>

#include "frame/matrix.hpp"
#include "frame/run.hpp"
#include "frame/skeleton.hpp"
#include "programs/arma/student.hpp"

namespace kv {

// Writes one ARMA exam (two series) per student and the solutions document;
// ends the run.
void EXAMARMA(Run& run);

namespace arma {

// The routine's state for the run, made at set-up.
struct Exam : ExamState {
  using ExamState::ExamState;
  std::string SERNAM[2] = {"Series1 ", "Series2 "};
  Vec<double> U;          // (NOBS + 1) the batch of shocks (NORRND writes an even count)
  Vec<double> YSER[2];    // (NOBS) the printed series 1 and 2 of the student
  StudentWork w;          // the work of a student
  int budgetStudent = 0;  // the student whose series attempts w.studentAttempts counts
};

// The solution blocks of both series, their progress lines and the student's
// exam file, in the order of the exam's output.
void output(Exam& ex);

}  // namespace arma
}  // namespace kv
