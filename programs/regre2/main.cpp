// KORVELAN-REGRE2: time-series regression exams. Reads KORVELAN-REGRE2.DAT and
// NAMES.TXT in the current folder; writes EXAMnnn.TXT and EXAMOUT.TEX there.
#include "frame/driver.hpp"
#include "programs/regre2/regre2.hpp"

int main() { return kv::MAINPROG({"KORVELAN-REGRE2", kv::COEFCOV, kv::EXAMRG2, kv::shapeRegre2}); }
