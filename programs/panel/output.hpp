// What an accepted panel gives: the student's exam paper, the solution block
// in the teacher's document and the progress line on the console.
#pragma once

#include "frame/driver.hpp"
#include "frame/records.hpp"
#include "programs/panel/generation.hpp"

namespace kv::panel {

// The layout of a data row: firm, year, PRODUCT with 13 decimals, the four
// regressors with two.
const Layout& rowLayout();

// Opens EXAMnnn.TXT of student K and writes the paper (rows NINIT..NFINSM),
// appends the solution block to EXAMOUT.TEX, closes the paper and writes the
// progress line. The block prints COEF(1..4), VARU, VARE, TRAT and HSTAT.
void writeExam(const ExamArgs& a, const PanelState& s, int K);

}  // namespace kv::panel
