// ImportUser and ImportPass: new accounts and new passwords.
#include "world/text_notice.h"
#include "store/store.h"
#include "imports/import_rules.h"

namespace quorv {
namespace {

constexpr std::string_view kOnlineNotice = "A conta estava online. Nao e possivel trocar a senha.";

bool takes_two_or_three(const Tokens& tokens) { return tokens.size() == 2 || tokens.size() == 3; }

}  // namespace

Verdict import_user(ImportContext& ctx, const Tokens& tokens) {
  if (!takes_two_or_three(tokens)) return {Outcome::kStays, Reason::kBadArguments};
  const std::string name = import_name(tokens[0]);
  if (is_reserved_name(name)) return {Outcome::kStays, Reason::kReservedName};
  Account account = empty_account();
  account.username.set(name);
  // A login compares only the password bytes the player typed, so storing
  // more would lock the account out for good.
  account.password.set(tokens[1].substr(0, kPasswordBytes));
  if (tokens.size() == 3) account.access = static_cast<std::uint32_t>(parse_u32(tokens[2]).value_or(0));
  // Saving over an existing account would wipe it and its characters: a
  // name already taken is refused, under the name the save would use.
  if (ctx.state.store.load_account(account.username.text())) return {Outcome::kToErr, Reason::kNameTaken};
  if (!ctx.state.store.save_account(account)) return {Outcome::kStays, Reason::kSaveFailed};
  return {Outcome::kRemove, Reason::kDone};
}

Verdict import_password(ImportContext& ctx, const Tokens& tokens) {
  if (!takes_two_or_three(tokens)) return {Outcome::kStays, Reason::kBadArguments};
  const std::string name = import_name(tokens[0]);
  // The online copy would overwrite the new password at its next save, so
  // the change waits until the account is offline.
  if (const auto player = find_online_player(ctx.state, name)) {
    send_text_notice(ctx.state, ctx.outbox, player->slot, player->client, kOnlineNotice);
    return {Outcome::kStays, Reason::kOnline};
  }
  return update_account(ctx, name, Outcome::kStays, [&](Account& account) {
    account.password.set(tokens[1].substr(0, kPasswordBytes));
    if (tokens.size() == 3) account.token.set(tokens[2].substr(0, kTokenBytes));
    return Reason::kDone;
  });
}

}  // namespace quorv
