// The operators' changes to accounts: create, set password and token, ban,
// unban, give an item, credit cash. The admin console (and quorvctl through
// it) and the import folders run these same operations on the same tokens,
// so a command and a dropped file can never disagree. What differs is how a
// value is read (OperatorRule): the console refuses any value out of its
// range, while a folder keeps the reading its scripts rely on and reports
// each value its rule cut or changed. Every operation: caller holds the
// state lock.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "world/world.h"

namespace quorv {

enum class OperatorRule {
  kConsole,  // refuse whatever is out of range
  kFolder,   // read as the import folders always have: cut, wrap or default
};

enum class Verdict {
  kDone,
  kNotUnderstood,  // the tokens do not say what to do (a folder leaves the file for ever)
  kRefused,        // understood, and refused for good
  kRetryLater,     // may pass by itself: the player is online, the disk failed
};

// What became of one operation. Neither text ever quotes a password or token.
struct OperationResult {
  Verdict verdict = Verdict::kDone;
  std::string reason;     // empty for a plain success
  std::string warning;    // for an "AVISO: <where>: ..." line, once; empty when none
  bool storeFailed = false;
};

struct OperationContext {
  World& world;
  std::time_t now;
  OperatorRule rule;
  // The online player was already told about this very change (a file that
  // waits): he hears it once, not once a pass.
  bool playerTold = false;
  // Filled by the operation: the account named, and what a folder's rule
  // stored differently from what the tokens said.
  std::string account;
  std::vector<std::string> changes;
};

using Tokens = std::vector<std::string_view>;

OperationResult create_account(OperationContext& ctx, const Tokens& tokens) REQUIRES(ctx.world.lock);   // name password [access]
OperationResult set_password(OperationContext& ctx, const Tokens& tokens) REQUIRES(ctx.world.lock);     // name password [token]
OperationResult ban_account(OperationContext& ctx, const Tokens& tokens) REQUIRES(ctx.world.lock);      // name type day/month/year
OperationResult unban_account(OperationContext& ctx, const Tokens& tokens) REQUIRES(ctx.world.lock);    // name
OperationResult give_item(OperationContext& ctx, const Tokens& tokens) REQUIRES(ctx.world.lock);        // name itemId ef0 efv0 ef1 efv1 ef2 efv2
OperationResult credit_cash(OperationContext& ctx, const Tokens& tokens) REQUIRES(ctx.world.lock);      // name amount

// An item line: the name, the item id and six effect numbers.
inline constexpr std::size_t kItemTokens = 8;

inline constexpr std::string_view kSaveFailed = "falha ao gravar";
inline constexpr std::string_view kNoAccount = "conta inexistente";
inline constexpr std::string_view kUnreadableAccount = "conta ilegível (ver AVISO no console)";
inline constexpr std::string_view kWaitsForLogout = "conta online, aguarda o logout";

// A name the console accepts for a new account: 1 to 16 bytes of ASCII
// letters, digits, '_' and '-', not reserved. The reason when it is not.
std::optional<std::string_view> console_name_refusal(std::string_view name);
// A name a folder refuses for a new account: one with a control byte, a
// path separator, a quote, white space, or that is reserved or "."/"..".
std::optional<std::string_view> folder_name_refusal(std::string_view name);

// A calendar date that exists, with a year from 1970 to 9999.
bool is_calendar_date(std::int32_t day, std::int32_t month, std::int32_t year);

}  // namespace quorv
