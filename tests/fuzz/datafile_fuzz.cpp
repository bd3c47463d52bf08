// Fuzz target: one data file of KORVELAN-REGRE1 (and a class list of two
// names) through the whole program: the control record, the workspace, the
// driver and its readers, the exam's set-up checks and, where the file passes
// them, the exams themselves. Every input must end with a status and never
// crash, read or write out of bounds, or run without end.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frame/driver.hpp"
#include "programs/regre1/regre1.hpp"

namespace {

// Every input runs in one scratch folder of the process.
void enterScratchFolder() {
  static const bool done = [] {
    char pattern[] = "/tmp/kv-fuzz-datafile.XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) std::abort();
    std::ofstream("NAMES.TXT") << "1   ROSSI               ANNA\n2   DE LUCA             MARIO\n";
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enterScratchFolder();
  {
    std::ofstream out("KORVELAN-REGRE1.DAT", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::ostringstream console;
  kv::MAINPROG({"KORVELAN-REGRE1", kv::COEFCOV, kv::ESAME101, kv::shapeRegre1}, &console);
  return 0;
}
