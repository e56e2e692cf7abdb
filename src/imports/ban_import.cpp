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

}  // namespace

Outcome import_ban(ImportContext& ctx, const Tokens& tokens) {
  constexpr Outcome kMalformed{Fate::kStays, "formato: esperado \"nome tipo dia/mês/ano\""};
  if (tokens.size() < 3) return kMalformed;
  const std::string name = import_name(tokens[0]);
  const auto type = parse_i32(tokens[1]);
  std::optional<DateTime> date = parse_ban_day(tokens[2]);
  if (!type || !date) return kMalformed;
  if (*type < 0) return {Fate::kToErr, "tipo negativo"};
  set_time_of_day(*date, ctx.now);
  const auto ban_type = static_cast<std::uint32_t>(*type);
  if (const auto player = find_online_player(ctx.state, name)) {
    send_finished(ctx.state, ctx.outbox, player->slot, build_ban_notice(player->client, name, ban_type, *date));
  }
  return update_account(ctx, name, Fate::kToErr, {}, [&](Account& account) {
    account.banType = ban_type;
    account.banDate = *date;
    return true;
  });
}

Outcome lift_ban(ImportContext& ctx, const Tokens& tokens) {
  if (tokens.size() != 1) return {Fate::kStays, "formato: esperado \"nome\""};
  return update_account(ctx, import_name(tokens[0]), Fate::kToErr, {}, [](Account& account) {
    account.banType = 0;
    account.banDate = DateTime{};
    return true;
  });
}

}  // namespace quorv
