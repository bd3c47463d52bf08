// The student's exam file, the solution block and the progress line.
#include "frame/examfiles.hpp"
#include "frame/exampaper.hpp"
#include "frame/names.hpp"
#include "programs/regre2/regre2.hpp"

namespace kv::regre2 {

bool output(Exam& ex, const LsFit& f, const Answers& r, bool requireFit) {
  ExamArgs& a = ex.a;
  Units& io = ex.io;
  const int ISTUD = ex.sk.ISTUD;
  const std::string& name = ex.run.names.STNAME(ISTUD);
  const std::string& kname = ex.run.names.KEYNAME(ISTUD);  // the name as the key writes it
  static const Layout block1(
      "(/,1X,A3,1X,A40,/,'     b1=',F5.1,'; b2=',F5.1,'; b3=',F5.1,'; n=',I3,'; Var.=',F7.1,/,"
      "'     t =',F5.2,5X,F5.2,5X,F5.2,'; Urss=',F9.0,'; Rrss=',F9.0,'; F(2,',I3,')=',F6.2,/,"
      "'     DW=',F6.3,'; LM=',F7.3,'; F(',I1,',',I3,')=',F7.3)");
  static const Layout block2(
      "('     Forec=',F8.2,'; se.for=',F7.2,'; t-unil=',F5.2,'; dforec=',F5.1,'; Forec5=',"
      "F8.2)");
  const OutList values1 = {NUM3(ISTUD), kname,  f.b[0], f.b[1], f.b[2], r.n,  f.s2,
                           r.t[0],      r.t[1], r.t[2], r.Urss, r.Rrss, r.df, r.F,
                           r.DW,        r.LM,   2,      r.df2,  r.FLM};
  const OutList values2 = {r.Forec, r.seFor, r.tUnil, r.dforec, r.Forec5};
  // An answer too wide for its field would print as asterisks: no key at all.
  if (requireFit && (firstOverflow(block1, values1) != 0 || firstOverflow(block2, values2) != 0))
    return false;

  static const Layout title("(1X,A3,1X,A40,11X,' Linear regression- time-series data',/)");
  static const Layout model("(' REALINV(t) = b1 + ','b2*REALGNP(t) + b3*REALINT(t) + u(t)')");
  static const Layout heading("(/,'   t ',4X,A8,4X,A5,1X,A7,3X,A7)");
  writeExamHead(io, a, ISTUD, name, title, model, heading);
  // The year, REALINV and the regressors: exactly the rounded sample.
  for (int t = a.NINIT; t <= a.NFINSM; ++t)
    io.write(EXAMFILE, rowLayout(),
             {t + a.NFIRST - 1, ex.RS(1, t),
              std::span<const double>(ex.RS.col(t) + 1, static_cast<size_t>(a.NEXO))});

  io.write(SOLUTIONS, block1, values1);
  io.write(SOLUTIONS, block2, values2);
  closeExamFile(io);
  writeProgress(io, ISTUD, ex.sk.NPROVC, ex.sk.NPROVE);
  return true;
}

}  // namespace kv::regre2
