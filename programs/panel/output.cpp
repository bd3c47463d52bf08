// The student's exam file, the solution block and the progress line.
#include <span>
#include <string>

#include "frame/examfiles.hpp"
#include "frame/exampaper.hpp"
#include "frame/names.hpp"
#include "programs/panel/panel.hpp"

namespace kv::panel {

const Layout& rowLayout() {
  static const Layout layout("(I3,' ',I1,2X,F20.13,4F10.2)");
  return layout;
}

bool writeExam(Exam& ex, int K, bool requireFit) {
  ExamArgs& a = ex.a;
  Units& io = ex.io;
  const std::string& name = ex.run.names.STNAME(K);
  const std::string& kname = ex.run.names.KEYNAME(K);  // the name as the key writes it
  static const Layout title("(1X,A3,1X,A40,' Production',/)");
  static const Layout model(
      "(' PRODUCT(i,t) = b1 + b2*RESEARCH(i,t) + b3*FUNDS(i,t)',"
      "' + b4*DUMMYVAR(i,t) + u(i) + eps(i,t)')");
  static const Layout heading("(/,'  i t',(9X,A8,10X),1X,A8,1X,A8,2X,A8,2X,A8)");
  static const Layout block(
      "(/,1X,A3,1X,A40,/,'     Equat. parameters',/,'     b1=',F3.0,'; b2=',F3.0,'; b3=',"
      "F3.0,'; b4=',F3.0,'; Var.rndeff.=',F3.0,'; Var.distur.=',F3.0,/,'     t-ratios=',"
      "4F6.2)");
  static const Layout hausman("('     Hausman test=',F15.6)");

  const OutList key = {NUM3(K),   kname,     a.COEF(1),  a.COEF(2),  a.COEF(3),  a.COEF(4),
                       ex.VARU,   ex.VARE,   ex.TRAT[0], ex.TRAT[1], ex.TRAT[2], ex.TRAT[3]};
  // Rows are numbered by firm position and year within the printed sample.
  auto row = [&](int t, auto&& use) {
    return use({(t - a.NINIT) / TPER + 1, (t - a.NINIT) % TPER + 1,
                std::span<const double>(a.YSTOC.col(t), static_cast<size_t>(a.NEND)),
                std::span<const double>(a.XOBS.col(t), static_cast<size_t>(a.NEXO))});
  };
  if (requireFit) {
    // A value too wide for its field would print as asterisks.
    if (firstOverflow(block, key) != 0 || firstOverflow(hausman, {ex.HSTAT}) != 0) return false;
    for (int t = a.NINIT; t <= a.NFINSM; ++t)
      if (row(t, [](OutList v) { return firstOverflow(rowLayout(), v); }) != 0) return false;
  }

  writeExamHead(io, a, K, name, title, model, heading);
  for (int t = a.NINIT; t <= a.NFINSM; ++t)
    row(t, [&](OutList v) { io.write(EXAMFILE, rowLayout(), v); });

  io.write(SOLUTIONS, block, key);
  io.write(SOLUTIONS, hausman, {ex.HSTAT});
  closeExamFile(io);
  writeProgress(io, K, ex.sk.NPROVE);
  return true;
}

}  // namespace kv::panel
