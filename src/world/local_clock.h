// Dates of the login rules, read in the machine's local time: the operators
// who set login locks and bans think in their own calendar.
#pragma once

#include <cstdint>
#include <optional>

#include "records/records.h"

namespace quorv {

// The local year now, counted from 1900; nothing when the clock or the time
// zone cannot tell.
std::optional<int> local_years_since_1900();

// Whole days (rounded toward zero) from now until the date's day, month, year,
// hour and minute read as local time with second 0 and no daylight saving.
// A date the calendar cannot represent counts as 0 days.
std::int64_t days_until(const DateTime& date);

}  // namespace quorv
