// KORVELAN-PANEL: random-effects panel exams. Reads KORVELAN-PANEL.DAT and
// NAMES.TXT in the current folder; writes EXAMnnn.TXT and EXAMOUT.TEX there.
#include "frame/driver.hpp"
#include "programs/panel/panel.hpp"

int main() { return kv::MAINPROG({"KORVELAN-PANEL", kv::COEFCOV, kv::ESAME06, kv::shapePanel}); }
