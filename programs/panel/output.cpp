#include "programs/panel/output.hpp"

#include <span>
#include <string>

#include "frame/examfiles.hpp"
#include "frame/names.hpp"

namespace kv::panel {

const Layout& rowLayout() {
  static const Layout layout("(I3,' ',I1,2X,F20.13,4F10.2)");
  return layout;
}

void writeExam(const ExamArgs& a, const PanelState& s, int K) {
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
  static const Layout progress("(' STUDENT N.',I3,';  NPROVE=',I6)");

  openExamFile(K);
  write(EXAMFILE, title, {NUM3(K), STNAME(K)});
  writeCitationBox(EXAMFILE);
  write(EXAMFILE, model);
  write(EXAMFILE, heading,
        {std::span<const std::string>(a.ENDNAM.data(), static_cast<size_t>(a.NEND)),
         std::span<const std::string>(a.EXONAM.data(), static_cast<size_t>(a.NEXO))});
  // Rows are numbered by firm position and year within the printed sample.
  for (int t = a.NINIT; t <= a.NFINSM; ++t)
    write(EXAMFILE, rowLayout(),
          {(t - a.NINIT) / TPER + 1, (t - a.NINIT) % TPER + 1,
           std::span<const double>(a.YSTOC.col(t), static_cast<size_t>(a.NEND)),
           std::span<const double>(a.XOBS.col(t), static_cast<size_t>(a.NEXO))});

  write(SOLUTIONS, block,
        {NUM3(K), STNAME(K), a.COEF(1), a.COEF(2), a.COEF(3), a.COEF(4), s.VARU, s.VARE,
         s.TRAT[0], s.TRAT[1], s.TRAT[2], s.TRAT[3]});
  write(SOLUTIONS, hausman, {s.HSTAT});
  closeExamFile();
  write(CONSOLE, progress, {K, s.NPROVE});
}

}  // namespace kv::panel
