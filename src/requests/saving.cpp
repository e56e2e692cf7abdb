#include "requests/saving.h"

#include <optional>

#include "requests/friend_presence.h"
#include "requests/reply.h"
#include "base/activity_log.h"
#include "wire/requests.h"

namespace quorv {
namespace {

// The charslot a quit leaves behind: no character in play.
constexpr std::int16_t kNoCharslot = -1;

// A save for an entry other than the one in play must not land in another
// character's slot.
bool selected_out_of_range(const OnlineEntry& entry) {
  return static_cast<std::uint32_t>(entry.selectedCharacter) >= kCharacterSlots;
}

// The body's character and the account-wide values a game server may change;
// everything else, the other three characters included, keeps the online
// copy's values. The caller has checked that the body's slot is 0 to 3.
void merge_save(Account& account, const SaveBody& body, std::int16_t charslot) {
  Player& character = account.characters[static_cast<std::size_t>(body.slot)];
  character = body.player;
  // The game server keeps the skill bars apart from the character it sends;
  // the copies inside the character are stale.
  character.base.skillbar1 = body.skillbar1;
  character.skillbar2 = body.skillbar2;
  account.storageItems = body.storageItems;
  account.storageGold = body.storageGold;
  account.friends = body.friends;
  account.blockPassword = body.blockPassword;
  account.blockStatus = body.blockStatus;
  account.cash = body.cash;
  account.insignia = body.insignia;
  account.banType = body.banType;
  account.banDate = body.banDate;
  account.position = body.position;
  account.charslot = charslot;
  account.unique = body.unique;
  account.dailyReceived = body.dailyReceived;
  account.weekyear = body.weekyear;
  account.waterDay = body.waterDay;
  account.waterTotal = body.waterTotal;
  account.divina = body.divina;
  account.sephira = body.sephira;
  account.singleGift = body.singleGift;
}

std::optional<SaveBody> decode_for_entry(const Request& request) REQUIRES(request.world.lock) {
  auto body = decode_save_body(request.frame);
  if (!body || !request.index_in_table()) return std::nullopt;
  return body;
}

// A refused save. The console keeps the line game-server operators know; the
// log gets it with the game server's slot and address and the client, folded
// per game server and check, since a game server that gets one wrong tends
// to send it again every frame.
void refuse_save(const Request& request, std::string_view check, std::string_view console_line,
                 std::string_view name) REQUIRES(request.world.lock) {
  console_out(console_line);
  const std::string& address = request.world.slotPeers[static_cast<std::size_t>(request.serverSlot)];
  log_folded(WarningKind::kSaveRefused, check, fmt::format("{} slot {}", address, request.serverSlot),
             fmt::format("gravação recusada verificação={} conta={} slot={} cliente={} endereço={}", check, name,
                         request.serverSlot, request.clientId, address));
}

}  // namespace

// The refusals print "savemob" (a save while the character plays) or
// "savenquit" (a save and quit) with the number of the check that failed, so
// an operator can tell from the console which rule a game server broke.
void handle_character_save(Request& request) {
  const auto body = decode_for_entry(request);
  if (!body) return;
  const OnlineEntry& entry = request.entry();
  const std::string name = entry.account.username.text();
  if (selected_out_of_range(entry)) {
    return refuse_save(request, "savemob1", fmt::format("{} - err, savemob1. Slot {}", name, entry.selectedCharacter),
                       name);
  }
  if (entry.selectedCharacter != body->slot) {
    return refuse_save(request, "savemob2", fmt::format("{} - err, savemob2", name), name);
  }
  if (entry.online != 1) return refuse_save(request, "savemob3", fmt::format("{} - err, savemob3", name), name);

  if (body->offline != 0) announce_offline(request, body->player);
  request.edit_entry([&](EntryFields writable) { merge_save(writable.account, *body, body->charslot); });
  // A failed write is reported by the store; the game server keeps playing
  // and its next save tries again.
  save_account_regardless(request.world.store, entry.account);
  if (body->offline != 0) request.world.store.export_account(entry.account, request.world.settings.serverIndex);
}

void handle_character_save_quit(Request& request) {
  const auto body = decode_for_entry(request);
  if (!body) return;
  const OnlineEntry& entry = request.entry();
  const std::string name = entry.account.username.text();
  // A body that belongs to another account or character is not written
  // anywhere; the player is logged out all the same.
  if (body->accountName.text() != name) {
    refuse_save(request, "savenquit1", "err, savenquit1", name);
    return request.world.online.clear(request.accountIndex);
  }
  if (selected_out_of_range(entry) || entry.selectedCharacter != body->slot) {
    refuse_save(request, "savenquit2", fmt::format("err, savenquit2 {}", name), name);
    return request.world.online.clear(request.accountIndex);
  }
  if (entry.online == 0) {
    return refuse_save(request, "savenquit3", fmt::format("{} - err, savenquit3", name), name);
  }

  if (body->offline != 0 && entry.account.access == 0) announce_offline(request, body->player);
  request.edit_entry([&](EntryFields writable) { merge_save(writable.account, *body, kNoCharslot); });
  save_account_regardless(request.world.store, entry.account);
  log_info("logout conta={} slot={} cliente={} (gravar e sair)", name, request.serverSlot, request.clientId);
  request.world.online.clear(request.accountIndex);
  reply_header_only(request, Opcode::CharacterSaveQuitDone);
}

}  // namespace quorv
