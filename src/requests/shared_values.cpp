#include "requests/shared_values.h"

#include <vector>

#include "config/server_config.h"
#include "world/sending.h"
#include "wire/replies.h"
#include "wire/requests.h"

namespace quorv {
namespace {

constexpr std::int32_t kSapphireMin = 1;
constexpr std::int32_t kSapphireMax = 35;

constexpr bool settable_entry(std::uint32_t index) { return index >= 1 && index <= 65534; }

void set_value_table(Request& request, std::vector<std::int16_t>& table,
                     Frame (*build)(std::uint32_t, std::int32_t)) REQUIRES(request.world.lock) {
  const auto fields = decode_value_table_set(request.frame);
  if (!fields || !settable_entry(fields->index)) return;
  table[fields->index] = static_cast<std::int16_t>(fields->value);
  broadcast(request.world, build(fields->index, fields->value));
}

// Mode 1 doubles, any other mode halves, and the result is brought back
// within 1 to 35.
std::int32_t changed_sapphire(std::int32_t sapphire, std::int32_t mode) {
  // Unsigned on purpose: a doubled value past the signed range must land on
  // the maximum, not turn negative.
  const auto value = static_cast<std::uint32_t>(sapphire);
  const std::uint32_t changed = mode == 1 ? value * 2u : value / 2u;
  if (changed < static_cast<std::uint32_t>(kSapphireMin)) return kSapphireMin;
  if (changed > static_cast<std::uint32_t>(kSapphireMax)) return kSapphireMax;
  return static_cast<std::int32_t>(changed);
}

}  // namespace

void handle_server_info_report(Request& request) {
  const auto fields = decode_server_info_report(request.frame);
  if (!fields || request.clientId >= kServerSlots) return;
  request.world.serverInfo[request.clientId] = fields->entry;
  broadcast(request.world, build_server_info_table(request.world.serverInfo));
}

void handle_sapphire_change(Request& request) {
  const auto fields = decode_sapphire_change(request.frame);
  if (!fields) return;
  request.world.sapphire = changed_sapphire(request.world.sapphire, fields->mode);
  broadcast(request.world, build_sapphire_change(fields->mode));
  request.world.store.write_shared_file(render_config_txt(request.world.settings.root, request.world.config_values()));
}

void handle_server_status_report(Request& request) {
  const auto fields = decode_server_status_report(request.frame);
  if (!fields || fields->marker != 1) return;
  request.world.serverSlots[static_cast<std::size_t>(request.serverSlot)].statusWord = fields->statusWord;
}

void handle_value_table1_set(Request& request) {
  set_value_table(request, request.world.valueTable1, build_value_table1_set);
}

void handle_value_table2_set(Request& request) {
  set_value_table(request, request.world.valueTable2, build_value_table2_set);
}

void handle_event_claim(Request& request) {
  const auto fields = decode_event_claim(request.frame);
  // The claim is once a week for the whole world: until the weekly reset,
  // later claims from any slot are ignored.
  if (!fields || request.world.eventClaimHolder != kNoClaimHolder) return;
  request.world.eventClaimHolder = request.serverSlot;
  request.world.eventClaim = fields->claim;
  broadcast(request.world, build_event_claimed(static_cast<std::uint32_t>(request.serverSlot)));
}

void handle_notice_broadcast(Request& request) {
  const auto fields = decode_notice_broadcast(request.frame);
  if (!fields) return;
  TextField<96> text;
  text.set(fields->text.text());
  if (text.empty()) return;
  // Each copy carries the number of the slot it goes to, so it cannot be one
  // frame broadcast to all.
  for (const int slot : open_slots(request.world)) {
    send_finished(request.world, slot, build_notice_broadcast(static_cast<std::uint16_t>(slot), text));
  }
}

}  // namespace quorv
