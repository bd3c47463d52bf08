// The program entry: control record, workspace accounting and hand-over to the
// data-file driver.
#include <csignal>
#include <exception>
#include <memory>
#include <string>

#include "frame/driver.hpp"
#include "frame/records.hpp"

namespace kv {

long long areaFirstFree(int NEND, int NEXO, int NSTOC, int NCOEF, long long NOBS) {
  const long long nend = NEND, nexo = NEXO, nstoc = NSTOC, ncoef = NCOEF, nobs = NOBS;
  const long long maxder = nend < 19 ? nend : 19;
  const long long units[] = {
      2 * nend * nobs,      // YOBS
      2 * nexo * nobs,      // XOBS
      2 * nstoc * nobs,     // URES
      2 * nstoc * nstoc,    // SIGU
      2 * nstoc,            // USTOC
      2 * (nobs + 1),       // WNORM
      2 * nend * nobs,      // YDET
      2 * nend * nobs,      // YSTOC
      2 * nend * nobs,      // YMAX
      2 * nend * nobs,      // YMIN
      2 * nend * nobs,      // YSUM
      2 * nend * nobs,      // YSSQ
      2 * nend,             // YPREV
      2 * nstoc,            // spare vector
      2 * nstoc,            // SQT
      2 * nend * nend,      // WEND
      0, 0, 0,              // three empty arrays
      2 * ncoef,            // COEF
      2 * nend,             // VENDA
      2 * nend,             // VENDB
      2 * nend,             // spare vector
      2 * nexo,             // spare vector
      2 * maxder * ncoef,   // a second derivative array (no longer held, still counted)
      2 * ncoef * ncoef,    // VCOV
      2 * maxder * ncoef,   // DERB
      2 * ncoef,            // COEF2 (NCOEF2 = NCOEF)
      nend, nend,           // IY1, IY2
      nexo, nexo,           // IX1, IX2
      nstoc, nstoc,         // IU1, IU2
      nend,                 // IDISP
      nexo,                 // IXDISP
      ncoef,                // IBLK
  };
  long long sum = 0;
  for (long long u : units) sum += u;
  return sum + 1;
}

namespace {

// Sizes every array of the exam argument list; all start at zero.
void allocate(ExamArgs& a) {
  const int nend = a.NEND, nexo = a.NEXO, nstoc = a.NSTOC, ncoef = a.NCOEF, nobs = a.NOBS;
  a.YOBS.resize(nend, nobs);
  a.XOBS.resize(nexo, nobs);
  a.URES.resize(nstoc, nobs);
  a.SIGU.resize(nstoc, nstoc);
  a.USTOC.resize(nstoc);
  a.WNORM.resize(nobs + 1);
  for (Matrix* m : {&a.YDET, &a.YSTOC, &a.YMAX, &a.YMIN, &a.YSUM, &a.YSSQ}) m->resize(nend, nobs);
  a.YPREV.resize(nend);
  a.SQT.resize(nstoc);
  a.WEND.resize(nend, nend);
  a.COEF.resize(ncoef);
  a.VENDA.resize(nend);
  a.VENDB.resize(nend);
  a.VCOV.resize(ncoef, ncoef);
  a.DERB.resize(a.MAXDER, ncoef);
  a.COEF2.resize(a.NCOEF2);
  a.IY1.resize(nend);
  a.IY2.resize(nend);
  a.IX1.resize(nexo);
  a.IX2.resize(nexo);
  a.IU1.resize(nstoc);
  a.IU2.resize(nstoc);
  a.IDISP.resize(nend);
  a.IXDISP.resize(nexo);
  a.IBLK.resize(ncoef);
  a.EXONAM.resize(MAXSER);
  a.ENDNAM.resize(MAXSER);
  for (int i = 1; i <= MAXSER; ++i) a.EXONAM(i) = a.ENDNAM(i) = std::string(8, ' ');
}

// The control values the driver cannot work with: negative counts, or a sample
// that ends before it begins. Each would give arrays of negative extent. (Once
// the sample is in order, widening the data period to cover it keeps
// NFIRST <= NLAST.)
void checkControl(Run& run, int NFINPER) {
  const ExamArgs& a = run.args;
  const std::string where = run.io.where(1) + ": control record: ";
  const struct {
    const char* name;
    int value;
  } counts[] = {{"NSTUD", a.NSTUD}, {"NEND", a.NEND},   {"NSTOC", a.NSTOC},
                {"NEXO", a.NEXO},   {"NCOEF", a.NCOEF}};
  for (const auto& c : counts)
    if (c.value < 0)
      run.io.fatal(where + c.name + " = " + std::to_string(c.value) + " is negative");
  if (NFINPER < a.NINIPER)
    run.io.fatal(where + "the sample ends (NFINPER = " + std::to_string(NFINPER) +
          ") before it begins (NINIPER = " + std::to_string(a.NINIPER) + ")");
}

void start(Run& run, const ProgramSpec& program) {
  ExamArgs& a = run.args;  // the workspace: lives for the whole run
  Units& io = run.io;
  a.dataFile = program.name + ".DAT";
  io.open(1, a.dataFile, OpenMode::Read);

  static const Layout title("(10A8)");
  std::string pieces[10];
  for (auto& p : pieces) p.assign(8, ' ');
  io.expect(1, "the first title line");
  io.read(1, title, {std::span<std::string>(pieces)});
  io.expect(1, "the second title line");
  io.read(1, title, {std::span<std::string>(pieces)});
  io.expect(1, "a line with one whole number (not used)");
  int ignored = 0;
  io.readList(1, {ignored});
  static constexpr const char* CONTROL =
      "NSTUD NREPBL NEND NSTOC NEXO NCOEF NFIRST NLAST NINIPER NFINPER IDYN";
  io.expect(1, std::string("the control line: eleven whole numbers ") + CONTROL);
  int NFINPER = 0;
  ListCount count;
  io.readList(1, {a.NSTUD, a.NREPBL, a.NEND, a.NSTOC, a.NEXO, a.NCOEF, a.NFIRST, a.NLAST,
               a.NINIPER, NFINPER, a.IDYN}, count);
  // A number too many or too few would shift every value after it, or take
  // the missing one from the first series header: said at the control line.
  if (count.values != 11)
    io.fatal(count.where + ": the control line holds " + std::to_string(count.firstRecord) +
             (count.firstRecord == 1 ? " number" : " numbers") + "; eleven are expected: " +
             CONTROL);
  io.expect(1, "");

  if (a.NEND > MAXSER || a.NEXO > MAXSER) {
    static const Layout tooLarge("(' NEND, NEXO TOO LARGE. REDIMENS. ENDNAM AND EXONAM',2I5)");
    io.write(CONSOLE, tooLarge, {a.NEND, a.NEXO});
    io.fatal(io.where(1) + ": control record: NEND = " + std::to_string(a.NEND) +
             ", NEXO = " + std::to_string(a.NEXO) + "; each at most " + std::to_string(MAXSER));
  }
  if (a.NINIPER < a.NFIRST) a.NFIRST = a.NINIPER;
  if (NFINPER > a.NLAST) a.NLAST = NFINPER;
  checkControl(run, NFINPER);

  // The extents come from the control record: compute in 64 bits so that a
  // wild value is caught by the workspace test rather than wrapping round. A
  // count beyond the workspace alone is over the limit whatever the rest; its
  // index would not fit the I7 field either, which then shows asterisks.
  const long long nobs = static_cast<long long>(a.NLAST) - a.NFIRST + 1;
  a.NCOEF2 = a.NCOEF;
  a.MAXDER = a.NEND < 19 ? a.NEND : 19;
  constexpr long long beyond = 99999999;
  const long long firstFree = a.NSTOC > AREA_SIZE || a.NCOEF > AREA_SIZE || nobs > AREA_SIZE
                                  ? beyond
                                  : areaFirstFree(a.NEND, a.NEXO, a.NSTOC, a.NCOEF, nobs);

  static const Layout area("(' AREA DIMENSION:',I7,'; MAXIMUM ALLOWED IS 2400000')");
  io.write(CONSOLE, area, {static_cast<int>(firstFree < beyond ? firstFree : beyond)});
  if (firstFree > AREA_SIZE) {
    static const Layout cannot("(' EXECUTION CANNOT BE PERFORMED')");
    io.write(CONSOLE, cannot);
    io.fatal(io.where(1) + ": control record: the series, residual series and coefficients "
             "of periods " + std::to_string(a.NFIRST) + ".." + std::to_string(a.NLAST) +
             " need the workspace up to index " +
             (firstFree < beyond ? std::to_string(firstFree) : std::string("beyond 99999999")) +
             ", at most " + std::to_string(AREA_SIZE) + "; shorten the data period or drop series");
  }
  a.NOBS = static_cast<int>(nobs);
  static const Layout ok("(' DIMENSIONS CONTROL OK')");
  static const Layout allowed("(' COEFF. RESTRICTIONS ALLOWED')");
  io.write(CONSOLE, ok);
  io.write(CONSOLE, allowed);

  allocate(a);
  SIMDRV(run, program, NFINPER);
}

}  // namespace

int MAINPROG(const ProgramSpec& program, std::ostream* console) {
  // A file-size limit then shows as a failed write, which is reported, rather
  // than ending the run by a signal.
  std::signal(SIGXFSZ, SIG_IGN);
  auto run = std::make_unique<Run>(program.name, console);
  try {
    try {
      start(*run, program);
      // Every exam routine ends the run itself: coming back here is a fault.
      run->io.fatal(program.name + ": THE EXAM ROUTINE RETURNED WITHOUT ENDING THE RUN");
    } catch (const RecordError& e) {
      run->io.fatal(e.what());
    } catch (const std::exception& e) {
      run->io.fatal(program.name + ": INTERNAL ERROR: " + e.what());
    }
  } catch (const Stop& s) {
    return s.status;
  }
}

}  // namespace kv
