/*
 * lagName builds 8-character lag names, and readClock turns the local time into a day number and
 * hundredths since midnight. elapsedHundredths subtracts two readings across midnights.
 */
#include "programs/klein1/options.hpp"

#include <chrono>
#include <ctime>

namespace klein {

std::string lagName(const std::string& name) {
  const std::string eight = (name + std::string(8, ' ')).substr(0, 8);
  // Blanks inside the name are not counted: "A B" gives m = 2, so the result is "A -1" padded to
  // 8.
  int m = 0;
  for (char c : eight)
    if (c != ' ') ++m;
  std::string s = eight.substr(0, static_cast<size_t>(m)) + "-1";
  s.resize(8, ' ');
  return s;
}

ClockReading readClock() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&secs, &local);
  const long long ms =
      duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  ClockReading r;
  r.hundredths = 360000 * local.tm_hour + 6000 * local.tm_min + 100 * local.tm_sec +
                 static_cast<int>(ms / 10);
  // The local calendar date as a count of days (proleptic Gregorian).
  const long long y = local.tm_year + 1900 - (local.tm_mon < 2 ? 1 : 0);
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long m = local.tm_mon + 1;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + local.tm_mday - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  r.day = era * 146097 + doe;
  return r;
}

long long elapsedHundredths(const ClockReading& start, const ClockReading& now) {
  // A day is 8640000 hundredths.
  return (now.day - start.day) * 8640000LL + (now.hundredths - start.hundredths);
}

}  // namespace klein
