// The student's exam file, the solution block and the progress line.
#include "frame/examfiles.hpp"
#include "frame/exampaper.hpp"
#include "frame/names.hpp"
#include "programs/regre3/regre3.hpp"

namespace kv::regre3 {

bool output(Exam& ex, const Answers& r, bool requireFit) {
  ExamArgs& a = ex.a;
  Units& io = ex.io;
  const int ISTUD = ex.sk.ISTUD;
  const std::string& name = ex.run.names.STNAME(ISTUD);
  const std::string& kname = ex.run.names.KEYNAME(ISTUD);  // the name as the key writes it
  static const Layout block(
      "(/,1X,A3,1X,A40,/,"
      "'     b1=',F5.1,'; b2=',F5.1,'; b3=',F5.1,'; n=',I3,';  Var.=',F8.1,/,"
      "'     t1=',F5.2,'; t2=',F5.2,'; t3=',F5.2,'; Longrun-prop=',F4.2,"
      "'; asympt.std.err=',F4.2,/,"
      "'     Cff.rstr=',F7.2,1X,F5.2,1X,F5.2,'; Var.rstr.mod=',F8.1,/,"
      "'     Wald(Hess)=',F6.3,'; Wbis(Hess)=',F6.3,'; Wald(Op)  =',F6.3,'; Wbis(Op)  =',F6.3,"
      "'; LR=',F6.3,'; LM=',F6.3,/,"
      "'     W(^1/3)Hess=',F8.3,'; W(^1/2)Hess=',F8.3,'; W(^2)Hess=',F8.3,'; W(^3)Hess=',F8.3,/,"
      "'     W(^1/3)Op  =',F8.3,'; W(^1/2)Op  =',F8.3,'; W(^2)Op  =',F8.3,'; W(^3)Op  =',F8.3)");
  const OutList values = {NUM3(ISTUD), kname,    r.b[0],    r.b[1],    r.b[2],    r.n,
                          r.Var,       r.t[0],   r.t[1],    r.t[2],    r.LRP,     r.seLRP,
                          r.br[0],     r.br[1],  r.br[2],   r.Varr,    r.H.wald,  r.H.wbis,
                          r.OP.wald,   r.OP.wbis, r.LR,     r.LM,      r.H.w13,   r.H.w12,
                          r.H.w2,      r.H.w3,   r.OP.w13,  r.OP.w12,  r.OP.w2,   r.OP.w3};
  // An answer too wide for its field would print as asterisks: no key at all.
  if (requireFit && firstOverflow(block, values) != 0) return false;

  static const Layout title("(1X,A3,1X,A40,' Consumption equation',/)");
  static const Layout model("(' C(t) = b1 + b2*Y(t) + b3*C(t-1) + u(t)')");
  static const Layout heading("(/,'   t ',10X,A8,6X,A5,11X,A7)");
  writeExamHead(io, a, ISTUD, name, title, model, heading);
  // From the pre-sample period, whose consumption is the first lag: exactly
  // the rounded sample.
  for (int t = a.NINIT - 1; t <= a.NFINSM; ++t)
    io.write(EXAMFILE, rowLayout(),
             {t + a.NFIRST - 1, ex.RS(1, t),
              std::span<const double>(ex.RS.col(t) + 1, static_cast<size_t>(a.NEXO))});

  io.write(SOLUTIONS, block, values);
  closeExamFile(io);
  writeProgress(io, ISTUD, ex.sk.NPROVC, ex.sk.NPROVE);
  return true;
}

}  // namespace kv::regre3
