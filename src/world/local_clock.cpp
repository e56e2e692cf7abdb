#include "world/local_clock.h"

#include <climits>
#include <ctime>

namespace quorv {
namespace {

bool fits_int(std::int64_t value) { return value >= INT_MIN && value <= INT_MAX; }

}  // namespace

std::optional<int> local_years_since_1900() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) return std::nullopt;
  return local.tm_year;
}

bool is_ahead(const DateTime& date, std::time_t now) {
  // The date is stored as given, so a year or month near the 32-bit limit
  // would overflow on the way into struct tm.
  const std::int64_t year = static_cast<std::int64_t>(date.year) - 1900;
  const std::int64_t month = static_cast<std::int64_t>(date.month) - 1;
  if (!fits_int(year) || !fits_int(month)) return false;
  std::tm when{};
  when.tm_mday = date.day;
  when.tm_mon = static_cast<int>(month);
  when.tm_year = static_cast<int>(year);
  when.tm_hour = date.hour;
  when.tm_min = date.minute;
  when.tm_sec = 0;
  when.tm_isdst = 0;
  const std::time_t moment = std::mktime(&when);
  return moment != static_cast<std::time_t>(-1) && moment > now;
}

}  // namespace quorv
