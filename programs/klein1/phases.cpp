// The phases of a student's attempt after the variant draw. Not built yet:
// the round-number search and polishing, the estimation stage, the exam paper
// and the solution block. Until they are, an attempt passes through them: the
// working data stay as the variant phase made them and nothing is written for
// the student but the end of the turn.
#include "programs/klein1/klein1.hpp"

namespace klein {

Step searchPhase(Exam& /*ex*/) { return Step::Continue; }

Step estimationStage(Exam& /*ex*/) { return Step::Continue; }

void writePaperAndBlock(Exam& /*ex*/) {}

}  // namespace klein
