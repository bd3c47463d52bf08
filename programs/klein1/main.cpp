// KORVELAN-KLEIN1: simultaneous-equations exams on Klein's model I. Reads
// KORVELAN-KLEIN1.DAT and NAMES.TXT in the current folder; writes EXAMnnn.TXT
// and EXAMOUT.TEX there.
#include "frame/driver.hpp"
#include "programs/klein1/klein1.hpp"

int main() { return kv::MAINPROG({"KORVELAN-KLEIN1", kv::COEFRD, kv::KLEXAM, kv::shapeKlein1}); }
