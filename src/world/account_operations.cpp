#include "world/account_operations.h"

#include <fmt/format.h>

#include <array>
#include <limits>

#include "base/text.h"
#include "records/limits.h"
#include "store/store.h"
#include "wire/replies.h"
#include "world/text_notice.h"
#include "world/sending.h"

namespace quorv {
namespace {

constexpr std::size_t kNameBytes = 16;
constexpr std::int32_t kFirstBanYear = 1970;
constexpr std::int32_t kLastBanYear = 9999;
constexpr std::string_view kConsoleNamePunctuation = "_-";

// The answer of an operation whose tokens could not be read.
struct ReadFailure {
  Verdict verdict;
  std::string reason;
};

OperationResult result_of(const ReadFailure& why) { return {why.verdict, why.reason}; }

// Reads the tokens of one operation under the context's rule. Each reader
// answers the value, or nothing with `failure` set; what a folder's rule
// stored differently is added to the context's changes.
class ValueReader {
 public:
  explicit ValueReader(OperationContext& ctx) : ctx_(ctx) {}

  bool console() const { return ctx_.rule == OperatorRule::kConsole; }
  const ReadFailure& failure() const { return failure_; }

  // The name of an account that exists: upper-cased, as at login.
  std::optional<std::string> account_name(std::string_view token) {
    ctx_.account = ascii_upper(token);
    if (console() && ctx_.account.size() > kNameBytes) return refuse("nome com mais de 16 bytes");
    return ctx_.account;
  }

  std::optional<std::string> new_account_name(std::string_view token) {
    std::string name = ascii_upper(token);
    ctx_.account = name;
    if (console()) {
      if (const auto why = console_name_refusal(name)) return refuse(*why);
      return name;
    }
    // The folder's reading: what a login can match is what gets stored.
    if (is_reserved_name(name)) return fail(Verdict::kNotUnderstood, "nome reservado ou inválido");
    if (const auto why = folder_name_refusal(name)) return refuse(*why);
    if (name.size() > kNameBytes) {
      name.resize(kNameBytes);
      ctx_.account = name;
      ctx_.changes.push_back(fmt::format("nome cortado em 16 bytes: {}", name));
    }
    return name;
  }

  // A password or token, within its field.
  std::optional<std::string_view> text(std::string_view token, std::size_t field, std::string_view what) {
    if (token.size() <= field) return token;
    if (console()) return refuse(fmt::format("{} com {} bytes (máximo {})", what, token.size(), field));
    ctx_.changes.push_back(fmt::format("{}: só os primeiros {} bytes gravados", what, field));
    return token.substr(0, field);
  }

  std::optional<std::uint32_t> access(std::string_view token) {
    const auto value = parse_u32(token);
    if (value) return static_cast<std::uint32_t>(*value);
    if (console()) return refuse("acesso: esperado um número de 0 a 4294967295");
    ctx_.changes.push_back("acesso que não é número de 0 a 4294967295 gravado como 0");
    return 0;
  }

  std::optional<std::uint16_t> item_id(std::string_view token) {
    const auto id = parse_unsigned(token, std::numeric_limits<std::uint16_t>::max());
    if (console() && (!id || *id == 0)) return refuse("item: esperado um número de 1 a 65535");
    if (!id) return fail(Verdict::kNotUnderstood, "formato: esperado \"nome item ef0 efv0 ef1 efv1 ef2 efv2\"");
    if (*id == 0) return refuse("item 0");
    return static_cast<std::uint16_t>(*id);
  }

  // A folder keeps the lowest 8 bits of any 32-bit number, 0 for anything else.
  std::optional<std::uint8_t> effect(std::string_view token, std::string_view what) {
    const auto value = parse_i32(token);
    if (value && *value >= 0 && *value <= 255) return static_cast<std::uint8_t>(*value);
    if (console()) return refuse(fmt::format("{}: esperado um número de 0 a 255", what));
    const auto stored = static_cast<std::uint8_t>(value.value_or(0));
    ctx_.changes.push_back(fmt::format("{} fora de 0 a 255 gravado como {}", what, stored));
    return stored;
  }

  // A ban type or an amount: a folder refuses only a negative number, the
  // console anything outside least..most (`range` says which).
  std::optional<std::int32_t> number(std::string_view token, std::int32_t least, std::int32_t most,
                                     std::string_view range, std::string_view malformed, std::string_view negative) {
    const auto value = parse_i32(token);
    if (console() && (!value || *value < least || *value > most)) return refuse(range);
    if (!value) return fail(Verdict::kNotUnderstood, malformed);
    if (*value < 0) return refuse(negative);
    return static_cast<std::int32_t>(*value);
  }

  // day/month/year: exactly three numbers between slashes; on the console,
  // a day the calendar has.
  std::optional<DateTime> ban_day(std::string_view token, std::string_view malformed) {
    std::array<std::int32_t, 3> parts{};
    std::size_t count = 0;
    for (;;) {
      const std::size_t slash = token.find('/');
      const auto number = parse_i32(token.substr(0, slash));
      if (!number || count == parts.size()) return fail(Verdict::kNotUnderstood, malformed);
      parts[count++] = static_cast<std::int32_t>(*number);
      if (slash == std::string_view::npos) break;
      token.remove_prefix(slash + 1);
    }
    if (count != parts.size()) return fail(Verdict::kNotUnderstood, malformed);
    if (console() && !is_calendar_date(parts[0], parts[1], parts[2])) {
      return refuse("data: esperado um dia que exista, dia/mês/ano com o ano de 1970 a 9999");
    }
    return DateTime{parts[0], parts[1], parts[2], 0, 0, 0};
  }

 private:
  std::nullopt_t fail(Verdict verdict, std::string_view reason) {
    failure_ = {verdict, std::string(reason)};
    return std::nullopt;
  }
  std::nullopt_t refuse(std::string_view reason) { return fail(Verdict::kRefused, reason); }

  OperationContext& ctx_;
  ReadFailure failure_{Verdict::kRefused, {}};
};

OperationResult done(std::string_view reason = {}) { return {Verdict::kDone, std::string(reason)}; }
OperationResult refused(std::string_view reason) { return {Verdict::kRefused, std::string(reason)}; }
OperationResult later(std::string_view reason) { return {Verdict::kRetryLater, std::string(reason)}; }
OperationResult save_failed() { return {Verdict::kRetryLater, std::string(kSaveFailed), {}, true}; }

OperationResult unreadable_account(std::string_view name, std::string_view why) {
  return {Verdict::kRefused, std::string(kUnreadableAccount), fmt::format("conta {} ilegível — {}", name, why)};
}

// Loads the account, lets `change` alter it and saves it. `change` fails,
// with the reason, when it refuses.
template <typename Change>
OperationResult update_account(OperationContext& ctx, std::string_view name, Change&& change) REQUIRES(ctx.world.lock) {
  Result<Account> account = ctx.world.store.load_account(name);
  if (account.failed()) return unreadable_account(name, account.reason());
  if (!account) return refused(kNoAccount);
  if (const Result<void> changed = change(*account); changed.failed()) return refused(changed.reason());
  return ctx.world.store.save_account(*account).is_ok() ? done() : save_failed();
}

ReadFailure wrong_count(std::string_view format) { return {Verdict::kNotUnderstood, std::string(format)}; }

// Where the player of an online account is reached.
struct OnlinePlayer {
  int slot;
  std::uint16_t client;
  std::int32_t selectedCharacter;
  bool in_game() const {
    return selectedCharacter >= 0 && selectedCharacter < static_cast<std::int32_t>(kCharacterSlots);
  }
};

std::optional<OnlinePlayer> find_online_player(const World& world, std::string_view name) REQUIRES(world.lock) {
  // Every entry counts, entry 0 too, and each block of 1000 belongs to one
  // server slot: any other reading reaches the wrong player or none.
  const std::optional<int> index = world.online.find_account(name);
  if (!index) return std::nullopt;
  return OnlinePlayer{slot_of_index(*index), static_cast<std::uint16_t>(client_of_index(*index)),
                      world.online[*index].selectedCharacter};
}

void tell_player(OperationContext& ctx, const OnlinePlayer& player, Frame frame, std::string_view notice) REQUIRES(ctx.world.lock) {
  send_finished(ctx.world, player.slot, std::move(frame));
  send_text_notice(ctx.world, player.slot, player.client, notice);
}

Result<void> store_item(Account& account, const Item& item) {
  for (Item& place : account.storageItems) {
    if (place.empty()) {
      place = item;
      return Result<void>::ok();
    }
  }
  return Result<void>::failure("armazém cheio");
}

// A credit past the 32-bit ceiling would wrap and take the player's cash.
Result<void> add_cash(Account& account, std::int32_t amount) {
  const auto credit = static_cast<std::uint32_t>(amount);
  if (credit > std::numeric_limits<std::uint32_t>::max() - account.cash) {
    return Result<void>::failure("crédito passaria de 4294967295");
  }
  account.cash += credit;
  return Result<void>::ok();
}

// The time of day comes from the moment of processing; without a local time
// it stays midnight.
void set_time_of_day(DateTime& date, std::time_t now) {
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return;
  date.hour = local.tm_hour;
  date.minute = local.tm_min;
  date.second = local.tm_sec;
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

std::optional<std::string_view> console_name_refusal(std::string_view name) {
  if (name.empty() || name.size() > kNameBytes) return "nome: esperado de 1 a 16 bytes";
  for (const char c : name) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                         kConsoleNamePunctuation.find(c) != std::string_view::npos;
    if (!allowed) return "nome: só letras ASCII, dígitos, _ e -";
  }
  if (is_reserved_name(name)) return "nome reservado";
  return std::nullopt;
}

std::optional<std::string_view> folder_name_refusal(std::string_view name) {
  for (const char c : name) {
    if (is_control(static_cast<unsigned char>(c))) return "nome com caractere de controle";
    if (c == '/' || c == '\\') return "nome com separador de caminho";
    if (c == '"' || c == '\'') return "nome com aspas";
  }
  if (!is_usable_name(name)) return "nome reservado ou inválido";
  return std::nullopt;
}

bool is_calendar_date(std::int32_t day, std::int32_t month, std::int32_t year) {
  constexpr std::array<std::int32_t, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < kFirstBanYear || year > kLastBanYear || month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && !leap) return day <= 28;
  return day <= kDays[static_cast<std::size_t>(month - 1)];
}

OperationResult create_account(OperationContext& ctx, const Tokens& tokens) {
  if (tokens.size() < 2 || tokens.size() > 3) return result_of(wrong_count("formato: esperado \"nome senha [acesso]\""));
  ValueReader read(ctx);
  const std::optional<std::string> name = read.new_account_name(tokens[0]);
  if (!name) return result_of(read.failure());
  // A login compares only the password bytes the player typed, so storing
  // more would lock the account out for good.
  const std::optional<std::string_view> password = read.text(tokens[1], kPasswordBytes, "senha");
  if (!password) return result_of(read.failure());
  std::optional<std::uint32_t> access = 0;
  if (tokens.size() == 3 && !(access = read.access(tokens[2]))) return result_of(read.failure());
  // Saving over an existing account would wipe it and its characters: a
  // name already taken is refused, and so is one whose files exist but
  // cannot be read.
  const Result<Account> existing = ctx.world.store.load_account(*name);
  if (existing.failed()) return unreadable_account(*name, existing.reason());
  if (!existing.is_absent()) return refused("conta já existe");
  Account account = empty_account();
  account.username.set(*name);
  account.password.set(*password);
  account.access = *access;
  return ctx.world.store.save_account(account).is_ok() ? done() : save_failed();
}

OperationResult set_password(OperationContext& ctx, const Tokens& tokens) {
  constexpr std::string_view kOnlineNotice = "A conta estava online. Nao e possivel trocar a senha.";
  if (tokens.size() < 2 || tokens.size() > 3) return result_of(wrong_count("formato: esperado \"nome senha [token]\""));
  ValueReader read(ctx);
  const std::optional<std::string> name = read.account_name(tokens[0]);
  if (!name) return result_of(read.failure());
  const std::optional<std::string_view> password = read.text(tokens[1], kPasswordBytes, "senha");
  if (!password) return result_of(read.failure());
  std::optional<std::string_view> token;
  if (tokens.size() == 3 && !(token = read.text(tokens[2], kTokenBytes, "token"))) return result_of(read.failure());
  // The online copy would overwrite the new password at its next save, so
  // the change waits until the account is offline.
  if (const auto player = find_online_player(ctx.world, *name)) {
    if (!ctx.playerTold) send_text_notice(ctx.world, player->slot, player->client, kOnlineNotice);
    return later(kWaitsForLogout);
  }
  return update_account(ctx, *name, [&](Account& account) -> Result<void> {
    account.password.set(*password);
    if (token) account.token.set(*token);
    return Result<void>::ok();
  });
}

OperationResult ban_account(OperationContext& ctx, const Tokens& tokens) {
  constexpr std::string_view kMalformed = "formato: esperado \"nome tipo dia/mês/ano\"";
  if (tokens.size() < 3) return result_of(wrong_count(kMalformed));
  ValueReader read(ctx);
  const std::optional<std::string> name = read.account_name(tokens[0]);
  if (!name) return result_of(read.failure());
  // A malformed date leaves the file waiting even with a negative type, so
  // the date is read first.
  std::optional<DateTime> date = read.ban_day(tokens[2], kMalformed);
  if (!date) return result_of(read.failure());
  const std::optional<std::int32_t> ban_type =
      read.number(tokens[1], 1, 2, "tipo: esperado 1 (bloqueada) ou 2 (banida)", kMalformed, "tipo negativo");
  if (!ban_type) return result_of(read.failure());
  set_time_of_day(*date, ctx.now);
  const auto stored_type = static_cast<std::uint32_t>(*ban_type);
  if (const auto player = find_online_player(ctx.world, *name)) {
    send_finished(ctx.world, player->slot, build_ban_notice(player->client, *name, stored_type, *date));
  }
  return update_account(ctx, *name, [&](Account& account) -> Result<void> {
    account.banType = stored_type;
    account.banDate = *date;
    return Result<void>::ok();
  });
}

OperationResult unban_account(OperationContext& ctx, const Tokens& tokens) {
  if (tokens.size() != 1) return result_of(wrong_count("formato: esperado \"nome\""));
  ValueReader read(ctx);
  const std::optional<std::string> name = read.account_name(tokens[0]);
  if (!name) return result_of(read.failure());
  return update_account(ctx, *name, [](Account& account) -> Result<void> {
    account.banType = 0;
    account.banDate = DateTime{};
    return Result<void>::ok();
  });
}

OperationResult give_item(OperationContext& ctx, const Tokens& tokens) {
  if (tokens.size() < kItemTokens) {
    return result_of(wrong_count("formato: esperado \"nome item ef0 efv0 ef1 efv1 ef2 efv2\""));
  }
  ValueReader read(ctx);
  const std::optional<std::string> name = read.account_name(tokens[0]);
  if (!name) return result_of(read.failure());
  const std::optional<std::uint16_t> id = read.item_id(tokens[1]);
  if (!id) return result_of(read.failure());
  constexpr std::array<std::string_view, 6> kEffectNames = {"ef0", "efv0", "ef1", "efv1", "ef2", "efv2"};
  std::array<std::uint8_t, 6> effects{};
  for (std::size_t n = 0; n < effects.size(); ++n) {
    const std::optional<std::uint8_t> effect = read.effect(tokens[2 + n], kEffectNames[n]);
    if (!effect) return result_of(read.failure());
    effects[n] = *effect;
  }
  const Item item{*id, effects[0], effects[1], effects[2], effects[3], effects[4], effects[5]};
  if (const auto player = find_online_player(ctx.world, *name)) {
    // Logged in without a character, the game server cannot take the item,
    // and one written to the file now would be lost when the online copy is
    // saved over it: wait until he plays or leaves.
    if (!player->in_game()) return later("conta online sem personagem, aguarda");
    tell_player(ctx, *player, build_item_delivery(player->client, *name, item),
                fmt::format("Recebido o item atraves da Quorv {}", item.itemId));
    return done("entregue ao jogador online");
  }
  return update_account(ctx, *name, [&](Account& account) { return store_item(account, item); });
}

OperationResult credit_cash(OperationContext& ctx, const Tokens& tokens) {
  constexpr std::string_view kMalformed = "formato: esperado \"nome quantia\"";
  if (tokens.size() < 2) return result_of(wrong_count(kMalformed));
  ValueReader read(ctx);
  const std::optional<std::string> name = read.account_name(tokens[0]);
  if (!name) return result_of(read.failure());
  const std::optional<std::int32_t> amount =
      read.number(tokens[1], 1, std::numeric_limits<std::int32_t>::max(),
                  "quantia: esperado um número de 1 a 2147483647", kMalformed, "quantia negativa");
  if (!amount) return result_of(read.failure());
  if (const auto player = find_online_player(ctx.world, *name)) {
    tell_player(ctx, *player, build_cash_delivery(player->client, *name, *amount),
                fmt::format("Enviado pela Quorv {}", *amount));
    return done("entregue ao jogador online");
  }
  return update_account(ctx, *name, [&](Account& account) { return add_cash(account, *amount); });
}

}  // namespace quorv
