// KORVELAN-GARCH: exams on a regression with GARCH(1,1) disturbances. Reads
// KORVELAN-GARCH.DAT and NAMES.TXT in the current folder; writes EXAMnnn.TXT
// and EXAMOUT.TEX there.
#include "frame/driver.hpp"
#include "programs/garch/garch.hpp"

int main() { return kv::MAINPROG({"KORVELAN-GARCH", kv::COEFCOV, kv::EXAMGAR, kv::shapeGarch}); }
