// The solution blocks, the progress lines and the student's exam file.
#include "frame/examfiles.hpp"
#include "frame/names.hpp"
#include "programs/arma/arma.hpp"

namespace kv::arma {

namespace {

// b3 of a model with two coefficients: no value, shown as asterisks.
constexpr double NO_B3 = 9.9e99;

// MODNAM padded to 14 characters (the A10 fields show the first 10).
std::string modnam(Model m) {
  std::string s = info(m).MODNAM;
  s.resize(14, ' ');
  return s;
}

// The solution block of series ISER, the close of unit 19 and the progress line.
void seriesOutput(Exam& ex, int ISER) {
  static const Layout head1(
      "(/,1X,A3,1X,A40,A10,/,'       b1=',F8.2,';      b2=',F9.2,';      b3=',F9.2,';  sigma2=',"
      "F9.2,/,'  uncmean=',F8.2,';  uncvar=',F9.2,'; uncrho1=',F9.2,'; uncrho2=',F9.2,/,"
      "'  smplmea=',F8.2,'; smplvar=',F9.2,'; smplrh1=',F9.2,'; smplrh2=',F9.2,/,'   forec1=',"
      "F8.2,';  forec2=',F9.2)");
  static const Layout head2(
      "(1X,3X,1X,30X,'not round ',A10,/,'       b1=',F8.2,';      b2=',F9.2,';      b3=',F9.2,"
      "';  sigma2=',F9.2,/,'  uncmean=',F8.2,';  uncvar=',F9.2,'; uncrho1=',F9.2,'; uncrho2=',"
      "F9.2,/,'  smplmea=',F8.2,'; smplvar=',F9.2,'; smplrh1=',F9.2,'; smplrh2=',F9.2,/,"
      "'   forec1=',F8.2,';  forec2=',F9.2)");
  static const Layout progress("('Student n.',I3,'; ',A10,'; Nprovc=',I4,'; Nprove=',I4)");

  const AcceptedSeries& s = ex.w.accepted[ISER - 1];
  const int K = info(s.model).K;
  const int ISTUD = ex.sk.ISTUD;
  const std::string name = modnam(s.model);
  const double b3 = K == 3 ? s.BASE[2] : NO_B3;
  const Implied& i = s.implied;
  const SampleMoments& m = s.sample;
  if (ISER == 1)
    ex.io.write(SOLUTIONS, head1,
                {NUM3(ISTUD), ex.run.names.KEYNAME(ISTUD), name, s.BASE[0], s.BASE[1], b3,
                 s.BASE[K], i.uncmean, i.uncvar, i.uncrho1, i.uncrho2, m.smplmea, m.smplvar,
                 m.smplrh1, m.smplrh2, i.forec1, i.forec2});
  else
    ex.io.write(SOLUTIONS, head2,
                {name, s.BASE[0], s.BASE[1], b3, s.BASE[K], i.uncmean, i.uncvar, i.uncrho1,
                 i.uncrho2, m.smplmea, m.smplvar, m.smplrh1, m.smplrh2, i.forec1, i.forec2});
  // The previous student's exam file is still open at the first series.
  closeExamFile(ex.io);
  ex.io.write(CONSOLE, progress, {ISTUD, name, s.NPROVC, s.NPROVE});
}

}  // namespace

void output(Exam& ex) {
  seriesOutput(ex, 1);
  seriesOutput(ex, 2);

  static const Layout title("(1X,A3,1X,A40,1X,'Two different series: low order MA, AR or ARMA')");
  static const Layout heading("(/,'   t ',10X,A8,13X,A8)");
  static const Layout row("(I5,2X,2F21.13)");
  const int ISTUD = ex.sk.ISTUD;
  Units& io = ex.io;
  openExamFile(io, ISTUD);
  io.write(EXAMFILE, title, {NUM3(ISTUD), ex.run.names.STNAME(ISTUD)});
  writeCitationBox(io, EXAMFILE);
  io.write(EXAMFILE, heading, {ex.SERNAM[0], ex.SERNAM[1]});
  // It stays open until the next student's first block, or the end of the run.
  for (int t = ex.a.NINIT; t <= ex.a.NFINSM; ++t)
    io.write(EXAMFILE, row, {t + ex.a.NFIRST - 1, ex.YSER[0](t), ex.YSER[1](t)});
}

}  // namespace kv::arma
