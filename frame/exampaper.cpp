/*
 * Writes the parts of a student's paper and of the console that the regression programs share.
 * writeExamHead must run first for each student, since it opens that student's unit 19 before
 * writing the title, citation box, model and table heading.
 */
#include "frame/exampaper.hpp"

#include <span>

#include "frame/examargs.hpp"
#include "frame/examfiles.hpp"
#include "frame/names.hpp"
#include "frame/records.hpp"

namespace kv {

void writeExamHead(Units& io, const ExamArgs& a, int ISTUD, const std::string& name,
                   const Layout& title, const Layout& model, const Layout& heading) {
  openExamFile(io, ISTUD);
  io.write(EXAMFILE, title, {NUM3(ISTUD), name});
  writeCitationBox(io, EXAMFILE);
  io.write(EXAMFILE, model);
  // The spans cover only the first NEND and NEXO names, so a.ENDNAM and a.EXONAM must hold at
  // least that many entries.
  io.write(EXAMFILE, heading,
           {std::span<const std::string>(a.ENDNAM.data(), static_cast<size_t>(a.NEND)),
            std::span<const std::string>(a.EXONAM.data(), static_cast<size_t>(a.NEXO))});
}

void writeProgress(Units& io, int ISTUD, int NPROVE) {
  // A static local, so the format is parsed once, on the first call, and reused after that.
  static const Layout progress("(' STUDENT N.',I3,';  NPROVE=',I6)");
  io.write(CONSOLE, progress, {ISTUD, NPROVE});
}

void writeProgress(Units& io, int ISTUD, int NPROVC, int NPROVE) {
  static const Layout progress("(' STUDENT N.',I3,';  NPROVC=',I6,';  NPROVE=',I6)");
  io.write(CONSOLE, progress, {ISTUD, NPROVC, NPROVE});
}

}  // namespace kv
