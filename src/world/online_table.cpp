#include "world/online_table.h"

#include "base/activity_log.h"
#include "world/outbox.h"
#include "wire/replies.h"

namespace quorv {
namespace {

ServerSlot& server_slot_of(ServerState& state, int index) {
  return state.serverSlots[static_cast<std::size_t>(slot_of_index(index))];
}

}  // namespace

std::optional<int> find_online_account(const ServerState& state, std::string_view name) {
  for (std::size_t index = 0; index < state.online.size(); ++index) {
    const OnlineEntry& entry = state.online[index];
    if (entry.online != 0 && entry.account.username.text() == name) return static_cast<int>(index);
  }
  return std::nullopt;
}

void mark_online(ServerState& state, int index) {
  OnlineEntry& entry = state.online[static_cast<std::size_t>(index)];
  if (entry.online != 0) return;
  ++server_slot_of(state, index).userCount;
  entry.online = 1;
  entry.selectedCharacter = -1;
}

void clear_entry(ServerState& state, int index) {
  OnlineEntry& entry = state.online[static_cast<std::size_t>(index)];
  if (entry.online == 0) return;
  --server_slot_of(state, index).userCount;
  entry = OnlineEntry{};
}

void kick(ServerState& state, Outbox& outbox, int index) {
  const auto client = static_cast<std::uint16_t>(client_of_index(index));
  const Account& account = state.online[static_cast<std::size_t>(index)].account;
  log_info("derrubada conta={} slot={} cliente={}", account.username.text(), slot_of_index(index), client);
  send_finished(state, outbox, slot_of_index(index), build_account_kick(client, account.username));
}

}  // namespace quorv
