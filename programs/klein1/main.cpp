// KORVELAN-KLEIN1: simultaneous-equations exams on Klein's model I. Reads
// KORVELAN-KLEIN1.DAT and NAMES.TXT in the current folder; writes EXAMnnn.TXT
// and EXAMOUT.TEX there.
#include "frame/driver.hpp"

int main() { return 0; }
