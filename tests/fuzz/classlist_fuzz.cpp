// Fuzz target: one class list through RDNAMES and the joining of its names.
// Every input must end with a status or a table of names and never crash,
// read or write out of bounds, copy a control character into a name, or give
// a name that is not 40 characters of UTF-8.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "frame/names.hpp"
#include "frame/run.hpp"
#include "frame/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool inFolder = [] {
    char pattern[] = "/tmp/kv-fuzz-classlist.XXXXXX";
    return mkdtemp(pattern) && chdir(pattern) == 0;
  }();
  if (!inFolder) std::abort();
  {
    std::ofstream out("NAMES.TXT", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::ostringstream console;
  kv::Run run("KORVELAN-FUZZ", &console);
  try {
    int NSTUD = 0;
    kv::RDNAMES(run.io, run.names, 1, NSTUD);
    for (int k = 1; k <= NSTUD && k <= kv::MAXSTUD; ++k) {
      const std::string& name = run.names.STNAME(k);
      for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
      // Whatever the list's encoding, a name is UTF-8 of 40 characters.
      if (!kv::isUtf8(name) || kv::textColumns(name) != kv::NAMELEN) std::abort();
    }
  } catch (const kv::Stop&) {
  }
  return 0;
}
