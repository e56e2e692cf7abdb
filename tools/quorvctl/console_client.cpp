// quorvctl's end of the admin console.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "admin/account_secrets.h"
#include "admin/admin_protocol.h"
#include "base/text.h"
#include "base/unix_socket.h"
#include "quorvctl/commands.h"

namespace quorv::ctl {
namespace {

// Generous: a command waits for the state lock behind a whole import pass.
constexpr auto kReplyTimeout = std::chrono::seconds(30);
// The whole exchange, connecting included, ends by then: a server that has
// stopped answering (stuck, or its console's backlog full, where even the
// connect waits) must not hang the script that called us.
constexpr unsigned kDeadlineSeconds = 30;
// An account's XML is some hundreds of kilobytes at most.
constexpr std::size_t kMaxReply = 16 * 1024 * 1024;
// A long command says how it goes every few seconds; only a silence this
// long means the server has stopped answering.
constexpr auto kLongSilence = std::chrono::minutes(10);
constexpr std::size_t kMaxLine = 64 * 1024;

// Under sudo every operator is root to the server; the user sudo names
// goes first, for the audit lines (marked there as the client's word).
std::string sudo_user_word() {
  const char* user = std::getenv("SUDO_USER");
  if (user == nullptr || !is_user_name(user)) return {};
  return std::string(kSudoUserWord) + user;
}

// The line the server will split back into exactly these words.
std::optional<std::string> request_line(Args words) {
  std::string line = sudo_user_word();
  for (const std::string_view word : words) {
    if (split_whitespace(word).size() != 1 || word.find('\0') != std::string_view::npos) return std::nullopt;
    if (!line.empty()) line.push_back(' ');
    line.append(word);
  }
  if (line.size() >= kMaxRequestLine) return std::nullopt;
  return line + "\n";
}

// A change may still be made after we stop waiting (it waits for the disk),
// so the operator is told the outcome is unknown, never that it failed.
extern "C" void give_up(int) {
  static constexpr char kLine[] =
      "erro: quorvd não respondeu a tempo — resultado desconhecido: a mudança pode ainda ser feita; veja a linha "
      "\"console operação=\" em quorvd.log (ou quorvctl account show) antes de repetir\n";
  static_cast<void>(!::write(STDERR_FILENO, kLine, sizeof kLine - 1));
  ::_exit(kExitUnknown);
}

void arm_deadline() {
  std::signal(SIGALRM, give_up);
  ::alarm(kDeadlineSeconds);
}

// Quiet on success: the body is what a script reads, and the closing message
// only stands in for it when there is none ("feito"). The server checks the
// count of a command's arguments; its "uso: …" is a bad command line.
int print(const AdminReply& reply) {
  std::cout << reply.body << std::flush;
  if (!reply.ok) {
    const bool usage = reply.message.starts_with("uso: ");
    std::cerr << (usage ? "" : "erro: ") << reply.message << '\n';
    if (usage) return kExitUsage;
    return is_retry_later(reply) || is_writes_held(reply) ? kExitRetryLater : kExitFailed;
  }
  if (reply.body.empty()) std::cout << reply.message << '\n';
  return kExitOk;
}

// The server's reply, or an exit status when there is none.
int exchange(int fd, const std::string& line) {
  set_socket_timeout(fd, kReplyTimeout);
  std::optional<std::string> bytes;
  if (write_all(fd, line)) bytes = read_to_end(fd, kMaxReply);
  ::close(fd);
  const std::optional<AdminReply> reply = bytes ? decode_admin_reply(*bytes) : std::nullopt;
  if (!reply) {
    std::cerr << "erro: resposta incompleta do servidor\n";
    return kExitFailed;
  }
  return print(*reply);
}

}  // namespace

int ask_server(Args words) {
  const std::optional<std::string> line = request_line(words);
  if (!line) {
    std::cerr << "erro: argumentos inválidos: vazios, com espaços ou longos demais\n";
    return kExitUsage;
  }
  arm_deadline();
  const int fd = connect_unix(std::string(kAdminSocketName));
  if (fd < 0) {
    std::cerr << "erro: quorvd não atende em " << kAdminSocketName << ": " << std::strerror(errno) << '\n';
    return kExitFailed;
  }
  return exchange(fd, *line);
}

std::optional<AdminReply> ask_long(Args words) {
  const std::optional<std::string> line = request_line(words);
  if (!line) {
    std::cerr << "erro: argumentos inválidos: vazios, com espaços ou longos demais\n";
    return std::nullopt;
  }
  const int fd = connect_unix(std::string(kAdminSocketName));
  if (fd < 0) {
    std::cerr << "erro: quorvd não atende em " << kAdminSocketName << ": " << std::strerror(errno) << '\n';
    return std::nullopt;
  }
  set_socket_timeout(fd, kLongSilence);
  std::optional<AdminReply> reply;
  if (write_all(fd, *line)) {
    while (const std::optional<std::string> got = read_line(fd, kMaxLine)) {
      auto decoded = decode_admin_line(*got);
      if (!decoded) break;
      if (auto* end = std::get_if<AdminReply>(&*decoded)) {
        reply = std::move(*end);
        break;
      }
      std::cerr << std::get<std::string>(*decoded) << '\n';
    }
  }
  ::close(fd);
  if (!reply) std::cerr << "erro: resposta incompleta do servidor\n";
  return reply;
}

int show_account(Args args) {
  const bool secrets = args.size() == 2 && (args[0] == kShowSecretsFlag || args[1] == kShowSecretsFlag);
  if (args.size() != (secrets ? 2u : 1u) || (!secrets && args[0].starts_with("-"))) {
    std::cerr << "uso: quorvctl account show NOME [" << kShowSecretsFlag << "]\n";
    return kExitUsage;
  }
  const std::string_view name = args[0] == kShowSecretsFlag ? args[1] : args[0];
  std::vector<std::string_view> words = {"account", "show"};
  if (secrets) words.push_back(kShowSecretsFlag);
  words.push_back(name);
  const std::optional<std::string> line = request_line(words);
  if (!line) {
    std::cerr << "erro: nome inválido\n";
    return kExitUsage;
  }
  arm_deadline();
  const int fd = connect_unix(std::string(kAdminSocketName));
  // No server here: the files are all there is.
  if (fd < 0) return show_stored_account(name, secrets);
  return exchange(fd, *line);
}

}  // namespace quorv::ctl
