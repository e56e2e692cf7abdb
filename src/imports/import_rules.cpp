#include "imports/import_rules.h"

#include <utility>

#include "world/outbox.h"
#include "world/text_notice.h"

namespace quorv {

std::optional<OnlinePlayer> find_online_player(const ServerState& state, std::string_view name) {
  // Every entry counts, entry 0 too, and each block of 1000 belongs to one
  // server slot: any other reading reaches the wrong player or none.
  const std::optional<int> index = state.online.find_account(name);
  if (!index) return std::nullopt;
  return OnlinePlayer{slot_of_index(*index), static_cast<std::uint16_t>(client_of_index(*index)),
                      state.online[*index].selectedCharacter};
}

void tell_player(ImportContext& ctx, const OnlinePlayer& player, Frame frame, std::string_view notice) {
  send_finished(ctx.state, ctx.outbox, player.slot, std::move(frame));
  send_text_notice(ctx.state, ctx.outbox, player.slot, player.client, notice);
}

}  // namespace quorv
