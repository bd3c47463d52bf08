// The student's exam file and solution block.
#include <span>

#include "frame/examfiles.hpp"
#include "frame/exampaper.hpp"
#include "frame/names.hpp"
#include "programs/logit/logit.hpp"

namespace kv::logit {

namespace {

// Fortran-style format of one solution block, built once: a three-character number and a
// 40-character name, then the four estimates, four t-ratios, three restricted coefficients, LR,
// Wald, Prob followed by a percent sign, Odds, Se.odds, Reliab70 and Wait70.
const Layout& blockLayout() {
  static const Layout layout(
      "(/,1X,A3,1X,A40,/,'     b1=',F4.1,'; b2=',F4.1,'; b3=',F4.1,'; b4=',F4.1,"
      "'; t-ratios=',4F6.2,'; R-coeff=',3F6.2,/,'     LR(1)=',F6.2,'; Wald(2)=',F6.2,"
      "'; Prob=',F4.0,'%','; Odds=',F6.2,'; Se.odds=',F6.2,'; Reliab70=',F6.2,"
      "'; Wait70=',F4.0)");
  return layout;
}

// The solution block's values after the number and the name, in order.
constexpr const char* kLabels[] = {"b1",    "b2",      "b3",   "b4",   "t1",      "t2",
                                   "t3",    "t4",      "R1",   "R2",   "R3",      "LR(1)",
                                   "Wald(2)", "Prob", "Odds", "Se.odds", "Reliab70", "Wait70"};

// When overflow is given, nothing is written: it only receives the position, from 1, of the first
// value that does not fit its field, with the number and the name at positions 1 and 2; after
// those, the values keep the order of kLabels.
void writeBlock(Units& io, int unit, const std::string& num, const std::string& name,
                const Answers& r, int* overflow) {
  const OutList values = {num,    name,   r.b[0], r.b[1], r.b[2], r.b[3],  r.t[0],
                          r.t[1], r.t[2], r.t[3], r.R[0], r.R[1], r.R[2],  r.LR,
                          r.Wald, r.Prob, r.Odds, r.SeOdds, r.Reliab70, r.Wait70};
  if (overflow)
    *overflow = firstOverflow(blockLayout(), values);
  else
    io.write(unit, blockLayout(), values);
}

}  // namespace

const Layout& rowLayout() {
  // RELIAB gets fifteen decimals, the intercept, REV and WAIT one, and Y none.
  static const Layout layout("(I5,2X,F4.0,3F8.1,F20.15)");
  return layout;
}

int keyOverflow(const Exam& ex, std::string& name) {
  int at = 0;
  writeBlock(ex.io, SOLUTIONS, "", "", ex.ans, &at);
  // Positions past the number and the name map onto kLabels, so position 3 is b1 and position 14
  // is LR(1); position 1 or 2 leaves the label empty.
  name = at > 2 ? kLabels[at - 3] : "";
  return at;
}

void writeExam(Exam& ex) {
  ExamArgs& a = ex.a;
  Units& io = ex.io;
  const int ISTUD = ex.sk.ISTUD;
  const std::string& name = ex.run.names.STNAME(ISTUD);
  static const Layout title("(1X,A3,1X,A40,' Logit model',/)");
  static const Layout model(
      "(' Logit[prob(Y(i)=1)] = ','b1 + b2*REV(i) + b3*WAIT(i) + b4*RELIAB(i) ')");
  static const Layout heading("(/,4X,'i',(4X,A6),2X,A6,3(1X,A6,1X))");

  writeExamHead(io, a, ISTUD, name, title, model, heading);
  // The sample's rows only: rows after it would hold data the answers do not use.
  for (int t = a.NINIT; t <= a.NFINSM; ++t)
    io.write(EXAMFILE, rowLayout(),
             {t - a.NINIT + 1,
              std::span<const double>(a.YSTOC.col(t), static_cast<size_t>(a.NEND)),
              std::span<const double>(a.XOBS.col(t), static_cast<size_t>(a.NEXO))});
  // The block goes to the solutions document after the paper's rows, and the exam file is closed
  // last.
  writeBlock(io, SOLUTIONS, NUM3(ISTUD), ex.run.names.KEYNAME(ISTUD), ex.ans, nullptr);
  closeExamFile(io);
}

}  // namespace kv::logit
