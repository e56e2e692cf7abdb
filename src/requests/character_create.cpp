// CharacterCreateBlank and CharacterCreate.
#include <algorithm>
#include <optional>
#include <string>

#include "world/character_rules.h"
#include "requests/characters.h"
#include "base/activity_log.h"
#include "requests/reply.h"
#include "store/name_rules.h"
#include "base/text.h"
#include "wire/requests.h"

namespace quorv {
namespace {

// Creation marks: deletion refuses any mark above these two.
constexpr std::uint8_t kBlankMark = 1;
constexpr std::uint8_t kTemplateMark = 2;
constexpr std::uint16_t kBlankStart = 2100;

PlayerBase blank_player_base() {
  PlayerBase base{};
  base.lastPosition = Position{kBlankStart, kBlankStart};
  base.skillbar1.fill(kEmptySkill);
  return base;
}

const PlayerBase& template_or_blank(const World& world, std::size_t class_id) REQUIRES(world.lock) {
  static const PlayerBase blank = blank_player_base();
  return class_id < world.settings.classTemplates.size() ? world.settings.classTemplates[class_id].base : blank;
}

// The first steps both creations share: a real slot and entry, a name that is
// not a device name, and a free slot.
bool slot_free_for(Request& request, std::int32_t slot, const TextField<16>& name) REQUIRES(request.world.lock) {
  if (!valid_character_slot(slot) || !request.index_in_table()) return false;
  if (is_reserved_name(ascii_upper(name.text()))) return false;
  return slot_is_empty(request.entry().account, static_cast<std::size_t>(slot));
}

// In the Korean double-byte character set 0xA1 0xA1 is a full-width space: a
// name holding one would pass for another name with a blank in it.
bool has_double_a1(const TextField<16>& name) {
  return std::adjacent_find(name.bytes.begin(), name.bytes.end(), [](std::uint8_t a, std::uint8_t b) {
           return a == 0xA1 && b == 0xA1;
         }) != name.bytes.end();
}

std::optional<std::size_t> class_of_face(std::uint32_t face) {
  for (std::size_t class_id = 0; class_id < 4; ++class_id) {
    const std::uint32_t first = 6 + 10 * static_cast<std::uint32_t>(class_id);
    if (face >= first && face <= first + 3) return class_id;
  }
  return std::nullopt;
}

std::uint16_t face_of_class(std::uint32_t class_id) { return static_cast<std::uint16_t>(1 + 10 * class_id); }

// The character goes into the online copy whatever the store says; the
// answer tells the game server whether it reached the files.
void store_new_character(Request& request, std::int32_t slot, const Player& character) REQUIRES(request.world.lock) {
  request.edit_entry(
      [&](EntryFields writable) { writable.account.characters[static_cast<std::size_t>(slot)] = character; });
  const Account& account = request.entry().account;
  const bool saved = request.world.store.save_account(account).is_ok();
  log_info("personagem criado conta={} personagem={} lugar={} resultado={}", account.username.text(),
           character.base.name.text(), slot, saved ? "ok" : "falha ao gravar");
  if (!saved) return reply_header_only(request, Opcode::CharacterCreateFail);
  reply(request, build_character_create_ok(request.clientId, account));
}

}  // namespace

void handle_character_create_blank(Request& request) {
  const auto fields = decode_character_create_blank(request.frame);
  if (!fields) return;
  if (fields->classId > 3 || !slot_free_for(request, fields->slot, fields->name)) {
    return reply_header_only(request, Opcode::CharacterCreateFail);
  }
  const std::string name = fields->name.text();
  // Checked before the index is consulted, so a bad name never reaches the
  // file system.
  if (!is_allowed_character_name(name) ||
      !request.world.store.register_character_name(request.entry().account.username.text(), name)) {
    return reply_header_only(request, Opcode::CharacterCreateFail);
  }
  Player character{};
  character.base = blank_player_base();
  character.base.name = fields->name;
  const std::uint16_t face = face_of_class(fields->classId);
  // A blank character's effect byte keeps 7 bits of the face; the class faces
  // all fit in them. Faces of the other requests come from the game server
  // and keep their whole low byte.
  set_face(character.base.equips[kFacePlace], face, static_cast<std::uint8_t>(face & 127), kBlankMark);
  character.skillbar2.fill(kEmptySkill);
  store_new_character(request, fields->slot, character);
}

void handle_character_create(Request& request) {
  const auto fields = decode_character_create(request.frame);
  if (!fields) return;
  const std::optional<std::size_t> class_id = class_of_face(fields->face);
  if (!slot_free_for(request, fields->slot, fields->name) || has_double_a1(fields->name) || !class_id) {
    return reply_header_only(request, Opcode::CharacterCreateFail);
  }
  Player character{};
  character.base = template_or_blank(request.world, *class_id);
  character.base.name = fields->name;
  character.base.classInfo = static_cast<std::uint8_t>(fields->classInfo & 0xFF);
  std::fill(character.base.equips.begin() + 1, character.base.equips.begin() + 15, Item{});
  character.base.inventory.fill(Item{});
  set_face(character.base.equips[kFacePlace], static_cast<std::uint16_t>(fields->face & 0xFFFF),
           static_cast<std::uint8_t>(fields->face & 0xFF), kTemplateMark);
  character.base.skillbar1.fill(kEmptySkill);
  character.skillbar2.fill(kEmptySkill);
  character.mortalSlot = fields->mortalSlot;
  store_new_character(request, fields->slot, character);
}

}  // namespace quorv
