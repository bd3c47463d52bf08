// The GARCH(1,1) process one period at a time, its Gaussian log-likelihood
// with the pre-sample period at the mean squared residual, the projection of
// the variance parameters on the admissible region, and least squares on the
// derivatives of the exam's evaluator.
#include <cmath>

#include "frame/kernels.hpp"
#include "frame/solvers.hpp"
#include "programs/garch/garch.hpp"

namespace kv::garch {

namespace {

constexpr double HFLOOR = 1e-7;    // what replaces an unusable h(t)
constexpr double HMAX = 1e6;       // the largest h(t) a simulation accepts
constexpr double HRESET = 100.0;   // what replaces an h(t) above HMAX
// The likelihood's constant per period: -0.9189385, not -ln(2 pi)/2 exactly.
constexpr double CONST = -0.9189385;

}  // namespace

int GARSIM(Units& io, double Z, double& USTOC, int t, double ALFA0, double ALFA, double BETA,
           Vec<double>& HT, Matrix& ESQ) {
  int IFLAG = 0;
  HT(t) = ALFA0;
  HT(t) = HT(t) + ALFA * ESQ(1, t - 1);
  HT(t) = HT(t) + BETA * HT(t - 1);
  if (HT(t) < 0) {
    static const Layout negative("('IC=',I7,' HT NEGATIV=',G15.6)");
    io.write(CONSOLE, negative, {t, HT(t)});
  }
  if (HT(t) < 0) IFLAG = 1;
  if (HT(t) > HMAX) IFLAG = 1;
  // A variance that is not a number would pass both tests and make every
  // later value of the series one too.
  if (std::isnan(HT(t))) IFLAG = 1;
  if (HT(t) < 0) HT(t) = HFLOOR;
  if (HT(t) > HMAX) HT(t) = HRESET;
  const double e = std::sqrt(HT(t)) * Z;
  USTOC = e;
  ESQ(1, t) = e * e;
  return IFLAG;
}

double VALUNC(Likelihood& L, int T1, int T2, const double* THETA) {
  L.evaluations = L.evaluations + 1;
  for (int k = 0; k < K; ++k) L.BCOEF[k] = THETA[k];
  L.ALFA0 = THETA[IALFA0];
  L.ALFA = THETA[IALFA1];
  L.BETA = THETA[IBETA1];
  VCOPY(L.BCOEF, K, L.COEF2.data());

  const Matrix& X = L.XOBS;
  const Matrix& Y = L.YDATA;
  int IERR = 0;  // the evaluator's flag: LINMOD never sets it, nobody reads it
  for (int t = T1; t <= T2; ++t)
    LINMOD<K>(Y.col(t), X.data(), X.rows(), X.cols(), t, Y.data(), Y.rows(), L.USTOC.data(),
              L.COEF2.data(), L.FIT.col(t), IERR, 1, static_cast<int>(L.COEF2.size()));
  for (int t = T1; t <= T2; ++t) {
    L.URES(1, t) = Y(1, t) - L.FIT(1, t);
    L.ESQ(1, t) = L.URES(1, t) * L.URES(1, t);
  }
  double S = 0;
  for (int t = T1; t <= T2; ++t) S = S + L.ESQ(1, t);
  S = S / static_cast<double>(T2 - T1 + 1);

  // The period before the sample: no residual, its square and its variance
  // at the mean squared residual.
  L.URES(1, T1 - 1) = 0;
  L.ESQ(1, T1 - 1) = S;
  L.HT(T1 - 1) = S;

  static const Layout parameters("(' ALFA0,ALFA1,BETA1=',3G15.6)");
  static const Layout negative("(' VALUNC: HT NEGATIV=',G15.6)");
  Vec<double>& HT = L.HT;
  for (int t = T1; t <= T2; ++t) {
    HT(t) = L.ALFA0;
    HT(t) = HT(t) + L.ALFA * L.ESQ(1, t - 1);
    HT(t) = HT(t) + L.BETA * HT(t - 1);
    if (HT(t) < 0) L.io.write(CONSOLE, parameters, {L.ALFA0, L.ALFA, L.BETA});
    if (HT(t) <= 0) {
      L.io.write(CONSOLE, negative, {HT(t)});
      HT(t) = HFLOOR;
    }
  }

  double value = 0;
  for (int t = T1; t <= T2; ++t) {
    value = value - 0.5 * std::log(HT(t));
    value = value - 0.5 * L.ESQ(1, t) / HT(t);
    value = value + CONST;
  }
  return value;
}

void GARCON(double* THETA) {
  if (THETA[IALFA0] <= 0) THETA[IALFA0] = HFLOOR;
  double sum = 0;
  for (int i = IALFA1; i <= IBETA1; ++i) {
    if (THETA[i] < 0) THETA[i] = 0;
    sum = sum + THETA[i];
  }
  if (sum > 1) {
    THETA[IALFA1] = THETA[IALFA1] / sum;
    THETA[IBETA1] = THETA[IBETA1] / sum;
  }
}

OlsnumStatus OLSNUMD(Units& io, const NumModel& m, int NINIT, int NFINSM, const Matrix& YDATA,
                     std::span<double> BCOEF, std::span<double> COEF2, Matrix& XTXINV,
                     Matrix& FBASE, NumOlsWork& w, Matrix& DYDB) {
  return OLSNUM(io, olsSingularMessage(), LINMOD<K>, m, NINIT, NFINSM, YDATA, BCOEF, COEF2,
                XTXINV, FBASE, w, MatView{DYDB.data(), DYDB.ld()});
}

}  // namespace kv::garch
