// ImportBan: an operator's ban, told at once to the game server of a player
// who is online.
#include <array>

#include "world/outbox.h"
#include "imports/import_rules.h"
#include "wire/replies.h"

namespace quorv {
namespace {

// day/month/year: exactly three numbers between slashes.
std::optional<DateTime> parse_ban_day(std::string_view token) {
  std::array<std::int32_t, 3> parts{};
  std::size_t count = 0;
  for (;;) {
    const std::size_t slash = token.find('/');
    const auto number = parse_i32(token.substr(0, slash));
    if (!number || count == parts.size()) return std::nullopt;
    parts[count++] = static_cast<std::int32_t>(*number);
    if (slash == std::string_view::npos) break;
    token.remove_prefix(slash + 1);
  }
  if (count != parts.size()) return std::nullopt;
  return DateTime{parts[0], parts[1], parts[2], 0, 0, 0};
}

// The time of day comes from the moment of processing; without a local time
// it stays midnight.
void set_time_of_day(DateTime& date, std::time_t now) {
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return;
  date.hour = local.tm_hour;
  date.minute = local.tm_min;
  date.second = local.tm_sec;
}

// The ban lives in the account files, which every login reads.
Verdict store_ban(ImportContext& ctx, const std::string& name, std::uint32_t ban_type, const DateTime& date) {
  return update_account(ctx, name, Outcome::kToErr, [&](Account& account) {
    account.banType = ban_type;
    account.banDate = date;
    return Reason::kDone;
  });
}

}  // namespace

Verdict import_ban(ImportContext& ctx, const Tokens& tokens) {
  if (tokens.size() < 3) return {Outcome::kStays, Reason::kBadArguments};
  const auto type = parse_i32(tokens[1]);
  std::optional<DateTime> date = parse_ban_day(tokens[2]);
  if (!type || !date) return {Outcome::kStays, Reason::kBadArguments};
  if (*type < 0) return {Outcome::kToErr, Reason::kBadValue};
  set_time_of_day(*date, ctx.now);
  const std::string name = import_name(tokens[0]);
  const auto ban_type = static_cast<std::uint32_t>(*type);
  // The game server is told at once, so a banned player does not play on.
  if (const auto player = find_online_player(ctx.state, name)) {
    send_finished(ctx.state, ctx.outbox, player->slot, build_ban_notice(player->client, name, ban_type, *date));
  }
  return store_ban(ctx, name, ban_type, *date);
}

Verdict lift_ban(ImportContext& ctx, const Tokens& tokens) {
  if (tokens.size() != 1) return {Outcome::kStays, Reason::kBadArguments};
  return store_ban(ctx, import_name(tokens[0]), 0, DateTime{});
}

}  // namespace quorv
