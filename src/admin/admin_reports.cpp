// What the admin console reports about the running server, and the kick.
#include <fmt/format.h>

#include <chrono>
#include <vector>

#include "admin/account_secrets.h"
#include "admin/admin_commands.h"
#include "base/text.h"
#include "base/version.h"
#include "config/class_templates.h"
#include "world/account_operations.h"
#include "records/limits.h"
#include "xml/account_xml.h"
#include "world/kick.h"
#include "world/online_table.h"

namespace quorv {
namespace {

// The days are not wrapped, while hours, minutes and seconds each keep only the remainder below
// the next unit. 93784 seconds give "1d 02h 03m 04s": 93784 / 3600 is 26, and 26 % 24 leaves 2
// hours.
std::string duration_text(std::time_t seconds) {
  return fmt::format("{}d {:02}h {:02}m {:02}s", seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
}

std::string character_text(const OnlineEntry& entry) {
  const std::int32_t selected = entry.selectedCharacter;
  // Both ends are checked before the cast to size_t below, since a negative selection would turn
  // into a huge index into the characters.
  if (selected < 0 || selected >= static_cast<std::int32_t>(kCharacterSlots)) return "sem personagem";
  return fmt::format("personagem {} \"{}\"", selected,
                     entry.account.characters[static_cast<std::size_t>(selected)].base.name.text());
}

// Serves both reports, so a slot reads the same in each. The closing words appear while the slot
// is not open.
std::string slot_line(const World& world, int slot) REQUIRES(world.lock) {
  const auto row = static_cast<std::size_t>(slot);
  const ServerSlot& server = world.serverSlots[row];
  return fmt::format("slot {}: {}, {} jogador(es){}", slot, world.slotPeers[row], world.online.user_count(slot),
                     server.is_open() ? "" : " (abrindo ou fechando)");
}

// Held writes and what the journal still owes, as the operator must act on
// them: a full disk, a file the server cannot write.
std::string journal_state_lines(const WriterStatus& writer) {
  // The line about held writes appears only while they are held, but the count still owed is
  // printed even at 0.
  std::string lines;
  if (writer.held) lines += fmt::format("GRAVAÇÕES RETIDAS: o diário não chega ao disco ({})\n", writer.heldReason);
  lines += fmt::format("registros do diário ainda por gravar nos arquivos: {}\n", writer.owed);
  for (const std::string& stuck : writer.stuck) lines += fmt::format("sem gravar: {}\n", stuck);
  return lines;
}

// The lock for wrong passwords and the accounts it holds now, with the
// seconds left to each (`account unlock` lifts one at once).
std::string login_lock_lines(const LoginThrottle& throttle, std::time_t now) {
  // With the rule switched off one line says so, and the held accounts are not asked for.
  if (!throttle.rule().enabled()) return "bloqueio de login: desligado\n";
  const HeldLogins held = throttle.held(now, kListedHeldLogins);
  std::string lines = fmt::format("bloqueio de login: {} conta(s) retida(s)\n", held.count);
  for (const HeldLogins::Account& account : held.first) {
    lines += fmt::format("retida: {} por mais {} s\n", shown_text(account.name), account.until - now);
  }
  // held.count is the total and held.first the accounts listed by name. With 25 held and 20
  // listed, the last line says 5 more.
  if (const std::size_t more = held.count - held.first.size(); more > 0) {
    lines += fmt::format("retidas: mais {} conta(s)\n", more);
  }
  return lines;
}

// One line per periodic duty: its period, how often it ran and how long ago
// it last did.
std::string duty_lines(const std::vector<DutySchedule::Entry>& duties, DutySchedule::Clock::time_point now) {
  std::string lines;
  for (const DutySchedule::Entry& duty : duties) {
    lines += fmt::format("tarefa {}: a cada {} s, ", duty.name, duty.period.count());
    // A duty that has not run has no last run to measure from, so its line ends here.
    if (duty.runs == 0) {
      lines += "ainda não executada\n";
      continue;
    }
    // The cast drops fractions: 2.9 seconds ago is shown as 2.
    const auto ago = std::chrono::duration_cast<std::chrono::seconds>(now - duty.lastRun);
    lines += fmt::format("executada {} vez(es), a última há {} s\n", duty.runs, ago.count());
  }
  return lines;
}

}  // namespace

// Builds the whole report in one string under the state lock, which the caller must already hold:
// slot_line requires it and nothing here takes it.
AdminReply report_status(AdminContext& ctx, const AdminArgs&) {
  const World& world = ctx.world;
  world.lock.assert_held();
  std::string body = fmt::format("quorvd {}, no ar há {}\n", kVersion, duration_text(ctx.now - ctx.startedAt));
  // A warning line is added only when the number of loaded class templates makes the check return
  // a text.
  if (const auto shortage = class_template_shortage(world.settings.classTemplates.size())) body += *shortage + "\n";
  body += fmt::format("porta {}, ServerIndex {}\n", world.settings.port, world.settings.serverIndex);
  int in_use = 0;
  for (int slot = 0; slot < kServerSlots; ++slot) {
    // Slots not in use are neither listed nor counted. One in use but not open is both, and
    // slot_line marks it.
    if (world.serverSlots[static_cast<std::size_t>(slot)].inUse == 0) continue;
    ++in_use;
    body += slot_line(world, slot) + "\n";
  }
  body += fmt::format("slots em uso: {} de {}\n", in_use, kServerSlots);
  body += login_lock_lines(world.loginThrottle, ctx.now);
  const SaveCounters& saves = world.durability.counters();
  // The counters are loaded one by one, so the figures on this line need not belong to the same
  // instant.
  body += fmt::format("gravações duráveis: {} em {} descargas do diário; {} checkpoints; diário com {} bytes\n",
                      saves.savesDurable.load(), saves.batches.load(), saves.checkpoints.load(),
                      saves.journalBytes.load());
  body += fmt::format("registros recuperados na partida: {}\n", saves.recoveredRecords.load());
  body += journal_state_lines(world.durability.writer_status());
  // The duties' last runs are points on DutySchedule's own clock, so the present must come from
  // that clock too; ctx.now is calendar time.
  body += duty_lines(world.duties.entries(), DutySchedule::Clock::now());
  return admin_ok("status", std::move(body));
}

// Walks the online table by index and puts a slot's heading before its first online client. This
// relies on the indexes of one slot lying together: otherwise its heading would repeat.
AdminReply report_online(AdminContext& ctx, const AdminArgs&) {
  const World& world = ctx.world;
  world.lock.assert_held();
  std::string body;
  int accounts = 0;
  // No slot has this number, so the first online entry always brings its heading.
  int shown_slot = -1;
  for (int index = 0; index < OnlineTable::size(); ++index) {
    const OnlineEntry& entry = world.online[index];
    if (entry.online == 0) continue;
    const int slot = slot_of_index(static_cast<int>(index));
    // The argument also stores the new slot, so the slot's next clients add no second heading.
    if (slot != shown_slot) body += slot_line(world, shown_slot = slot) + "\n";
    body += fmt::format("  cliente {}: {}, {}\n", client_of_index(static_cast<int>(index)),
                        entry.account.username.text(), character_text(entry));
    ++accounts;
  }
  return admin_ok(fmt::format("{} conta(s) online", accounts), std::move(body));
}

namespace {

// Finds the account online or in the files, and the reply's text tells which. `shown` takes and
// returns an Account by value, so what it blanks out is gone from the reply but not from the live
// entry.
AdminReply account_xml(AdminContext& ctx, std::string_view asked, Account (*shown)(Account))
    REQUIRES(ctx.world.lock) {
  ctx.world.lock.assert_held();
  // Both lookups below use the upper-case name, so "alice" finds ALICE.
  const std::string name = ascii_upper(asked);
  // While he plays, the online copy is the account: the files hold only what
  // the last save wrote.
  if (const std::optional<int> index = ctx.world.online.find_account(name)) {
    const OnlineEntry& entry = ctx.world.online[*index];
    return admin_ok(fmt::format("cópia online (slot {}, cliente {})", slot_of_index(*index), client_of_index(*index)),
                    write_account_xml(shown(entry.account)));
  }
  const Result<Account> account = ctx.world.store.load_account(name);
  // A failed read is tested first, so that an unreadable account is reported with its reason and
  // not as one that does not exist.
  if (account.failed()) return admin_error(fmt::format("conta ilegível: {}", account.reason()));
  if (!account) return admin_error(std::string(kNoAccount));
  return admin_ok("arquivos", write_account_xml(shown(*account)));
}

// Changes nothing: it gives account_xml a function of the same shape as hide_secrets for the reply
// that keeps the secrets.
Account as_stored(Account account) { return account; }

}  // namespace

AdminReply show_account(AdminContext& ctx, const AdminArgs& args) { return account_xml(ctx, args[0], hide_secrets); }

// Takes the same path as show_account, but the secrets go out in the reply's body.
AdminReply show_account_secrets(AdminContext& ctx, const AdminArgs& args) {
  return account_xml(ctx, args[0], as_stored);
}

// The reply speaks of a request sent to the slot's game server, so an ok does not tell that the
// account is already offline.
AdminReply kick_account(AdminContext& ctx, const AdminArgs& args) {
  const std::optional<int> index = ctx.world.online.find_account(ascii_upper(args[0]));
  if (!index) return admin_error("a conta não está online");
  // The slot in the reply is worked out from the index alone, so the entry is not read again after
  // the kick.
  kick(ctx.world, *index);
  return admin_ok(fmt::format("pedido de desconexão enviado ao servidor de jogo do slot {}", slot_of_index(*index)));
}

}  // namespace quorv
