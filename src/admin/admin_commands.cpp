#include "admin/admin_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/text.h"
#include "imports/import_rules.h"

namespace quorv {
namespace {

// Through an import rule: the arguments are the tokens a file's first line
// would hold, and the outcome is answered instead of acted on. A change that
// a file would wait for is refused, since a command cannot wait.
template <Outcome (*Rule)(ImportContext&, const Tokens&)>
AdminReply through_rule(AdminContext& ctx, const AdminArgs& args) {
  ImportContext import{ctx.state, ctx.outbox, ctx.now, {}};
  const Outcome outcome = Rule(import, args);
  const std::string text = outcome.reason.empty() ? std::string("feito") : std::string(outcome.reason);
  return outcome.fate == Fate::kRemove ? admin_ok(text) : admin_error(text);
}

// The six effect numbers may be left out: an item without effects.
AdminReply give_item(AdminContext& ctx, const AdminArgs& args) {
  constexpr std::size_t kItemTokens = 8;
  AdminArgs tokens = args;
  tokens.resize(kItemTokens, "0");
  return through_rule<import_item>(ctx, tokens);
}

constexpr std::array kCommands = {
    AdminCommand{"status", 0, 0, "", report_status},
    AdminCommand{"online", 0, 0, "", report_online},
    AdminCommand{"account show", 1, 1, "NOME", show_account},
    AdminCommand{"account create", 2, 3, "NOME SENHA [ACESSO]", through_rule<import_user>},
    AdminCommand{"account password", 2, 3, "NOME SENHA [TOKEN]", through_rule<import_password>},
    AdminCommand{"account ban", 3, 3, "NOME TIPO DIA/MÊS/ANO", through_rule<import_ban>},
    AdminCommand{"account unban", 1, 1, "NOME", through_rule<lift_ban>},
    AdminCommand{"account item", 2, 8, "NOME ITEM [EF0 EFV0 EF1 EFV1 EF2 EFV2]", give_item},
    AdminCommand{"account cash", 2, 2, "NOME QUANTIA", through_rule<import_cash>},
    AdminCommand{"kick", 1, 1, "NOME", kick_account},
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

// The line as it came from a socket anyone of the server's user can write to.
bool acceptable_line(std::string_view line) {
  return line.size() < kMaxRequestLine && is_valid_utf8(line) && line.find('\0') == std::string_view::npos;
}

}  // namespace

AdminReply run_admin_command(AdminContext& ctx, std::string_view line) {
  if (!acceptable_line(line)) return admin_error("linha inválida");
  const AdminArgs words = split_whitespace(line);
  std::size_t name_words = 0;
  const AdminCommand* command = find_command(words, name_words);
  if (command == nullptr) return admin_error("comando desconhecido");
  const AdminArgs args(words.begin() + static_cast<std::ptrdiff_t>(name_words), words.end());
  if (args.size() < command->minArgs || args.size() > command->maxArgs) {
    return admin_error(fmt::format("uso: {} {}", command->name, command->arguments));
  }
  return command->handle(ctx, args);
}

}  // namespace quorv
