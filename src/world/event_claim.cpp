/*
 * Works out the latest weekly reset moment by calendar arithmetic and empties the event claim when
 * that moment falls between two checks. Each check moves world.lastWeeklyCheck on, so the next one
 * starts where it ended.
 */
#include "world/event_claim.h"

#include <algorithm>
#include <optional>

#include "world/sending.h"
#include "wire/replies.h"

namespace quorv {
namespace {

constexpr int kWednesday = 3;  // tm_wday
constexpr int kResetHour = 19;
constexpr int kDaysPerWeek = 7;

bool before_reset_hour(const std::tm& local) { return local.tm_hour < kResetHour; }

// The latest Wednesday 19:00:00 at or before now.
std::optional<std::time_t> latest_reset_moment(std::time_t now) {
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return std::nullopt;
  // Thursday (4) gives 1 day back and Tuesday (2) gives 6; the added week keeps the remainder from
  // going negative.
  int days_back = (local.tm_wday - kWednesday + kDaysPerWeek) % kDaysPerWeek;
  // Earlier on a Wednesday, today's moment is still ahead, so last week's counts.
  if (days_back == 0 && before_reset_hour(local)) days_back = kDaysPerWeek;
  std::tm moment{};
  moment.tm_year = local.tm_year;
  moment.tm_mon = local.tm_mon;
  // May be zero or negative; mktime carries it into the previous month.
  moment.tm_mday = local.tm_mday - days_back;
  moment.tm_hour = kResetHour;
  moment.tm_isdst = -1;  // whatever daylight saving that day has
  const std::time_t when = std::mktime(&moment);
  if (when == static_cast<std::time_t>(-1)) return std::nullopt;
  return when;
}

void reset_event_claim(World& world) REQUIRES(world.lock) {
  world.eventClaimHolder = kNoClaimHolder;
  world.eventClaim = {};
  for (const int slot : open_slots(world)) {
    send_finished(world, slot, build_event_claimed(kNoClaimHolder));
    send_finished(world, slot, build_header_only(Opcode::EventReset, 0));
  }
}

}  // namespace

bool holds_weekly_reset(std::time_t since, std::time_t now) {
  if (now <= since) return false;
  const std::optional<std::time_t> moment = latest_reset_moment(now);
  return moment && *moment > since && *moment <= now;
}

void check_weekly_reset(World& world, std::time_t now) {
  const std::time_t since = world.lastWeeklyCheck.value_or(now - 1);
  // If the clock is set back the mark stays, so a moment already handled is not found again.
  world.lastWeeklyCheck = std::max(since, now);
  if (holds_weekly_reset(since, now)) reset_event_claim(world);
}

}  // namespace quorv
