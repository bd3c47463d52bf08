#include "frame/skeleton.hpp"

#include <cmath>
#include <string>

#include "frame/examfiles.hpp"
#include "frame/names.hpp"
#include "frame/random.hpp"

namespace kv {

void readClassList(ExamArgs& a, int unit) {
  if (a.NSTUD != 0) RDNAMES(unit, a.NSTUD);
}

void bookkeeping(ExamArgs& a, Skeleton& sk) {
  sk.XSAVE.resize(a.NEXO, a.NOBS);
  for (int j = 1; j <= a.NEXO; ++j) {
    const int first = a.IX1(j) - a.NFIRST + 1, last = a.IX2(j) - a.NFIRST + 1;
    for (int t = first; t <= last; ++t) sk.XSAVE(j, t) = a.XOBS(j, t);
  }
  for (int i = 1; i <= a.NEND; ++i) {
    const int first = a.IY1(i) - a.NFIRST + 1, last = a.IY2(i) - a.NFIRST + 1;
    for (int t = first; t <= last; ++t) {
      a.YSTOC(i, t) = a.YOBS(i, t);
      a.YSUM(i, t) = a.YOBS(i, t);
    }
  }
}

void checkExtendable(const ExamArgs& a) {
  auto name = [](const std::string& s) {
    const auto end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string("(no name)") : s.substr(0, end + 1);
  };
  for (int j = 1; j <= a.NEXO; ++j)
    if (a.IX1(j) != a.NFIRST || a.IX2(j) <= a.IX1(j))
      dimensionExit("*ERR* " + a.dataFile + ": exogenous series " + std::to_string(j) + " " + name(a.EXONAM(j)) +
            " covers periods " + std::to_string(a.IX1(j)) + ".." + std::to_string(a.IX2(j)) +
            "; to extend it over the data period it must start at the first period " +
            std::to_string(a.NFIRST) + " and cover at least two periods");
  for (int i = 1; i <= a.NEND; ++i)
    if (a.IY2(i) < a.IY1(i))
      dimensionExit("*ERR* " + a.dataFile + ": endogenous series " + std::to_string(i) + " " + name(a.ENDNAM(i)) +
            " covers no period (" + std::to_string(a.IY1(i)) + ".." + std::to_string(a.IY2(i)) +
            "), so it cannot be extended over the data period");
}

void EXTDATA(ExamArgs& a, const Skeleton& sk) {
  for (int j = 1; j <= a.NEXO; ++j) {
    const int first = a.IX1(j) - a.NFIRST + 1, last = a.IX2(j) - a.NFIRST + 1;
    int t = 1, k = 1, d = +1;
    for (;;) {
      a.XOBS(j, t) = sk.XSAVE(j, k);
      t = t + 1;
      if (t > a.NOBS) break;
      k = k + d;
      if (k <= first || k >= last) d = -d;
    }
  }
  for (int i = 1; i <= a.NEND; ++i) {
    const int first = a.IY1(i) - a.NFIRST + 1, last = a.IY2(i) - a.NFIRST + 1;
    const int n = last - first + 1;
    const int r = (first - 1) % n;
    const int s = r == 0 ? first : last + 1 - r;
    int k = s - 1;
    for (int t = 1; t <= a.NOBS; ++t) {
      k = k + 1;
      if (k > last) k = first;
      a.YOBS(i, t) = a.YSUM(i, k);
    }
  }
}

void drawBatch(int& ISEED, Matrix& ZDRAW, int NINIT, int NFINSM, int NSTOC) {
  for (int t = NINIT; t <= NFINSM; ++t) NORRND(ISEED, ZDRAW.col(t), NSTOC);
}

bool DRAWCHK(const Matrix& ZDRAW, int NINIT, int NFINSM, double c, int n) {
  for (int L = 1; L <= 2; ++L) {
    double S = 0;
    for (int t = NINIT + L; t <= NFINSM; ++t) S = S + ZDRAW(1, t) * ZDRAW(1, t - L);
    if (!(std::abs(S) <= c * std::sqrt(static_cast<double>(n)))) return false;
  }
  return true;
}

void disturbanceProbe(ExamArgs& a, Skeleton& sk, Evaluator eval, int maxblkLimit) {
  // The probe evaluates the model at the first period of residual series 1,
  // which must therefore have been read and lie in the data period.
  const int t0 = a.NSTOC >= 1 ? a.IU1(1) - a.NFIRST + 1 : 0;
  if (a.NSTOC < 1 || a.IU2(1) < a.IU1(1) || t0 < 1 || t0 > a.NOBS)
    dimensionExit("*ERR* " + a.dataFile +
                  ": the model has no residual series 1 within the data period " +
                  std::to_string(a.NFIRST) + ".." + std::to_string(a.NLAST) +
                  " to find the equation of each disturbance");
  int ierr = 0;
  eval(a.YOBS.col(t0), a.XOBS.data(), a.NEXO, a.NOBS, t0, a.YOBS.data(), a.NEND,
       a.USTOC.data(), a.COEF2.data(), a.VENDA.data(), ierr, a.NSTOC, a.NCOEF);
  sk.MAXBLK = 0;
  sk.IEQ.resize(a.NSTOC);
  for (int j = 1; j <= a.NSTOC; ++j) {
    if (a.IBLK(j) > sk.MAXBLK) sk.MAXBLK = a.IBLK(j);
    a.USTOC(j) = 2 * a.URES(j, t0) + 1;
    eval(a.YOBS.col(t0), a.XOBS.data(), a.NEXO, a.NOBS, t0, a.YOBS.data(), a.NEND,
         a.USTOC.data(), a.COEF2.data(), a.YPREV.data(), ierr, a.NSTOC, a.NCOEF);
    a.USTOC(j) = 0;
    sk.IEQ(j) = 0;
    for (int i = 1; i <= a.NEND && sk.IEQ(j) == 0; ++i)
      if (a.YPREV(i) != a.VENDA(i)) sk.IEQ(j) = i;
    if (sk.IEQ(j) == 0) disturbanceExit(j);
  }
  if (sk.MAXBLK > maxblkLimit || a.NEND + a.NEXO > 20) sizeExit();
}

bool calibrate(Skeleton& sk, int MAXPRV, const std::function<bool()>& pass, int safetyLimit) {
  sk.NPROVE = 0;
  for (;;) {
    sk.NPROVE = sk.NPROVE + 1;
    if (MAXPRV > 0 && sk.NPROVE > MAXPRV) return false;
    if (MAXPRV <= 0 && sk.NPROVE > safetyLimit) return false;
    if (pass()) return true;
  }
}

void studentLoop(ExamArgs& a, Skeleton& sk, const StudentLoopSettings& settings,
                 const std::function<bool()>& attempt) {
  int attempts = 0;  // failed attempts of the current student, over both kinds of redo
  for (;;) {
    if (sk.ISTUD >= a.NSTUD) finishRun();
    a.NINIT = sk.NINIT0;
    a.NFINSM = sk.NFINSM0;
    sk.ISTUD = sk.ISTUD + 1;
    for (;;) {
      if (attempts >= settings.maxAttempts) {
        writeList(CONSOLE, {"*ERR* " + a.dataFile + ": STUDENT " + NUM3(sk.ISTUD) +
                                ": NO ACCEPTABLE DATA SET IN " +
                                std::to_string(settings.maxAttempts) +
                                " ATTEMPTS; THE DATA FILE CANNOT GIVE THIS EXAM"});
        writeClosingLines();
        stop(1);
      }
      if (sk.ISTUD <= 1 || settings.extendEveryStudent) EXTDATA(a, sk);
      if (attempt()) {
        attempts = 0;
        break;
      }
      attempts = attempts + 1;
      if (settings.redo == RedoEntry::Restart) {
        sk.ISTUD = sk.ISTUD - 1;
        break;
      }
    }
  }
}

void ROUNDROW(const Layout& layout, int label, double dependent,
              std::span<const double> regressors, std::span<double> into) {
  static RecordBuffer buffer;
  buffer.write(layout, {label, dependent, regressors});
  int scratch = 0;
  buffer.read(layout, {scratch, into});
}

void GRDSRCH(SearchProblem& p, int passes, int NINIT, int NFINSM, double firstStep,
             double& DB) {
  for (int IGIRI = 1; IGIRI <= passes; ++IGIRI) {
    for (int t = NINIT; t <= NFINSM; ++t) {
      for (int c = 1; c <= p.columns(); ++c) {
        const double start = p.value(t, c);
        double best = start;
        for (int d = -1; d <= 1; d += 2) {
          double step = d * firstStep;
          p.value(t, c) = start + step;
          p.settle(t, c);
          for (;;) {
            const double D = p.trial();
            if (D < DB) {
              DB = D;
              best = p.value(t, c);
              p.kept(t, c);
              p.value(t, c) = best + step;
              step = 2 * step;
              p.settle(t, c);
            } else {
              p.value(t, c) = best;
              p.settle(t, c);
              break;
            }
          }
        }
      }
    }
    p.passMessage(IGIRI, DB);
  }
}

}  // namespace kv

