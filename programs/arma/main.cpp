// KORVELAN-ARMA: ARMA identification exams. Reads KORVELAN-ARMA.DAT and
// NAMES.TXT in the current folder; writes EXAMnnn.TXT and EXAMOUT.TEX there.
#include "frame/driver.hpp"
#include "programs/arma/arma.hpp"

int main() { return kv::MAINPROG({"KORVELAN-ARMA", kv::COEFCOV, kv::EXAMARMA}); }
