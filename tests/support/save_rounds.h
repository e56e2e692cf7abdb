// Numbered saves for storms against the real server: a save whose round
// shows both in Account.bin (cash) and in Chars/0.bin (the character's
// gold), so files from two saves cannot pass for one, and the probe that
// tells when the saves sent before it are acknowledged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "records/records.h"
#include "support/game_client.h"

namespace quorv::testing {

// Sends the round's save of the account's character 0 as client `client_id`.
bool send_round_save(GameClient& client, std::uint16_t client_id, const Account& account, std::int32_t round);

// A relay comes back to its sender only after every reply before it, which
// a save's durability holds back: once it is back, the saves before it are
// acknowledged. Relays reach every game server, so the probe's text must be
// this connection's own.
bool acknowledged(GameClient& client, const std::string& probe);

// The rounds an account folder's files hold; all three are equal when the
// files come from one save, and -1 when they cannot be read whole.
struct StoredRound {
  std::int32_t cash = -1;         // Account.bin's cash
  std::int32_t accountGold = -1;  // Account.bin's copy of character 0's gold
  std::int32_t characterGold = -1;  // Chars/0.bin's gold
};
StoredRound stored_round(const std::filesystem::path& account_folder);

}  // namespace quorv::testing
