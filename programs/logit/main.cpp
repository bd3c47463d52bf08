// KORVELAN-LOGIT: binary logit exams. Reads KORVELAN-LOGIT.DAT and NAMES.TXT in
// the current folder; writes EXAMnnn.TXT and EXAMOUT.TEX there.
#include "frame/driver.hpp"
#include "programs/logit/logit.hpp"

int main() { return kv::MAINPROG({"KORVELAN-LOGIT", kv::COEFCOV, kv::LOGEXAM, kv::shapeLogit}); }
