// quorvctl: operators' helper for a quorvd working directory.
//
//   quorvctl master-hash     reads a password from standard input (first
//                            line) and prints the line for senhamestre.txt
#include <sodium.h>

#include <iostream>
#include <string>
#include <string_view>

#include "config/master_password.h"

namespace {

int usage() {
  std::cerr << "uso: quorvctl master-hash   (lê a senha da entrada padrão)\n";
  return 2;
}

int master_hash() {
  std::string password;
  if (!std::getline(std::cin, password)) return usage();
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) {
    std::cerr << "senha vazia\n";
    return 1;
  }
  if (password.size() > 12) {
    // The login form carries 12 bytes of password: a longer one could never match.
    std::cerr << "senha com mais de 12 bytes nunca poderia ser digitada\n";
    return 1;
  }
  const std::string hash = quorv::hash_master_password(password);
  sodium_memzero(password.data(), password.size());
  if (hash.empty()) {
    std::cerr << "falha ao gerar o hash\n";
    return 1;
  }
  std::cout << hash << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  if (argc == 2 && std::string_view(argv[1]) == "master-hash") return master_hash();
  return usage();
}
