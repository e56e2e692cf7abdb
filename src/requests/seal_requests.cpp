#include "requests/seal_requests.h"

#include <optional>

#include "config/server_config.h"
#include "world/character_rules.h"
#include "base/activity_log.h"
#include "base/console.h"
#include "requests/reply.h"
#include "store/name_rules.h"
#include "world/sealing.h"
#include "wire/replies.h"
#include "wire/requests.h"

namespace quorv {
namespace {

// A seal whose file cannot be read or is damaged answers as a missing one,
// and the operator is told which file.
std::optional<Seal> stored_seal(Request& request, std::int32_t number) REQUIRES(request.world.lock) {
  Result<Seal> seal = request.world.store.load_seal(number);
  if (seal.failed()) warn(WarningKind::kDisk, "AVISO: selo {} ilegível ({}) — tratado como inexistente", number, seal.reason());
  return std::move(seal.value());
}

// The slot of the character the entry plays, or nothing while none is
// chosen.
std::optional<std::size_t> playing_slot(const Request& request) REQUIRES(request.world.lock) {
  if (!request.index_in_table()) return std::nullopt;
  const std::int32_t selected = request.entry().selectedCharacter;
  if (!valid_character_slot(selected)) return std::nullopt;
  return static_cast<std::size_t>(selected);
}

std::optional<std::size_t> first_empty_slot(const Account& account) {
  for (std::size_t slot = 0; slot < kCharacterSlots; ++slot) {
    if (slot_is_empty(account, slot)) return slot;
  }
  return std::nullopt;
}

bool name_used_elsewhere(const Account& account, std::size_t slot) {
  for (std::size_t other = 0; other < kCharacterSlots; ++other) {
    if (other != slot && account.characters[other].base.name == account.characters[slot].base.name) return true;
  }
  return false;
}

// The seal number after the last one handed out, wrapping like the counter.
std::int32_t next_seal_number(const World& world) REQUIRES(world.lock) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(world.lastSeal) + 1u);
}

// The seal file under the next number, with Config.txt learning the number
// and the save that empties the slot in the same journal group: after any
// crash the seal, its number and the emptied slot are all there or none.
std::int32_t store_seal(World& world, const Player& character) REQUIRES(world.lock) {
  const std::int32_t number = next_seal_number(world);
  world.store.write_shared_file(render_config_txt(world.settings.root, ConfigValues{world.sapphire, number}));
  world.store.save_seal(number, seal_of(character));
  world.lastSeal = number;
  return number;
}

}  // namespace

void handle_seal_create(Request& request) {
  const auto slot = playing_slot(request);
  if (!slot) return;
  const Account& account = request.entry().account;
  // An empty slot has nothing to seal; without this a repeated request would
  // hand out one seal item after another for the same character.
  if (slot_is_empty(account, *slot)) return;
  const std::int32_t number = store_seal(request.world, account.characters[*slot]);
  log_info("personagem selado conta={} personagem={} lugar={} selo={}", account.username.text(),
           account.characters[*slot].base.name.text(), *slot, number);
  if (!name_used_elsewhere(account, *slot)) {
    request.world.store.unregister_character_name(account.characters[*slot].base.name.text(),
                                                  account.username.text());
  }
  request.edit_entry([&](EntryFields writable) { clear_slot(writable.account, *slot); });
  save_account_regardless(request.world.store, account);
  reply(request, build_character_delete_ok(request.clientId, account));
  reply(request, build_seal_created(request.clientId, static_cast<std::int32_t>(*slot)));
  reply(request, build_item_delivery(request.clientId, account.username.raw(), seal_item(number)));
}

void handle_seal_open(Request& request) {
  const auto fields = decode_seal_open(request.frame);
  if (!fields || fields->place >= kInventoryPlaces) return;
  const auto slot = playing_slot(request);
  if (!slot) return;
  const Account& account = request.entry().account;
  const auto target = first_empty_slot(account);
  const std::string name = fields->name.text();
  const Item& item = account.characters[*slot].base.inventory[fields->place];
  // Only the seal item opens a seal: any other item's effect values would
  // name some seal too and clone its character.
  if (!target || !is_allowed_character_name(name) || item.itemId != kSealItemId) {
    reply_header_only(request, Opcode::CharacterCreateFail);
    return;
  }
  const std::optional<Seal> seal = stored_seal(request, seal_number(item));
  if (!seal) return;
  if (!request.world.store.register_character_name(account.username.text(), name)) {
    reply_header_only(request, Opcode::CharacterCreateFail);
    return;
  }
  log_info("selo aberto conta={} personagem={} lugar={} selo={}", account.username.text(), name, *target,
           seal_number(item));
  request.edit_entry([&](EntryFields writable) {
    writable.account.characters[*slot].base.inventory[fields->place] = Item{};
    writable.account.characters[*target] = opened_character(*seal, name);
  });
  if (request.world.store.save_account(account).failed()) {
    reply_header_only(request, Opcode::CharacterCreateFail);
    return;
  }
  reply(request, build_character_create_ok(request.clientId, account));
}

void handle_seal_info(Request& request) {
  const auto fields = decode_seal_info(request.frame);
  if (!fields) return;
  reply(request, build_seal_info(request.clientId, stored_seal(request, fields->number)));
}

}  // namespace quorv
