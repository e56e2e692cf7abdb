#include "admin/admin_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/text.h"
#include "base/activity_log.h"
#include "world/account_operations.h"

namespace quorv {
namespace {

// An account operation, reading values the console's way. A change that a
// file would wait for is answered "retry later" with the reason: a command
// cannot wait.
template <OperationResult (*Operation)(OperationContext&, const Tokens&)>
AdminReply through_operation(AdminContext& ctx, const AdminArgs& args) REQUIRES(ctx.world.lock) {
  OperationContext op{ctx.world, ctx.now, OperatorRule::kConsole};
  op.world.lock.assert_held();
  const OperationResult result = Operation(op, args);
  if (!result.warning.empty()) warn(WarningKind::kConsole, "AVISO: console: {}", result.warning);
  switch (result.verdict) {
    case Verdict::kDone:
      return admin_ok(result.reason.empty() ? std::string("feito") : result.reason);
    case Verdict::kRetryLater:
      return admin_retry_later(result.reason);
    case Verdict::kNotUnderstood:
    case Verdict::kRefused:
      break;
  }
  return admin_error(result.reason);
}

constexpr std::string_view kItemArguments = "NOME ITEM [EF0 EFV0 [EF1 EFV1 [EF2 EFV2]]]";

// The effect numbers come in pairs (effect, value), and pairs left out are
// none: half a pair would give an effect a value nobody typed.
AdminReply give_item_command(AdminContext& ctx, const AdminArgs& args) REQUIRES(ctx.world.lock) {
  if (args.size() % 2 != 0) return admin_error(fmt::format("uso: account item {}", kItemArguments));
  AdminArgs tokens = args;
  tokens.resize(kItemTokens, "0");
  return through_operation<give_item>(ctx, tokens);
}

// Lifts a lock for wrong passwords before its time.
AdminReply unlock_account(AdminContext& ctx, const AdminArgs& args) REQUIRES(ctx.world.lock) {
  if (!ctx.world.loginThrottle.unlock(ascii_upper(args[0]), ctx.now)) {
    return admin_error("a conta não está bloqueada por senhas erradas");
  }
  return admin_ok("feito");
}

constexpr std::array kCommands = {
    AdminCommand{"status", 0, 0, "", CommandKind::kReport, report_status},
    AdminCommand{"online", 0, 0, "", CommandKind::kReport, report_online},
    // Before the plain form, which would take the flag for a name.
    AdminCommand{"account show --senha", 1, 1, "NOME", CommandKind::kSecretReport, show_account_secrets},
    AdminCommand{"account show", 1, 1, "NOME", CommandKind::kReport, show_account},
    AdminCommand{"account create", 2, 3, "NOME SENHA [ACESSO]", CommandKind::kChange, through_operation<create_account>},
    AdminCommand{"account password", 2, 3, "NOME SENHA [TOKEN]", CommandKind::kChange, through_operation<set_password>},
    AdminCommand{"account ban", 3, 3, "NOME TIPO DIA/MÊS/ANO", CommandKind::kChange, through_operation<ban_account>},
    AdminCommand{"account unban", 1, 1, "NOME", CommandKind::kChange, through_operation<unban_account>},
    AdminCommand{"account item", 2, 8, kItemArguments, CommandKind::kChange, give_item_command},
    AdminCommand{"account cash", 2, 2, "NOME QUANTIA", CommandKind::kChange, through_operation<credit_cash>},
    AdminCommand{"account unlock", 1, 1, "NOME", CommandKind::kChange, unlock_account},
    AdminCommand{"kick", 1, 1, "NOME", CommandKind::kAction, kick_account},
};

// The row whose words begin the request, and how many words they are.
const AdminCommand* find_command(const AdminArgs& words, std::size_t& name_words) {
  for (const AdminCommand& command : kCommands) {
    const AdminArgs name = split_whitespace(command.name);
    if (words.size() < name.size()) continue;
    if (std::equal(name.begin(), name.end(), words.begin())) {
      name_words = name.size();
      return &command;
    }
  }
  return nullptr;
}

std::string_view outcome_text(const AdminReply& reply) {
  if (reply.ok) return "feito";
  return is_retry_later(reply) ? "tente mais tarde" : "recusado";
}

// One line per audited command asked for, done or not. The arguments are
// never logged: one of them may be a password or token.
std::string audit_line(const AdminContext& ctx, const AdminCommand& command, const AdminArgs& args,
                       const AdminReply& reply) {
  std::string line = fmt::format("console operação=\"{}\" conta={} {} resultado={}", command.name,
                                 args.empty() ? std::string("-") : ascii_upper(args[0]),
                                 ctx.caller.audit_fields(), outcome_text(reply));
  std::string_view reason = reply.message;
  if (is_retry_later(reply)) reason.remove_prefix(kRetryLaterPrefix.size());
  if (reason != "feito") line += fmt::format(" motivo={}", reason);
  return line;
}

// While the journal cannot reach the disk a change could only be held, and
// the operator could not tell whether it will ever be made: it is refused
// before anything is touched.
AdminReply run_change(AdminContext& ctx, const AdminCommand& command, const AdminArgs& args) REQUIRES(ctx.world.lock) {
  if (const WriterStatus writer = ctx.world.durability.writer_status(); writer.held) {
    return admin_writes_held(writer.heldReason);
  }
  return command.handle(ctx, args);
}

// The line as it came from a socket anyone of the server's user can write to.
bool acceptable_line(std::string_view line) {
  return line.size() < kMaxRequestLine && is_valid_utf8(line) && line.find('\0') == std::string_view::npos;
}

}  // namespace

AdminAnswer run_admin_command(AdminContext& ctx, std::string_view line) {
  if (!acceptable_line(line)) return {admin_error("linha inválida"), false};
  const AdminArgs words = split_whitespace(line);
  std::size_t name_words = 0;
  const AdminCommand* command = find_command(words, name_words);
  if (command == nullptr) return {admin_error("comando desconhecido"), false};
  const AdminArgs args(words.begin() + static_cast<std::ptrdiff_t>(name_words), words.end());
  if (args.size() < command->minArgs || args.size() > command->maxArgs) {
    return {admin_error(fmt::format("uso: {} {}", command->name, command->arguments)), false};
  }
  AdminAnswer answer{admin_error("erro interno"), true};
  switch (command->kind) {
    case CommandKind::kReport:
      return {command->handle(ctx, args), false};
    case CommandKind::kSecretReport:
      answer = {command->handle(ctx, args), false};
      break;
    case CommandKind::kAction:
      answer.reply = command->handle(ctx, args);
      break;
    case CommandKind::kChange:
      answer.reply = run_change(ctx, *command, args);
      break;
  }
  answer.audit = audit_line(ctx, *command, args, answer.reply);
  answer.auditLevel = answer.reply.ok ? LogLevel::kInfo : LogLevel::kWarn;
  return answer;
}

}  // namespace quorv
