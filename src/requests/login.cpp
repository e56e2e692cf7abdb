#include "requests/login.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include "base/activity_log.h"
#include "base/console.h"
#include "base/metrics.h"
#include "base/text.h"
#include "requests/friend_presence.h"
#include "requests/relog_key.h"
#include "requests/reply.h"
#include "wire/requests.h"
#include "world/kick.h"
#include "world/local_clock.h"

namespace quorv {
namespace {

// The game marks two characters that are to trade names with these items at
// this equipment place; the trade happens at the account's next login.
constexpr std::size_t kNameSwapPlace = 13;
constexpr std::uint16_t kNameSwapFirst = 774;
constexpr std::uint16_t kNameSwapSecond = 775;

enum class RelogCheck { kNoKey, kAccepted, kWrongKey };

bool login_locked(const Account& account) {
  if (account.loginLockYear == 0 || account.loginLockFlag == 0) return false;
  const std::optional<int> year = local_years_since_1900();
  return !year || account.loginLockYear >= *year;
}

// A stored key is used up by any login that presents one. A wrong key is
// wiped from the files as well, so it cannot be tried a second time.
RelogCheck check_relog_key(AccountStore& store, Account& account, const TextField<52>& presented) {
  if (account.tempkey.empty() || presented.empty()) return RelogCheck::kNoKey;
  const bool same = account.tempkey.raw() == presented.raw();
  account.tempkey.clear();
  if (same) return RelogCheck::kAccepted;
  save_account_regardless(store, account);
  return RelogCheck::kWrongKey;
}

// A ban without a whole date is no ban. One holds to the minute of its date
// (a ban set until tomorrow keeps the player out until tomorrow at that
// time); once that minute has come it is lifted in the copy being logged
// in, and the next save writes that down.
std::optional<Opcode> ban_refusal(Account& account, std::time_t now) {
  const DateTime& date = account.banDate;
  if (account.banType == 0 || date.day == 0 || date.month == 0 || date.year == 0) return std::nullopt;
  if (is_ahead(date, now)) return account.banType == 2 ? Opcode::AccountBanned : Opcode::AccountBlocked;
  account.banType = 0;
  account.banDate = DateTime{};
  return std::nullopt;
}

// Operators close an account by prefixing its password, so a wrong password
// for such an account answers with the reason instead.
Opcode password_refusal(const Account& account) {
  switch (account.password.bytes[0]) {
    case '#':
      return Opcode::AccountBanned;
    case '@':
      return Opcode::AccountBlocked;
    case '_':
      return Opcode::AccountNotFound;
    default:
      return Opcode::PasswordWrong;
  }
}

std::string_view password_refusal_text(Opcode refusal) {
  return refusal == Opcode::PasswordWrong ? "senha errada" : "conta fechada";
}

// Compared byte for byte: decoding first would let any two invalid bytes,
// both read as U+FFFD, stand in for each other.
bool password_matches(const AccountLoginRequest& fields, const Account& account) {
  return fields.password.raw() == account.password.raw();
}

std::optional<std::size_t> last_slot_marked(const Account& account, std::uint16_t item) {
  std::optional<std::size_t> found;
  for (std::size_t slot = 0; slot < kCharacterSlots; ++slot) {
    if (account.characters[slot].base.equips[kNameSwapPlace].itemId == item) found = slot;
  }
  return found;
}

// The character-name index keeps both names, which stay taken by the same
// account either way.
void swap_marked_names(AccountStore& store, Account& account) {
  const auto first = last_slot_marked(account, kNameSwapFirst);
  const auto second = last_slot_marked(account, kNameSwapSecond);
  if (!first || !second) return;
  PlayerBase& a = account.characters[*first].base;
  PlayerBase& b = account.characters[*second].base;
  std::swap(a.name, b.name);
  a.equips[kNameSwapPlace] = Item{};
  b.equips[kNameSwapPlace] = Item{};
  save_account_regardless(store, account);
}

void accept(Request& request, Account& account, const std::string& name, bool master) REQUIRES(request.world.lock) {
  account.username.set(name);
  swap_marked_names(request.world.store, account);
  request.world.online.log_in(request.accountIndex, account, master);
  const OnlineEntry& entry = request.entry();
  reply(request, build_account_login_ok(request.clientId, entry.account));
  reply(request, build_account_info(request.clientId, entry.account, master));
}

// A player handed over from another game server goes straight back into the
// character named by the key. The selected character keeps the number as
// given; only the character shown is held to a real slot.
void enter_relogged(Request& request, std::int32_t slot) REQUIRES(request.world.lock) {
  // The key is used up: write that down before anything else can go wrong.
  save_account_regardless(request.world.store, request.entry().account);
  request.edit_entry([&](EntryFields writable) { writable.selectedCharacter = slot; });
  const OnlineEntry& entry = request.entry();
  const auto shown = static_cast<std::size_t>(std::clamp(slot, 0, static_cast<int>(kCharacterSlots) - 1));
  const Player& character = entry.account.characters[shown];
  reply(request, build_character_info(request.clientId, entry.account, shown,
                                      static_cast<std::int32_t>(entry.account.cash)));
  reply(request, build_character_data(request.clientId, character, slot));
  if (entry.account.access == 0) announce_online(request, character);
}

// What became of one login, as the activity log tells it.
struct LoginResult {
  std::string_view text;
  bool master = false;
};

LoginResult refuse(Request& request, Opcode opcode, std::string_view why, bool master = false) REQUIRES(request.world.lock) {
  reply_header_only(request, opcode);
  return {why, master};
}

// A wrong password or relog key counts toward the account's lock, which is
// logged once, when it starts.
void count_failure(World& world, const std::string& name, std::time_t now) REQUIRES(world.lock) {
  if (!world.loginThrottle.count_failure(name, now)) return;
  const LoginThrottleRule& rule = world.loginThrottle.rule();
  log_warn(WarningKind::kLoginLocked, "login bloqueado conta={} senhas_erradas={} janela={}s duração={}s", name, rule.failures,
           rule.windowSeconds, rule.lockSeconds);
}

LoginResult log_in(Request& request, const AccountLoginRequest& fields, const std::string& name)
    REQUIRES(request.world.lock) {
  World& world = request.world;
  world.lock.assert_held();
  const std::time_t now = std::time(nullptr);
  if (is_reserved_name(name)) return refuse(request, Opcode::AccountNotFound, "nome reservado");
  if (!request.index_in_table()) return {"cliente fora da tabela"};

  Result<Account> loaded = world.store.load_account(name);
  // The game server only learns that the account was not found; the
  // operator needs to know it exists and is damaged.
  if (loaded.failed()) {
    say_err("AVISO: login de {}: conta ilegível — {}", name, loaded.reason());
    return refuse(request, Opcode::AccountNotFound, "conta ilegível");
  }
  if (!loaded) return refuse(request, Opcode::AccountNotFound, "conta inexistente");
  Account& account = *loaded;
  // Game servers read the storage gold as a signed number: a value with the
  // top bit set would show as a debt that can never be paid off.
  if (static_cast<std::int32_t>(account.storageGold) < 0) account.storageGold = 0;
  // Every way in is held by a lock for wrong passwords, the master password
  // and relog keys included: each is a secret that can be guessed.
  if (world.loginThrottle.locked(name, now)) {
    return refuse(request, Opcode::AccountBlocked, "bloqueada por senhas erradas");
  }
  if (login_locked(account)) return refuse(request, Opcode::AccountBlocked, "conta travada");
  const RelogCheck relog = check_relog_key(world.store, account, fields.relogKey);
  if (relog == RelogCheck::kWrongKey) {
    count_failure(world, name, now);
    return {"chave de relog errada"};
  }
  // The hash check ran before the state lock was taken (requests/precheck.h).
  const bool master = request.precheck.masterPasswordMatches;
  if (!master) {
    if (const auto refusal = ban_refusal(account, now)) return refuse(request, *refusal, "banida");
  }
  if (!master && relog != RelogCheck::kAccepted && !password_matches(fields, account)) {
    count_failure(world, name, now);
    const Opcode refusal = password_refusal(account);
    return refuse(request, refusal, password_refusal_text(refusal));
  }
  world.loginThrottle.forget(name);

  // Nothing above touches the online table, so the walk over all of it waits
  // until a login has passed every check of the account itself.
  const std::optional<int> online = world.online.find_account(name);
  if (online == request.accountIndex) return {"já logada neste cliente", master};
  if (online) {
    if (fields.force == 0) return refuse(request, Opcode::AccountInUse, "em uso", master);
    const LoginResult kicked =
        refuse(request, Opcode::AccountInUseKicked, "em uso, a outra sessão foi derrubada", master);
    kick(world, *online);
    return kicked;
  }
  accept(request, account, name, master);
  if (relog == RelogCheck::kAccepted) {
    enter_relogged(request, relog_slot(fields.relogKey.text()));
    return {"ok (relog)", master};
  }
  return {"ok", master};
}

}  // namespace

void handle_account_login(Request& request) {
  const auto fields = decode_account_login(request.frame);
  if (!fields) return;
  const auto started = std::chrono::steady_clock::now();
  const std::string name = ascii_upper(fields->name.text());
  const LoginResult result = log_in(request, *fields, name);
  metrics().loginSeconds.observe(seconds_since(started));
  metrics().logins.add({result.text});
  log_info("login conta={} slot={} cliente={} resultado={}{}", name, request.serverSlot, request.clientId,
           result.text, result.master ? " senha=mestre" : "");
}

void handle_account_logout(Request& request) {
  if (!request.index_in_table()) return;
  const OnlineEntry& entry = request.entry();
  if (entry.online != 0) {
    log_info("logout conta={} slot={} cliente={}", entry.account.username.text(), request.serverSlot,
             request.clientId);
  }
  request.world.online.clear(request.accountIndex);
}

}  // namespace quorv
