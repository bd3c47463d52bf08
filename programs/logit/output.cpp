#include "programs/logit/output.hpp"

#include <cmath>

#include "frame/examfiles.hpp"
#include "frame/names.hpp"

namespace kv::logit {

const Layout& rowLayout() {
  static const Layout layout("(I5,2X,F4.0,3F8.1,F20.15)");
  return layout;
}

void writeExamPaper(int ISTUD, const PrintedSample& s) {
  static const Layout title("(1X,A3,1X,A40,' Logit model',/)");
  static const Layout model(
      "(' Logit[prob(Y(i)=1)] = ','b1 + b2*REV(i) + b3*WAIT(i) + b4*RELIAB(i) ')");
  static const Layout heading("(/,4X,'i',(4X,A6),2X,A6,3(1X,A6,1X))");
  write(EXAMFILE, title, {NUM3(ISTUD), STNAME(ISTUD)});
  writeCitationBox(EXAMFILE);
  write(EXAMFILE, model);
  write(EXAMFILE, heading,
        {s.ENDNAM.subspan(0, static_cast<size_t>(s.NEND)),
         s.EXONAM.subspan(0, static_cast<size_t>(s.NEXO))});
  // The sample's rows only: the rows after it hold data the answers do not use.
  for (int t = s.NINIT; t <= s.NFINSM; ++t)
    write(EXAMFILE, rowLayout(),
          {t - s.NINIT + 1, std::span<const double>(s.Y.col(t), static_cast<size_t>(s.NEND)),
           std::span<const double>(s.X.col(t), static_cast<size_t>(s.NEXO))});
}

namespace {

const Layout& blockLayout() {
  static const Layout layout(
      "(/,1X,A3,1X,A40,/,'     b1=',F4.1,'; b2=',F4.1,'; b3=',F4.1,'; b4=',F4.1,"
      "'; t-ratios=',4F6.2,'; R-coeff=',3F6.2,/,'     LR(1)=',F6.2,'; Wald(2)=',F6.2,"
      "'; Prob=',F4.0,'%','; Odds=',F6.2,'; Se.odds=',F6.2,'; Reliab70=',F6.2,"
      "'; Wait70=',F4.0)");
  return layout;
}

}  // namespace

void writeSolutionBlock(int ISTUD, const Answers& a) {
  write(SOLUTIONS, blockLayout(),
        {NUM3(ISTUD), STNAME(ISTUD), a.b[0], a.b[1], a.b[2], a.b[3], a.t[0], a.t[1], a.t[2],
         a.t[3], a.R[0], a.R[1], a.R[2], a.LR, a.Wald, a.Prob, a.Odds, a.SeOdds, a.Reliab70,
         a.Wait70});
}

const char* keyValueThatDoesNotFit(const Answers& a) {
  static const Layout f41("(F4.1)"), f62("(F6.2)"), f40("(F4.0)");
  struct Field {
    const char* name;
    double value;
    const Layout& layout;
  };
  const Field fields[] = {
      {"b1", a.b[0], f41},         {"b2", a.b[1], f41},         {"b3", a.b[2], f41},
      {"b4", a.b[3], f41},         {"t1", a.t[0], f62},         {"t2", a.t[1], f62},
      {"t3", a.t[2], f62},         {"t4", a.t[3], f62},         {"R1", a.R[0], f62},
      {"R2", a.R[1], f62},         {"R3", a.R[2], f62},         {"LR(1)", a.LR, f62},
      {"Wald(2)", a.Wald, f62},    {"Prob", a.Prob, f40},       {"Odds", a.Odds, f62},
      {"Se.odds", a.SeOdds, f62},  {"Reliab70", a.Reliab70, f62}, {"Wait70", a.Wait70, f40},
  };
  for (const Field& f : fields)
    if (!std::isfinite(f.value) || formatRecords(f.layout, {f.value}).at(0).find('*') !=
                                       std::string::npos)
      return f.name;
  return nullptr;
}

}  // namespace kv::logit
