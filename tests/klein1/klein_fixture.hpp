// Shared pieces of the KORVELAN-KLEIN1 unit tests: a console that keeps its
// records, Klein's model I data for 1920-1941, and the storage of one common
// estimation list over them.
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "frame/matrix.hpp"
#include "frame/records.hpp"
#include "programs/klein1/roles.hpp"

namespace kleintest {

// A unit table whose console records are kept.
struct CapturedConsole {
  std::ostringstream out;
  kv::Units io{&out};
  std::vector<std::string> lines() const {
    std::vector<std::string> v;
    std::istringstream in(out.str());
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }
  void clear() { out.str(""); }
};

// Klein's data (billions of 1934 dollars), 1920-1941.
struct Row {
  int year;
  double C, P, Wp, I, Klag, K, X, Wg, G, T, A;
};
inline const Row kKlein[22] = {
    {1920, 39.8, 12.7, 28.8, 2.7, 180.1, 182.8, 44.9, 2.2, 2.4, 3.4, -11},
    {1921, 41.9, 12.4, 25.5, -0.2, 182.8, 182.6, 45.6, 2.7, 3.9, 7.7, -10},
    {1922, 45.0, 16.9, 29.3, 1.9, 182.6, 184.5, 50.1, 2.9, 3.2, 3.9, -9},
    {1923, 49.2, 18.4, 34.1, 5.2, 184.5, 189.7, 57.2, 2.9, 2.8, 4.7, -8},
    {1924, 50.6, 19.4, 33.9, 3.0, 189.7, 192.7, 57.1, 3.1, 3.5, 3.8, -7},
    {1925, 52.6, 20.1, 35.4, 5.1, 192.7, 197.8, 61.0, 3.2, 3.3, 5.5, -6},
    {1926, 55.1, 19.6, 37.4, 5.6, 197.8, 203.4, 64.0, 3.3, 3.3, 7.0, -5},
    {1927, 56.2, 19.8, 37.9, 4.2, 203.4, 207.6, 64.4, 3.6, 4.0, 6.7, -4},
    {1928, 57.3, 21.1, 39.2, 3.0, 207.6, 210.6, 64.5, 3.7, 4.2, 4.2, -3},
    {1929, 57.8, 21.7, 41.3, 5.1, 210.6, 215.7, 67.0, 4.0, 4.1, 4.0, -2},
    {1930, 55.0, 15.6, 37.9, 1.0, 215.7, 216.7, 61.2, 4.2, 5.2, 7.7, -1},
    {1931, 50.9, 11.4, 34.5, -3.4, 216.7, 213.3, 53.4, 4.8, 5.9, 7.5, 0},
    {1932, 45.6, 7.0, 29.0, -6.2, 213.3, 207.1, 44.3, 5.3, 4.9, 8.3, 1},
    {1933, 46.5, 11.2, 28.5, -5.1, 207.1, 202.0, 45.1, 5.6, 3.7, 5.4, 2},
    {1934, 48.7, 12.3, 30.6, -3.0, 202.0, 199.0, 49.7, 6.0, 4.0, 6.8, 3},
    {1935, 51.3, 14.0, 33.2, -1.3, 199.0, 197.7, 54.4, 6.1, 4.4, 7.2, 4},
    {1936, 57.7, 17.6, 36.8, 2.1, 197.7, 199.8, 62.7, 7.4, 2.9, 8.3, 5},
    {1937, 58.7, 17.3, 41.0, 2.0, 199.8, 201.8, 65.0, 6.7, 4.3, 6.7, 6},
    {1938, 57.5, 15.3, 38.2, -1.9, 201.8, 199.9, 60.9, 7.7, 5.3, 7.4, 7},
    {1939, 61.6, 19.0, 41.6, 1.3, 199.9, 201.2, 69.5, 7.8, 6.6, 8.9, 8},
    {1940, 65.0, 21.1, 45.0, 3.3, 201.2, 204.5, 75.7, 8.0, 7.4, 9.6, 9},
    {1941, 69.7, 23.5, 53.3, 4.9, 204.5, 209.4, 88.4, 8.5, 13.8, 11.6, 10},
};

// Invented positive series for the two exogenous variables the data lack.
inline double inventedF(int year) { return 5 + 0.2 * (year - 1920); }
inline double inventedSc(int year) { return 12 + 0.3 * (year - 1920) + ((year % 3) - 1) * 0.5; }

// The storage of one common estimation list over Klein's data, column 1 =
// 1920, with `extra` empty columns after 1941. Slots of the pure Klein-I
// model are unrestricted in A0 unless a test says otherwise.
struct KleinFixture {
  static constexpr int NEND = 8, NEXO = 7, NSTOC = 3, NCOEF = 24;
  int NOBS;
  kv::Matrix YOBS, XOBS, YSIM, VC, URES, SIGMA, YHIS, FT;
  kv::Vec<double> U{NSTOC}, F{NEND}, BSAVE{NEND}, F0{NEND}, AM{NCOEF}, A0{NCOEF};
  kv::Vec<int> NCOEQ{NSTOC}, NCOEU{NSTOC};
  int NCOUSUM = 0;
  klein::Cells cells;
  klein::Blocks blocks;
  CapturedConsole con;

  explicit KleinFixture(int extra = 0) : NOBS(22 + extra) {
    for (auto* m : {&YOBS, &YSIM, &YHIS, &FT}) m->resize(NEND, NOBS);
    XOBS.resize(NEXO, NOBS);
    VC.resize(NCOEF, NCOEF);
    URES.resize(NSTOC, NOBS);
    SIGMA.resize(NSTOC, NSTOC);
    cells.allocate(NOBS);
    for (int t = 1; t <= 22; ++t) {
      const Row& r = kKlein[t - 1];
      const double y[NEND] = {r.C, r.I, r.Wp, r.X, r.P, r.K, r.Wp + r.Wg, std::log(r.C)};
      for (int i = 1; i <= NEND; ++i) YOBS(i, t) = YHIS(i, t) = y[i - 1];
      const double x[NEXO] = {1, r.Wg, r.T, r.A, r.G, inventedF(r.year), inventedSc(r.year)};
      for (int j = 1; j <= NEXO; ++j) XOBS(j, t) = x[j - 1];
    }
    for (int i = 1; i <= NSTOC; ++i) NCOEQ(i) = 8;
    setA0(pureKlein());
  }

  // Starting coefficients: 1 in the given slots, 0 elsewhere.
  static std::vector<int> pureKlein() { return {1, 2, 3, 4, 9, 10, 11, 12, 17, 18, 19, 20}; }
  void setA0(const std::vector<int>& slots) {
    for (int k = 1; k <= NCOEF; ++k) A0(k) = 0;
    for (int k : slots) A0(k) = 1;
    NCOUSUM = 0;
    for (int i = 1; i <= NSTOC; ++i) {
      NCOEU(i) = 0;
      for (int m = 1; m <= 8; ++m)
        if (A0((i - 1) * 8 + m) != 0) NCOEU(i) += 1;
      NCOUSUM += NCOEU(i);
    }
  }

  klein::EstList list(int NINIT, int NFINSM) {
    return klein::EstList{
        NINIT,        NFINSM,       1,           YOBS,          NEND,         NOBS,
        XOBS,         NEXO,         U,           NSTOC,         YSIM,         F,
        cells.A,      NCOEF,        cells.WINV,  BSAVE,         VC,           F0,
        URES,         SIGMA,        0,           YHIS,          FT,           NCOEQ,
        0,            8,            cells.XTY,   cells.WSUB,    cells.IEQ,    cells.IER,
        AM,           NCOEF,        cells.IEXO,  cells.NIEXO,   cells.ILAG,   cells.NILAG,
        cells.Z,      cells.YHAT,   cells.PIHAT, cells.ZTY,     cells.NINSTR, A0,
        NCOEU,        NCOUSUM,      blocks,      con.io};
  }
};

// Column of period `year` (1920 = 1).
inline int col(int year) { return year - 1919; }

}  // namespace kleintest
