/*
 * Numeric checks for the Klein exercise: a factorisation that fills a triangle from its last row
 * upwards, a signed distance of estimates from their targets, and screens of generated values that
 * only raise a flag and print to the console, never altering the data.
 */
#include "programs/klein1/checks.hpp"

#include <cmath>
#include <limits>
#include <span>

namespace klein {

void CHOLDEC(const double* A, double* T, int LDT, int N) {
  // Both arrays are column-major and indexed from 1, A with leading dimension N and T with leading
  // dimension LDT.
  auto a = [A, N](int i, int j) { return A[(i - 1) + static_cast<long>(j - 1) * N]; };
  auto t = [T, LDT](int i, int j) -> double& { return T[(i - 1) + static_cast<long>(j - 1) * LDT]; };
  t(N, N) = 0;
  if (a(N, N) > 0) t(N, N) = std::sqrt(a(N, N));
  if (N == 1) return;
  for (int I = 1; I <= N - 1; ++I)
    if (t(N, N) != 0) t(N, I) = a(N, I) / t(N, N);
  // Each row uses only the rows below it, so the order from N upward is required. For A = (4 2; 2
  // 5): t(2,2) = sqrt 5, t(2,1) = 2/sqrt 5, then t(1,1) = sqrt(4 - 0.8) and t(1,2) = (2 -
  // 2)/t(1,1) = 0.
  for (int R = N - 1; R >= 1; --R) {
    t(R, R) = 0;
    for (int M = R + 1; M <= N; ++M) t(R, R) = t(R, R) + t(M, R) * t(M, R);
    const double s = t(R, R);
    if (a(R, R) >= s) t(R, R) = std::sqrt(a(R, R) - s);
    for (int I = 1; I <= N; ++I) {
      if (I == R) continue;
      double q = 0;
      for (int M = R + 1; M <= N; ++M) q = q + t(M, R) * t(M, I);
      if (t(R, R) != 0)
        t(R, I) = (a(R, I) - q) / t(R, R);
      else
        t(R, I) = q;
    }
  }
}

double DEVSIGN(const double* EST, const double* TARG, int N) {
  double D = 0;
  for (int i = 0; i < N; ++i) {
    if (TARG[i] == 0) continue;
    // Oriented so that a positive d means farther from zero than the target: target 2 with
    // estimate 2.5 gives 0.5; estimate 1.8 gives -0.2, which becomes 1000.2.
    double d = TARG[i] > 0 ? EST[i] - TARG[i] : TARG[i] - EST[i];
    if (std::isnan(d)) return std::numeric_limits<double>::infinity();
    if (d < 0) d = 1000 - d;
    if (d > D) D = d;
  }
  return D;
}

void CHKRANGE(const double* Y, int N, int& IFLAG, kv::Units& io) {
  IFLAG = 0;
  for (int i = 0; i < N; ++i)
    if (!(Y[i] > -50 && Y[i] <= 1500)) IFLAG = 1;
  if (IFLAG == 1) {
    static const kv::Layout line("('Meaningful? no!',7F7.1)");
    io.write(kv::CONSOLE, line, {std::span<const double>(Y, static_cast<size_t>(N))});
  }
}

void checkPeriod(const double* Y, int IC, int LD, int& IER, std::string_view label,
                 kv::Units& io) {
  const double* Y1 = Y - LD;
  auto y = [Y](int i) { return Y[i - 1]; };
  auto y1 = [Y1](int i) { return Y1[i - 1]; };
  // Each test is written as the condition that passes, so a NaN fails it.
  auto grows = [&](int i) { return y(i) <= 1.5 * y1(i) && y(i) >= y1(i) / 1.5; };
  auto within = [](double v, double lo, double hi) { return v > lo && v <= hi; };
  IER = 0;
  if (!within(y(1), 0, 9999999)) IER = 1;
  if (!grows(1)) IER = 1;
  if (!grows(3)) IER = 1;
  if (!grows(4)) IER = 1;
  if (!grows(4)) io.writeList(kv::CONSOLE, {label, IC, y1(4), y(4)});
  if (!grows(6)) IER = 1;
  if (!grows(7)) IER = 1;
  if (!within(y(2), -9999, 9999999)) IER = 1;
  for (int i = 3; i <= 7; ++i)
    if (!within(y(i), 0, 9999999)) IER = 1;
  if (!(y(1) <= 2 * (y(5) + y(7)))) IER = 1;
}

}  // namespace klein
