// quorvctl's offline commands: they read the working directory's files and
// change none of them, so they are safe beside a running server.
#include <fmt/format.h>

#include <iostream>
#include <string>

#include "base/folder_lock.h"
#include "base/text.h"
#include "quorvctl/commands.h"
#include "xml/account_xml.h"
#include "store/store.h"
#include "admin/account_secrets.h"
#include "admin/store_check.h"

namespace quorv::ctl {
namespace {

// Progress lines only where a check takes long enough to need them.
constexpr std::size_t kProgressEvery = 1000;

void show_progress(std::size_t done, std::size_t total) {
  if (total < kProgressEvery) return;
  if (done % kProgressEvery == 0 || done == total) std::cerr << "verificando contas: " << done << '/' << total << '\n';
}

// Names come from the files (a damaged username may hold any byte): a
// control character is shown as \xHH, so one finding stays one line and
// nothing reaches the terminal as a command.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\x{:02X}", byte);
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void print_findings(std::string_view label, const std::vector<StoreFinding>& findings) {
  for (const StoreFinding& finding : findings) {
    std::cout << label << ' ' << escaped(finding.path.generic_string()) << ": " << escaped(finding.what) << '\n';
  }
}

bool no_args(Args args, std::string_view usage) {
  if (args.empty()) return true;
  std::cerr << "uso: quorvctl " << usage << '\n';
  return false;
}

}  // namespace

std::optional<std::string> note_running_server(std::string_view meaning) {
  std::optional<std::string> pid = server_holding(".");
  if (pid) std::cerr << "aviso: um quorvd (pid " << (pid->empty() ? "?" : *pid) << ") usa esta pasta; " << meaning << '\n';
  return pid;
}

int show_stored_account(std::string_view name, bool secrets) {
  AccountStore store(".");
  const Result<Account> account = store.peek_account(ascii_upper(name));
  if (!account) {
    std::cerr << "erro: conta inexistente\n";
    return kExitFailed;
  }
  std::cout << write_account_xml(secrets ? *account : hide_secrets(*account));
  return kExitOk;
}

int list_accounts(Args args) {
  if (!no_args(args, "account list")) return kExitUsage;
  for (const StoredAccount& account : list_stored_accounts(".")) {
    std::cout << account.name << (account.binary ? "" : " (xml)") << '\n';
  }
  return kExitOk;
}

int check_store(Args args) {
  if (!no_args(args, "check")) return kExitUsage;
  const StoreCheck check = quorv::check_store(".", show_progress);
  print_findings("DANO", check.damage);
  print_findings("nota", check.notes);
  std::cout << check.accounts << " conta(s), " << check.indexEntries << " entrada(s) do índice de personagens, "
            << check.damage.size() << " problema(s)\n";
  if (check.journalRecords > 0) {
    std::cout << check.journalRecords << " registro(s) no diário ainda por gravar nos arquivos (contados como gravados)\n";
  }
  if (check.charactersWithoutEntry > 0) {
    std::cout << check.charactersWithoutEntry
              << " personagem(ns) sem entrada no índice de nomes (feitos de modelo, ou de versões antigas)\n";
  }
  (void)note_running_server("o que ele ainda não gravou pode faltar");
  // A wrong -C (or a typo in it) must not pass for a healthy world.
  if (check.accounts == 0) {
    std::cout << "nenhum mundo aqui: nenhuma conta guardada (diretório errado?)\n";
    return kExitFailed;
  }
  return check.damage.empty() ? kExitOk : kExitFailed;
}

}  // namespace quorv::ctl
