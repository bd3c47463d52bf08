// The parts of the student's exam file and of the console that the
// regression-type programs write alike: the head of EXAMnnn.TXT and the
// progress line after each student.
#pragma once

#include <string>

namespace kv {

class Layout;
class Units;
struct ExamArgs;

// Opens EXAMnnn.TXT of student ISTUD and writes its head: the title line with
// the student's number and `name`, the citation box, the `model` lines, and
// the table `heading` with the names of the NEND endogenous series, then of
// the NEXO exogenous ones.
void writeExamHead(Units& io, const ExamArgs& a, int ISTUD, const std::string& name,
                   const Layout& title, const Layout& model, const Layout& heading);

// The console line after an accepted student: " STUDENT N.", the student and
// the calibration passes NPROVE, or also the disturbance batches NPROVC.
void writeProgress(Units& io, int ISTUD, int NPROVE);
void writeProgress(Units& io, int ISTUD, int NPROVC, int NPROVE);

}  // namespace kv
