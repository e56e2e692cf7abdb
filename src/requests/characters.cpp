// CharacterDelete, CharacterLogin and SubCharacterCreate.
#include "requests/characters.h"

#include <fmt/format.h>

#include "world/character_rules.h"
#include "requests/friend_presence.h"
#include "base/activity_log.h"
#include "requests/reply.h"
#include "world/text_notice.h"
#include "wire/requests.h"

namespace quorv {
namespace {

// The creations here mark their characters 1 or 2; a higher mark was set by
// the game server itself, and such a character is not the player's to delete.
constexpr std::uint8_t kLastDeletableMark = 2;
constexpr std::uint8_t kSubCharacterMark = 4;

void send_notice(Request& request, std::string_view text) REQUIRES(request.world.lock) {
  send_text_notice(request.world, request.serverSlot, request.clientId, text);
}

std::uint16_t face_group_base(std::uint32_t group) {
  if (group < 10) return 6;
  if (group < 20) return 16;
  if (group < 30) return 26;
  if (group < 40) return 36;
  return 0;
}

}  // namespace

void handle_character_delete(Request& request) {
  const auto fields = decode_character_delete(request.frame);
  if (!fields) return;
  if (!valid_character_slot(fields->slot) || !request.index_in_table()) {
    return reply_header_only(request, Opcode::CharacterDeleteFail);
  }
  const auto slot = static_cast<std::size_t>(fields->slot);
  const Account& account = request.entry().account;
  const Player& character = account.characters[slot];
  if (character.base.equips[kFacePlace].efv1 > kLastDeletableMark) {
    return reply_header_only(request, Opcode::CharacterDeleteFail);
  }
  // AccountInUse is how the game server learns of a wrong password here.
  // Compared byte for byte, as at login.
  if (fields->password.raw() != account.password.raw()) return reply_header_only(request, Opcode::AccountInUse);
  if (character.empty()) return;
  log_info("personagem apagado conta={} personagem={} lugar={}", account.username.text(), character.base.name.text(),
           fields->slot);
  request.world.store.unregister_character_name(character.base.name.text(), account.username.text());
  request.edit_entry([&](EntryFields writable) { writable.account.characters[slot] = Player{}; });
  save_account_regardless(request.world.store, account);
  reply(request, build_character_delete_ok(request.clientId, account));
}

void handle_character_login(Request& request) {
  const auto fields = decode_character_login(request.frame);
  if (!fields) return;
  send_notice(request, "Recebido pedido para entrar no jogo");
  if (!valid_character_slot(fields->slot) || !request.index_in_table()) {
    return send_notice(request, fmt::format("Invalid charslot CharacterLogin {}", fields->slot));
  }
  const OnlineEntry& entry = request.entry();
  const auto slot = static_cast<std::size_t>(fields->slot);
  const Player& character = entry.account.characters[slot];
  if (character.empty()) {
    return send_notice(request, fmt::format("Invalid charname is empty CharacterLogin {}", fields->slot));
  }
  request.edit_entry([&](EntryFields writable) { writable.selectedCharacter = fields->slot; });
  reply(request, build_character_info(request.clientId, entry.account, slot, 0));
  reply(request, build_character_data(request.clientId, character, fields->slot));
  send_notice(request, "Enviado informações do personagem");
  if (entry.account.access == 0) announce_online(request, character);
}

// Only the online copy changes; the next save of the character writes it.
void handle_sub_character_create(Request& request) {
  const auto fields = decode_sub_character_create(request.frame);
  if (!fields || fields->slot >= kCharacterSlots || !request.index_in_table()) return;
  request.edit_entry([&](EntryFields writable) {
    SubCharacter& sub = writable.account.characters[fields->slot].sub;
    const auto face = static_cast<std::uint16_t>(face_group_base(fields->faceGroup) + fields->classId);
    sub.equips.fill(Item{});
    set_face(sub.equips[0], face, static_cast<std::uint8_t>(face & 0xFF), kSubCharacterMark);
    sub.subStatus = 1;
    sub.experience = 0;
    // The sub-character learns none of its class's skills (bits 0 to 23) and
    // keeps the eight special skills of bits 24 to 31, bit 30 always set.
    sub.learn = (fields->learn & 0xBF000000u) | 0x40000000u;
    sub.questInfo = 0;
    sub.soul = 0;
    sub.skillbar.fill(kEmptySkill);
    const auto& templates = request.world.settings.classTemplates;
    if (fields->classId < templates.size()) sub.status = templates[fields->classId].base.baseStatus;
  });
}

}  // namespace quorv
