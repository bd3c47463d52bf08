// The student's exam file, the solution block and the progress line.
#include <span>
#include <string>

#include "frame/examfiles.hpp"
#include "frame/exampaper.hpp"
#include "frame/names.hpp"
#include "programs/garch/exam.hpp"

namespace kv::garch {

bool writeExam(Exam& ex, bool requireFit) {
  ExamArgs& a = ex.a;
  Units& io = ex.io;
  const int ISTUD = ex.sk.ISTUD;
  const std::string& name = ex.run.names.STNAME(ISTUD);
  const std::string& kname = ex.run.names.KEYNAME(ISTUD);  // the name as the key writes it
  static const Layout row("(I5,2X,F21.13,5F8.3)");
  static const Layout withUncvar(
      "(/,1X,A3,1X,A40,/,'      b1= ',F9.2,';     b2= ',F9.2,';    b3= ',F9.2,/,"
      "'   alfa0= ',F9.2,';  alfa1= ',F9.2,'; beta1= ',F9.2,'; uncvar= ',F9.2,/,"
      "'  forec1= ',F9.2,'; volat1= ',F9.2,'; forec2=',F9.2,'; h(t+2)= ',F9.2,"
      "'; volat2= ',F9.2)");
  // Where alfa1 + beta1 >= 1 there is no unconditional variance: a word in
  // its field instead of a number.
  static const Layout withoutUncvar(
      "(/,1X,A3,1X,A40,/,'      b1= ',F9.2,';     b2= ',F9.2,';    b3= ',F9.2,/,"
      "'   alfa0= ',F9.2,';  alfa1= ',F9.2,'; beta1= ',F9.2,'; uncvar= ',A9,/,"
      "'  forec1= ',F9.2,'; volat1= ',F9.2,'; forec2=',F9.2,'; h(t+2)= ',F9.2,"
      "'; volat2= ',F9.2)");
  const Likelihood& L = ex.L;
  const Forecast& fc = ex.fc;
  const Layout& block = fc.uncvarExists ? withUncvar : withoutUncvar;
  const Out uncvar = fc.uncvarExists ? Out(fc.uncvar) : Out(NOUNCVAR);
  const OutList answers = {NUM3(ISTUD), kname,     L.BCOEF[0], L.BCOEF[1], L.BCOEF[2],
                           L.ALFA0,     L.ALFA,    L.BETA,     uncvar,     fc.forec1,
                           fc.volat1,   fc.forec2, fc.h2,      fc.volat2};
  auto regressors = [&](int t) {
    return std::span<const double>(a.XOBS.col(t), static_cast<size_t>(a.NEXO));
  };
  if (requireFit) {
    // A value printed as asterisks would leave the student without data or
    // the teacher without an answer.
    if (firstOverflow(block, answers) != 0) return false;
    for (int t = a.NINIT; t <= a.NFINSM; ++t)
      if (firstOverflow(row, {t + a.NFIRST - 1, a.YSTOC(1, t), regressors(t)}) != 0) return false;
  }

  static const Layout title("(1X,A3,1X,A40,7X,' Linear regression with GARCH(1,1) noise',/)");
  static const Layout model(
      "(' OUTPUT(t) = d1 + ','d2*HOURS(t) + d3*DUMMY(t) + e(t)',/,' ',/,' e(t) ==> GARCH(1,1)')");
  static const Layout heading("(/,'   t ',7X,A8,12X,A7,A6,2X,A8)");
  writeExamHead(io, a, ISTUD, name, title, model, heading);
  // The period, OUTPUT with 13 decimals (all a double holds at this scale),
  // and the regressors, which have at most the three printed decimals.
  for (int t = a.NINIT; t <= a.NFINSM; ++t)
    io.write(EXAMFILE, row, {t + a.NFIRST - 1, a.YSTOC(1, t), regressors(t)});

  io.write(SOLUTIONS, block, answers);
  closeExamFile(io);
  writeProgress(io, ISTUD, ex.sk.NPROVC, ex.sk.NPROVE);
  return true;
}

}  // namespace kv::garch
