// The student's exam file, the solution block and the progress line.
#include "frame/examfiles.hpp"
#include "frame/exampaper.hpp"
#include "frame/names.hpp"
#include "programs/regre1/regre1.hpp"

namespace kv::regre1 {

// Both solution blocks are built before anything is written. With requireFit, a student whose
// answers overflow a field is refused here, so nothing of theirs reaches the exam file or the
// solutions. Returns true once everything is written.
bool output(Exam& ex, const Answers& r, bool requireFit) {
  ExamArgs& a = ex.a;
  Units& io = ex.io;
  const int ISTUD = ex.sk.ISTUD;
  const std::string& name = ex.run.names.STNAME(ISTUD);
  const std::string& kname = ex.run.names.KEYNAME(ISTUD);  // the name as the key writes it
  static const Layout block1(
      "(/,1X,A3,1X,A40,/,'     b1=',F5.1,'; b2=',F5.1,'; b3=',F5.1,'; b4=',F5.1,'; n=',I3,"
      "'; Var.=',F8.0,'; Var(n)=',F9.2,/,'     t=',F6.2,3F10.2,'; t4unilat=',F6.2,/,"
      "'     F(2,',I2,')=',F6.2,'; Rrss=',F9.0,'; Urss=',F9.0,'; LR=',F6.2)");
  static const Layout block2(
      "('     Forec=',F8.2,'; se.for=',F7.2,'; Reset-F(2,',I2,')=',F5.2,'; Ug.sal-F(1,',I2,"
      "')=',F6.2)");
  // The F test's second degrees of freedom are n - NCOEF2. The four t-ratios follow in coefficient
  // order b1..b4.
  const OutList values1 = {NUM3(ISTUD), kname,    a.COEF(1), a.COEF(2), a.COEF(3),
                           a.COEF(4),   r.n,      a.SIGU(1, 1), r.varN,  r.t[0],
                           r.t[1],      r.t[2],   r.t[3],    r.t4unilat, r.n - a.NCOEF2,
                           r.F,         r.Rrss,   r.Urss,    r.LR};
  // RESET's second degrees of freedom are n - K - 2, because its auxiliary fit adds yhat squared
  // and cubed to the K regressors; for n = 100 this gives 94.
  const OutList values2 = {r.forec, r.seFor, r.n - K - 2, r.resetF, r.n - a.NCOEF2, r.equalF};
  // An answer too wide for its field would print as asterisks: no key at all.
  if (requireFit && (firstOverflow(block1, values1) != 0 || firstOverflow(block2, values2) != 0))
    return false;

  static const Layout title(
      "(1X,A3,1X,A40,8X,' Linear regression - cross-section data',/)");
  static const Layout model("(' INCOME(i) = b1 + b2*HOURS(i) + b3*AGE(i)',' + b4*EDU(i) + u(i)')");
  static const Layout heading("(/,'    i',5X,A8,3X,A7,1X,A7,3X,A8,1X,A8)");
  writeExamHead(io, a, ISTUD, name, title, model, heading);
  // Observations are numbered from 1, so t = NINIT prints as i = 1. After y(t), the row prints the
  // NEXO regressors starting at row 2 of RS.
  for (int t = a.NINIT; t <= a.NFINSM; ++t)
    io.write(EXAMFILE, rowLayout(),
             {t - a.NINIT + 1, ex.RS(1, t),
              std::span<const double>(ex.RS.col(t) + 1, static_cast<size_t>(a.NEXO))});

  io.write(SOLUTIONS, block1, values1);
  io.write(SOLUTIONS, block2, values2);
  // The exam file is closed only after its rows, and the progress line then reports the student's
  // attempt count.
  closeExamFile(io);
  writeProgress(io, ISTUD, ex.sk.NPROVE);
  return true;
}

}  // namespace kv::regre1
