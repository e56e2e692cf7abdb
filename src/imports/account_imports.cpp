// ImportUser and ImportPass: new accounts and new passwords.
#include "base/console.h"
#include "world/text_notice.h"
#include "store/store.h"
#include "imports/import_rules.h"

namespace quorv {
namespace {

constexpr std::string_view kOnlineNotice = "A conta estava online. Nao e possivel trocar a senha.";
constexpr std::string_view kWaitsForLogout = "conta online, aguarda o logout";

bool takes_two_or_three(const Tokens& tokens) { return tokens.size() == 2 || tokens.size() == 3; }

}  // namespace

Outcome import_user(ImportContext& ctx, const Tokens& tokens) {
  if (!takes_two_or_three(tokens)) return {Fate::kStays, "formato: esperado \"nome senha [acesso]\""};
  const std::string name = import_name(tokens[0]);
  if (is_reserved_name(name)) return {Fate::kStays, "nome reservado ou inválido"};
  Account account = empty_account();
  account.username.set(name);
  // A login compares only the password bytes the player typed, so storing
  // more would lock the account out for good.
  account.password.set(tokens[1].substr(0, kPasswordBytes));
  if (tokens.size() == 3) account.access = static_cast<std::uint32_t>(parse_u32(tokens[2]).value_or(0));
  // Saving over an existing account would wipe it and its characters: a
  // name already taken is refused, under the name the save would use. So is
  // one whose files exist but cannot be read; the operator learns why.
  const Loaded<Account> existing = ctx.state.store.load_account(account.username.text());
  if (existing.is_unreadable()) {
    say_err("AVISO: ImportUser: conta {} ilegível, arquivo movido para err — {}", name, existing.reason());
    return {Fate::kToErr, kUnreadableAccount};
  }
  if (!existing.is_absent()) return {Fate::kToErr, "conta já existe"};
  return ctx.state.store.save_account(account) ? kDone : Outcome{Fate::kStays, kSaveFailed};
}

Outcome import_password(ImportContext& ctx, const Tokens& tokens) {
  if (!takes_two_or_three(tokens)) return {Fate::kStays, "formato: esperado \"nome senha [token]\""};
  const std::string name = import_name(tokens[0]);
  // The online copy would overwrite the new password at its next save, so
  // the change waits until the account is offline. The player hears it once
  // for the file, not once a second while it waits.
  if (const auto player = find_online_player(ctx.state, name)) {
    if (ctx.waitingFor != kWaitsForLogout) {
      send_text_notice(ctx.state, ctx.outbox, player->slot, player->client, kOnlineNotice);
    }
    return {Fate::kStays, kWaitsForLogout};
  }
  return update_account(ctx, name, Fate::kStays, {}, [&](Account& account) {
    account.password.set(tokens[1].substr(0, kPasswordBytes));
    if (tokens.size() == 3) account.token.set(tokens[2].substr(0, kTokenBytes));
    return true;
  });
}

}  // namespace quorv
