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
enum class Outcome {
  kStays,   // left untouched and tried again on a later pass
  kRemove,  // done with
  kToErr,   // refused for good: moved to the folder's err
};

// Why a rule ended as it did: the answer the admin console gives, where an
// import folder only acts on the Outcome.
enum class Reason {
  kDone,
  kDelivered,     // handed live to the player's game server
  kBadArguments,  // wrong count, or a number that is not one
  kReservedName,
  kNameTaken,
  kOnline,        // must wait until the account is offline
  kNotInGame,     // online without a character: must wait
  kNoAccount,
  kBadValue,      // a negative type or amount, item 0
  kStorageFull,
  kCashCeiling,
  kSaveFailed,
};

// The operator's words for a reason.
std::string_view reason_text(Reason reason);

struct Verdict {
  Outcome outcome;
  Reason reason;
  bool succeeded() const { return outcome == Outcome::kRemove; }
};

// What a pass hands to every rule.
struct ImportContext {
  ServerState& state;
  Outbox& outbox;
  std::time_t now;  // the pass's clock reading
};

using Tokens = std::vector<std::string_view>;

// The tokens are those of a file's first line or of an admin command's
// arguments: both take the same rules.
Verdict import_user(ImportContext& ctx, const Tokens& tokens);
Verdict import_password(ImportContext& ctx, const Tokens& tokens);
Verdict import_ban(ImportContext& ctx, const Tokens& tokens);
Verdict import_item(ImportContext& ctx, const Tokens& tokens);
Verdict import_cash(ImportContext& ctx, const Tokens& tokens);

// Clears the ban of the account named by the one token. No import folder
// takes it; the admin console does.
Verdict lift_ban(ImportContext& ctx, const Tokens& tokens);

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

// Loads the account, lets `change` alter it and saves it. kRemove once saved;
// `on_failure` when nothing loads, when `change` refuses (answers a reason
// other than kDone) or when the save fails.
template <typename Change>
Verdict update_account(ImportContext& ctx, std::string_view name, Outcome on_failure, Change&& change) {
  std::optional<Account> account = ctx.state.store.load_account(name);
  if (!account) return {on_failure, Reason::kNoAccount};
  if (const Reason refused = change(*account); refused != Reason::kDone) return {on_failure, refused};
  if (!ctx.state.store.save_account(*account)) return {on_failure, Reason::kSaveFailed};
  return {Outcome::kRemove, Reason::kDone};
}

}  // namespace quorv
