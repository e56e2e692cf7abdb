// The online table: which account plays in which entry. An entry is found by
// its account index (server slot * 1000 + client id); accounts are found by
// name with a walk over the whole table.
//
// Every function here: caller holds the state lock.
#pragma once

#include <optional>
#include <string_view>

#include "world/outbox.h"
#include "world/server_state.h"

namespace quorv {

// The first entry, in index order, that is online with this username (read as
// text). Entry 0 is an entry like any other: a sentinel index would hide an
// account playing there and let it log in a second time.
std::optional<int> find_online_account(const ServerState& state, std::string_view name);

// Logged in with no character chosen yet. An entry already online is left
// alone, so its server slot's user count is never counted twice.
void mark_online(ServerState& state, int index);

// Back to the empty account, without saving. An entry already free is left
// alone, so the user count never drops for an account that was not there.
void clear_entry(ServerState& state, int index);

// Asks the game server that holds the entry to disconnect its player.
void kick(ServerState& state, Outbox& outbox, int index);

}  // namespace quorv
