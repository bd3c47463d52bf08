// KORVELAN-REGRE1: cross-section regression exams. Reads KORVELAN-REGRE1.DAT and
// NAMES.TXT in the current folder; writes EXAMnnn.TXT and EXAMOUT.TEX there.
#include "frame/driver.hpp"
#include "programs/regre1/regre1.hpp"

int main() { return kv::MAINPROG({"KORVELAN-REGRE1", kv::COEFCOV, kv::ESAME101, kv::shapeRegre1}); }
