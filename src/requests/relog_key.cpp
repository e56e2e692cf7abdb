/*
 * Issues a relog key and reads the slot value back out of one. A valid request makes a fresh key,
 * stores it in the account's online entry and sends it to the asking server.
 */
#include "requests/relog_key.h"

#include <sodium.h>

#include <fmt/format.h>

#include "requests/reply.h"
#include "base/text.h"
#include "wire/replies.h"
#include "wire/requests.h"

namespace quorv {
namespace {

// 0 to 899 plus 100 gives 100 to 999, so no number needs zero padding.
std::uint32_t three_digits() { return randombytes_uniform(900) + 100; }

bool is_key_kind(std::int32_t kind) { return kind == 1 || kind == 2; }

// Client id 0 belongs to no player.
bool is_player_client(std::uint16_t client) { return client >= 1 && client <= 999; }

}  // namespace

std::string make_relog_key(std::int32_t kind, std::int32_t slot_value) {
  std::uint32_t n[8];
  for (std::uint32_t& number : n) number = three_digits();
  return fmt::format("*{} {} {} {} {} {} {} {} {} {}", kind, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7],
                     slot_value);
}

// Later numbers overwrite earlier ones, so a key ending in "512 2" gives 2.
std::int32_t relog_slot(std::string_view key) {
  std::int32_t slot = 0;
  for (const std::string_view piece : split_whitespace(key)) {
    if (const auto number = parse_i32(piece)) slot = static_cast<std::int32_t>(*number);
  }
  return slot;
}

void handle_tempkey_request(Request& request) {
  const auto fields = decode_tempkey_request(request.frame);
  // A failed check ends the request with no answer and the stored key unchanged.
  if (!fields || !is_key_kind(fields->kind) || !is_player_client(request.clientId) || !request.index_in_table()) {
    return;
  }
  const std::string key = make_relog_key(fields->kind, fields->slotValue);
  request.edit_entry([&](EntryFields writable) { writable.account.tempkey.set(key); });
  const OnlineEntry& entry = request.entry();
  // Built from the stored field, so the server receives exactly what the entry holds.
  reply(request, build_tempkey_issued(request.clientId, entry.account.username, entry.account.tempkey));
}

}  // namespace quorv
