// KORVELAN-REGRE3: dynamic consumption-function exams. Reads
// KORVELAN-REGRE3.DAT and NAMES.TXT in the current folder; writes EXAMnnn.TXT
// and EXAMOUT.TEX there.
#include "frame/driver.hpp"
#include "programs/regre3/regre3.hpp"

int main() { return kv::MAINPROG({"KORVELAN-REGRE3", kv::COEFRD, kv::EXAMRG3, kv::shapeRegre3}); }
