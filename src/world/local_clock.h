// Dates of the login rules, read in the machine's local time: the operators
// who set login locks and bans think in their own calendar.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

#include "records/records.h"

namespace quorv {

// The local year now, counted from 1900; nothing when the clock or the time
// zone cannot tell.
std::optional<int> local_years_since_1900();

// True while the date's day, month, year, hour and minute, read as local
// time with second 0 and no daylight saving, lie after `now`: a ban holds to
// its minute, and from that minute on it is over. A date the calendar cannot
// represent is never ahead.
bool is_ahead(const DateTime& date, std::time_t now);

}  // namespace quorv
