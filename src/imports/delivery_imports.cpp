// ImportItem and ImportCash: deliveries, handed to the game server when the
// player can take them there, else written into the stored account.
#include <fmt/format.h>

#include <limits>

#include "imports/import_rules.h"
#include "wire/replies.h"

namespace quorv {
namespace {

constexpr std::size_t kItemTokens = 8;

// Effects keep the lowest 8 bits of any 32-bit number; anything else is 0.
std::uint8_t effect_byte(std::string_view token) { return static_cast<std::uint8_t>(parse_i32(token).value_or(0)); }

std::optional<Item> parse_item(const Tokens& tokens) {
  const auto id = parse_unsigned(tokens[1], std::numeric_limits<std::uint16_t>::max());
  if (!id) return std::nullopt;
  const auto effect = [&](std::size_t token) { return effect_byte(tokens[token]); };
  return Item{static_cast<std::uint16_t>(*id), effect(2), effect(3), effect(4), effect(5), effect(6), effect(7)};
}

bool in_game(const OnlinePlayer& player) {
  return player.selectedCharacter >= 0 && player.selectedCharacter < static_cast<std::int32_t>(kCharacterSlots);
}

Reason store_item(Account& account, const Item& item) {
  for (Item& place : account.storageItems) {
    if (place.empty()) {
      place = item;
      return Reason::kDone;
    }
  }
  return Reason::kStorageFull;
}

// A credit past the 32-bit ceiling would wrap and take the player's cash.
Reason credit_cash(Account& account, std::int32_t amount) {
  const auto credit = static_cast<std::uint32_t>(amount);
  if (credit > std::numeric_limits<std::uint32_t>::max() - account.cash) return Reason::kCashCeiling;
  account.cash += credit;
  return Reason::kDone;
}

}  // namespace

Verdict import_item(ImportContext& ctx, const Tokens& tokens) {
  if (tokens.size() < kItemTokens) return {Outcome::kStays, Reason::kBadArguments};
  const std::string name = import_name(tokens[0]);
  const std::optional<Item> item = parse_item(tokens);
  if (!item) return {Outcome::kStays, Reason::kBadArguments};
  if (item->empty()) return {Outcome::kToErr, Reason::kBadValue};
  if (const auto player = find_online_player(ctx.state, name)) {
    // Logged in without a character, the game server cannot take the item,
    // and one written to the file now would be lost when the online copy is
    // saved over it: wait until he plays or leaves.
    if (!in_game(*player)) return {Outcome::kStays, Reason::kNotInGame};
    tell_player(ctx, *player, build_item_delivery(player->client, name, *item),
                fmt::format("Recebido o item atraves da Quorv {}", item->itemId));
    return {Outcome::kRemove, Reason::kDelivered};
  }
  return update_account(ctx, name, Outcome::kToErr, [&](Account& account) { return store_item(account, *item); });
}

Verdict import_cash(ImportContext& ctx, const Tokens& tokens) {
  if (tokens.size() < 2) return {Outcome::kStays, Reason::kBadArguments};
  const std::string name = import_name(tokens[0]);
  const auto parsed = parse_i32(tokens[1]);
  if (!parsed) return {Outcome::kStays, Reason::kBadArguments};
  const auto amount = static_cast<std::int32_t>(*parsed);
  if (amount < 0) return {Outcome::kToErr, Reason::kBadValue};
  if (const auto player = find_online_player(ctx.state, name)) {
    tell_player(ctx, *player, build_cash_delivery(player->client, name, amount),
                fmt::format("Enviado pela Quorv {}", amount));
    return {Outcome::kRemove, Reason::kDelivered};
  }
  return update_account(ctx, name, Outcome::kToErr, [&](Account& account) { return credit_cash(account, amount); });
}

}  // namespace quorv
