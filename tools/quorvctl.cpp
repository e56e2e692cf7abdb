// quorvctl: operators' helper for a quorvd working directory.
//
//   quorvctl master-hash              reads a password from standard input
//                                     (first line) and prints the line for
//                                     senhamestre.txt
//   quorvctl master-hash --generate   makes a strong random password, prints
//                                     it once on standard error and its line
//                                     for senhamestre.txt on standard output
#include <sodium.h>

#include <iostream>
#include <string>
#include <string_view>

#include "config/master_strength.h"
#include "config/master_verifier.h"

namespace {

int usage() {
  std::cerr << "uso: quorvctl master-hash [--generate]   (sem --generate, lê a senha da entrada padrão)\n";
  return 2;
}

int print_verifier(std::string& password) {
  if (const auto refusal = quorv::master_password_refusal(password)) {
    sodium_memzero(password.data(), password.size());
    std::cerr << *refusal << '\n';
    return 1;
  }
  std::cout << quorv::MasterVerifier::make(password).line() << '\n';
  sodium_memzero(password.data(), password.size());
  return 0;
}

int master_hash_from_input() {
  std::string password;
  if (!std::getline(std::cin, password)) return usage();
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return print_verifier(password);
}

int master_hash_generated() {
  std::string password = quorv::generate_master_password();
  // Standard error, so redirecting the output into senhamestre.txt leaves
  // the password on the operator's screen and out of the file.
  std::cerr << "senha mestre gerada (anote agora, ela não é guardada): " << password << '\n';
  return print_verifier(password);
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  if (argc < 2 || std::string_view(argv[1]) != "master-hash") return usage();
  if (argc == 2) return master_hash_from_input();
  if (argc == 3 && std::string_view(argv[2]) == "--generate") return master_hash_generated();
  return usage();
}
