// KORVELAN-ARMA: the five low-order models an exam series comes from, and the
// conventions the generators, the estimators and the statistics share.
//
// Series are held by period column with indices from 1, as the periods count:
// element t of a series `y` is y[t - 1]. A sample runs over the columns
// NINIT..NFINSM.
#pragma once

namespace kv::arma {

// The largest number of coefficients (and of unknowns of the Newton search)
// the work storage holds.
inline constexpr int MAXCOF = 14;

// A generated value, or a generating parameter of the search, beyond this in
// absolute value rejects the attempt.
inline constexpr double GENBIG = 100000.0;

// The fallback of a statistic whose denominator vanishes: 999.99 as the
// system has always held it, in single precision.
inline constexpr double FALLBACK = 999.989990234375;

// MODTYP: the model of a series.
enum class Model { MA1 = 1, MA2 = 2, AR1 = 3, AR2 = 4, ARMA11 = 5 };

// What a model is, for its generator, its estimator and its statistics.
struct ModelInfo {
  Model MODTYP;
  const char* MODNAM;  // "MA(1)", ..., "ARMA(1,1)" (printed padded to 14)
  int K;               // coefficients: the constant and the MA and AR coefficients
  int NMA, NAR;        // q and p
};

inline constexpr ModelInfo kModels[5] = {
    {Model::MA1, "MA(1)", 2, 1, 0},
    {Model::MA2, "MA(2)", 3, 2, 0},
    {Model::AR1, "AR(1)", 2, 0, 1},
    {Model::AR2, "AR(2)", 3, 0, 2},
    {Model::ARMA11, "ARMA(1,1)", 3, 1, 1},
};

inline const ModelInfo& info(Model m) { return kModels[static_cast<int>(m) - 1]; }

// A series by period column: Y(t) is element t, counted from 1.
template <class T>
struct ByPeriod {
  T* p;
  T& operator()(int t) const { return p[t - 1]; }
};

}  // namespace kv::arma
