#include "cli/utc_time.h"

#include <cstdint>
#include <cstdio>

namespace {
// The civil date of a day counted from 1970-01-01 (proleptic Gregorian),
// by arithmetic alone: gmtime is not thread-safe, and its safe forms are
// spelt differently on each system.
void CivilDate(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  *month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  *year = static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2 ? 1 : 0);
}
}  // namespace

std::string UtcText(std::chrono::system_clock::time_point when) {
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  const int64_t msPerDay = 86400000;
  int64_t days = ms / msPerDay;
  int64_t inDay = ms % msPerDay;
  if (inDay < 0) {
    inDay += msPerDay;
    --days;
  }
  int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilDate(days, &year, &month, &day);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u.%03uZ", static_cast<long long>(year), month, day,
                static_cast<unsigned>(inDay / 3600000), static_cast<unsigned>(inDay / 60000 % 60),
                static_cast<unsigned>(inDay / 1000 % 60), static_cast<unsigned>(inDay % 1000));
  return text;
}
