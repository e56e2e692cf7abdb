// quorvctl: operators' helper for a quorvd working directory.
//
//   quorvctl [-C DIR] COMMAND [ARGUMENTS]
//
// DIR is the server's working directory (default: the current one). The
// commands of the running server go through its admin console, the socket
// quorvd.sock there; the others read or write files without a server.
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/version.h"
#include "config/master_strength.h"
#include "config/master_verifier.h"
#include "quorvctl/commands.h"

namespace {

using quorv::ctl::Args;
using quorv::ctl::kExitUsage;

constexpr std::string_view kUsage =
    "uso: quorvctl [-C DIR] COMANDO\n"
    "com o servidor no ar (console quorvd.sock em DIR):\n"
    "  status                              tempo no ar, slots, gravações\n"
    "  online                              contas e personagens online, por slot\n"
    "  account create NOME SENHA [ACESSO]\n"
    "  account password NOME SENHA [TOKEN]\n"
    "  account ban NOME TIPO DIA/MÊS/ANO\n"
    "  account unban NOME\n"
    "  account item NOME ITEM [EF0 EFV0 [EF1 EFV1 [EF2 EFV2]]]   efeitos aos pares\n"
    "  account cash NOME QUANTIA\n"
    "  account unlock NOME                 tira o bloqueio por senhas erradas\n"
    "  kick NOME\n"
    "  backup PASTA                        cópia consistente do mundo numa pasta nova ou vazia\n"
    "  backup --archive ARQUIVO.tar.zst    o mesmo num único arquivo (.tar.zst, ou .tar.gz)\n"
    "  (um argumento - é lido da primeira linha da entrada padrão, por exemplo a senha)\n"
    "com ou sem servidor:\n"
    "  account show NOME [--senha]         a conta em XML (a cópia online, se estiver online); senhas, token\n"
    "                                      e chave de relogin ocultos, a menos que --senha seja dado (auditado)\n"
    "  account list                        as contas guardadas\n"
    "  check                               verifica contas e índice de personagens; nada é alterado\n"
    "  journal verify|show|salvage         examina journal.bin; salvage guarda o original e mantém todos os\n"
    "                                      registros inteiros, em ordem, onde quer que esteja o dano (servidor parado)\n"
    "  template check ARQUIVO              tamanho, resumo e valores duvidosos de um modelo de classe\n"
    "  template new ARQUIVO TK|FM|BM|HT    um modelo inicial válido da classe, para ajustar\n"
    "  cipher new ARQUIVO [--force]        nova tabela de cifra aleatória de 512 bytes\n"
    "  master-hash [--generate] [ARQUIVO] verificador da senha mestre (lida da entrada padrão, ou gerada)\n"
    "sob sudo, o usuário que o sudo nomeia (SUDO_USER) vai ao registro de auditoria, como dito pelo cliente\n"
    "saída: 0 feito; 1 erro ou recusado; 2 uso errado (número de argumentos, inclusive); 3 recusado por ora, nada alterado (jogador online,\n"
    "  gravações retidas): tente mais tarde; 4 sem resposta a tempo, resultado desconhecido (veja quorvd.log)\n";

int usage() {
  std::cerr << kUsage;
  return kExitUsage;
}

// --help and --version answer on standard output and succeed, like any other
// tool's; nothing else is read or written.
std::optional<int> answer_flags(const std::vector<std::string_view>& words) {
  if (words.size() != 1) return std::nullopt;
  if (words[0] == "--help") {
    std::cout << kUsage;
    return quorv::ctl::kExitOk;
  }
  if (words[0] == "--version") {
    std::cout << "quorvctl " << quorv::kVersion << '\n';
    return quorv::ctl::kExitOk;
  }
  return std::nullopt;
}

// Standard output, and the file when one is named: replaced whole, never
// left empty or half written.
int put_hash(const std::string& hash, Args args) {
  std::cout << hash << '\n';
  if (args.empty()) return 0;
  if (!quorv::ctl::write_secret_file(std::filesystem::path(args[0]), hash + "\n", true)) {
    std::cerr << "erro: não foi possível gravar " << args[0] << '\n';
    return 1;
  }
  return 0;
}

// The verifier for a password read from the first line of standard input,
// or for a strong one made here (--generate), which is shown once on
// standard error so that redirecting the output keeps it out of the file.
int master_hash(Args args) {
  const bool generate = !args.empty() && args[0] == "--generate";
  if (generate) args = args.subspan(1);
  if (args.size() > 1) return usage();
  std::string password;
  if (generate) {
    password = quorv::generate_master_password();
    std::cerr << "senha mestre gerada (anote agora, ela não é guardada): " << password << '\n';
  } else {
    if (!std::getline(std::cin, password)) return usage();
    if (!password.empty() && password.back() == '\r') password.pop_back();
  }
  if (const auto refusal = quorv::master_password_refusal(password)) {
    sodium_memzero(password.data(), password.size());
    std::cerr << "erro: " << *refusal << '\n';
    return 1;
  }
  const std::string line = quorv::MasterVerifier::make(password).line();
  // Checked the way the server will check it, so no file ever gets a line
  // that turns master login off.
  const std::optional<quorv::MasterVerifier> verifier = quorv::MasterVerifier::parse(line);
  const bool sound = verifier && verifier->matches(password);
  sodium_memzero(password.data(), password.size());
  if (!sound) {
    std::cerr << "erro: falha ao gerar o verificador\n";
    return 1;
  }
  return put_hash(line, args);
}

struct Command {
  std::string_view name;  // its words
  // Runs on the words after the name; nullptr: the whole request goes to the
  // server, which checks the arguments itself.
  int (*run)(Args args);
};

constexpr Command kCommands[] = {
    {"status", nullptr},
    {"online", nullptr},
    {"kick", nullptr},
    {"backup", quorv::ctl::take_backup},
    {"account create", nullptr},
    {"account password", nullptr},
    {"account ban", nullptr},
    {"account unban", nullptr},
    {"account item", nullptr},
    {"account cash", nullptr},
    {"account unlock", nullptr},
    {"account show", quorv::ctl::show_account},
    {"account list", quorv::ctl::list_accounts},
    {"check", quorv::ctl::check_store},
    {"journal", quorv::ctl::journal_command},
    {"template check", quorv::ctl::check_template},
    {"template new", quorv::ctl::new_template},
    {"cipher new", quorv::ctl::new_cipher},
    {"master-hash", master_hash},
};

// How many leading words the command's name takes; 0 when it is not this one.
std::size_t name_words(const Command& command, Args words) {
  std::size_t count = 0;
  std::string_view rest = command.name;
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    if (count >= words.size() || words[count] != rest.substr(0, space)) return 0;
    ++count;
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
  }
  return count;
}

// A "-" argument is read from standard input, so that a password need not
// stand on a command line other users can list.
bool fill_from_stdin(std::vector<std::string_view>& words, std::string& line) {
  for (std::string_view& word : words) {
    if (word != "-") continue;
    if (!std::getline(std::cin, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    word = line;
    return true;
  }
  return true;
}

int run(std::vector<std::string_view> words) {
  for (const Command& command : kCommands) {
    const std::size_t count = name_words(command, words);
    if (count == 0) continue;
    if (command.run != nullptr) return command.run(Args(words).subspan(count));
    std::string line;
    if (!fill_from_stdin(words, line)) return usage();
    return quorv::ctl::ask_server(words);
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  std::vector<std::string_view> words(argv + 1, argv + argc);
  std::error_code ec;
  quorv::ctl::caller_folder() = std::filesystem::current_path(ec);
  if (words.size() >= 2 && words[0] == "-C") {
    if (::chdir(std::string(words[1]).c_str()) != 0) {
      std::cerr << "erro: " << words[1] << ": " << std::strerror(errno) << '\n';
      return 1;
    }
    words.erase(words.begin(), words.begin() + 2);
  }
  if (const auto status = answer_flags(words)) return *status;
  return run(std::move(words));
}
