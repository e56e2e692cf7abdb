// The rules of the five import folders: what the first line of one file does
// to an account, and what then becomes of the file. Every rule here: caller
// holds the state lock.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "base/text.h"
#include "world/outbox.h"
#include "world/server_state.h"
#include "wire/frame.h"

namespace quorv {

// What becomes of a handled file.
enum class Fate {
  kStays,   // left untouched and tried again on a later pass
  kRemove,  // done with
  kToErr,   // refused for good: moved to the folder's err
};

// A file's fate and why, for the activity log. Reasons never quote the
// file's content: it may hold a password.
struct Outcome {
  Fate fate;
  std::string_view reason;  // empty for a plain success
};

inline constexpr Outcome kDone{Fate::kRemove, {}};
inline constexpr std::string_view kSaveFailed = "falha ao gravar";
inline constexpr std::string_view kNoAccount = "conta inexistente";
inline constexpr std::string_view kUnreadableAccount = "conta ilegível (ver AVISO no console)";

// What a pass hands to every rule.
struct ImportContext {
  ServerState& state;
  Outbox& outbox;
  std::time_t now;  // the pass's clock reading
  // Why the file in hand already waited after the previous pass, empty for a
  // file seen for the first time: a player is told once per file, not once
  // a pass.
  std::string_view waitingFor;
};

using Tokens = std::vector<std::string_view>;

Outcome import_user(ImportContext& ctx, const Tokens& tokens);
Outcome import_password(ImportContext& ctx, const Tokens& tokens);
Outcome import_ban(ImportContext& ctx, const Tokens& tokens);
Outcome import_item(ImportContext& ctx, const Tokens& tokens);
Outcome import_cash(ImportContext& ctx, const Tokens& tokens);

// Clears the ban of the account named by the one token. No import folder
// takes it; the admin console does.
Outcome lift_ban(ImportContext& ctx, const Tokens& tokens);

// Shared by the rules.

// Account names are compared and stored upper-cased, as at login.
inline std::string import_name(std::string_view token) { return ascii_upper(token); }

// Where the player of an online account is reached.
struct OnlinePlayer {
  int slot;
  std::uint16_t client;
  std::int32_t selectedCharacter;
};

std::optional<OnlinePlayer> find_online_player(const ServerState& state, std::string_view name);

// Queues a finished frame, then a text notice, for the player.
void tell_player(ImportContext& ctx, const OnlinePlayer& player, Frame frame, std::string_view notice);

// Loads the account, lets `change` alter it and saves it. Done once saved;
// `on_failure` when nothing loads, when `change` refuses (returns false,
// for the reason `refused`) or when the save fails.
template <typename Change>
Outcome update_account(ImportContext& ctx, std::string_view name, Fate on_failure, std::string_view refused,
                       Change&& change) {
  Loaded<Account> account = ctx.state.store.load_account(name);
  if (account.is_unreadable()) return {on_failure, kUnreadableAccount};
  if (!account) return {on_failure, kNoAccount};
  if (!change(*account)) return {on_failure, refused};
  return ctx.state.store.save_account(*account) ? kDone : Outcome{on_failure, kSaveFailed};
}

}  // namespace quorv
