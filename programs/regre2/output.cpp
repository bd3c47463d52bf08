#include "programs/regre2/output.hpp"

#include <span>
#include <string>

#include "frame/examfiles.hpp"
#include "frame/names.hpp"
#include "frame/records.hpp"

namespace kv::regre2 {

void writeExam(const ExamArgs& a, const Sample& s, const Fit& f, const Answers& r,
               const Progress& p) {
  const int ISTUD = p.ISTUD;
  static const Layout title("(1X,A3,1X,A40,11X,' Linear regression- time-series data',/)");
  static const Layout model("(' REALINV(t) = b1 + ','b2*REALGNP(t) + b3*REALINT(t) + u(t)')");
  static const Layout heading("(/,'   t ',4X,A8,4X,A5,1X,A7,3X,A7)");
  static const Layout row("(I5,2X,5F9.2)");
  static const Layout block1(
      "(/,1X,A3,1X,A40,/,'     b1=',F5.1,'; b2=',F5.1,'; b3=',F5.1,'; n=',I3,'; Var.=',F7.1,/,"
      "'     t =',F5.2,5X,F5.2,5X,F5.2,'; Urss=',F9.0,'; Rrss=',F9.0,'; F(2,',I3,')=',F6.2,/,"
      "'     DW=',F6.3,'; LM=',F7.3,'; F(',I1,',',I3,')=',F7.3)");
  static const Layout block2(
      "('     Forec=',F8.2,'; se.for=',F7.2,'; t-unil=',F5.2,'; dforec=',F5.1,'; Forec5=',"
      "F8.2)");
  static const Layout progress("(' STUDENT N.',I3,';  NPROVC=',I6,';  NPROVE=',I6)");

  openExamFile(ISTUD);
  write(EXAMFILE, title, {NUM3(ISTUD), STNAME(ISTUD)});
  writeCitationBox(EXAMFILE);
  write(EXAMFILE, model);
  write(EXAMFILE, heading,
        {std::span<const std::string>(a.ENDNAM.data(), static_cast<size_t>(a.NEND)),
         std::span<const std::string>(a.EXONAM.data(), static_cast<size_t>(a.NEXO))});
  // The printed values are exactly the rounded sample the answers come from.
  for (int t = s.NINIT; t <= s.NFINSM; ++t) {
    double values[1 + 6];
    int m = 0;
    for (int i = 1; i <= a.NEND; ++i) values[m++] = s.y(t);
    for (int j = 1; j <= a.NEXO; ++j) values[m++] = s.X(j, t);
    write(EXAMFILE, row,
          {t + a.NFIRST - 1, std::span<const double>(values, static_cast<size_t>(m))});
  }

  write(SOLUTIONS, block1,
        {NUM3(ISTUD), STNAME(ISTUD), f.b[0], f.b[1], f.b[2], r.n, f.s2, r.t[0], r.t[1], r.t[2],
         r.Urss, r.Rrss, r.df, r.F, r.DW, r.LM, 2, r.df2, r.FLM});
  write(SOLUTIONS, block2, {r.Forec, r.seFor, r.tUnil, r.dforec, r.Forec5});
  closeExamFile();
  write(CONSOLE, progress, {ISTUD, p.NPROVC, p.NPROVE});
}

}  // namespace kv::regre2
