/*
 * Judges a proposed master password by length and character mix, and draws random ones. The
 * generator runs its drafts through the same check, so both follow one rule.
 */
#include "config/master_strength.h"

#include <sodium.h>

#include <cstdint>

namespace quorv {
namespace {

enum CharClass { kLower, kUpper, kDigit, kOther };

CharClass class_of(char c) {
  if (c >= 'a' && c <= 'z') return kLower;
  if (c >= 'A' && c <= 'Z') return kUpper;
  if (c >= '0' && c <= '9') return kDigit;
  return kOther;
}

bool single_class(std::string_view password) {
  for (const char c : password) {
    if (class_of(c) != class_of(password.front())) return false;
  }
  return true;
}

constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

}  // namespace

std::optional<std::string_view> master_password_refusal(std::string_view password) {
  if (password.size() > kMaxMasterPasswordBytes) return "senha com mais de 12 bytes nunca poderia ser digitada";
  if (password.size() < kMinMasterPasswordBytes) return "senha fraca: menos de 10 bytes";
  if (single_class(password)) return "senha fraca: use letras maiúsculas, minúsculas, dígitos ou símbolos misturados";
  return std::nullopt;
}

std::string generate_master_password() {
  std::string password(kMaxMasterPasswordBytes, '\0');
  // A draw of one class only, such as twelve digits, is refused and the whole password is drawn
  // again.
  do {
    // randombytes_uniform gives the 62 characters equal odds, which a plain remainder of a random
    // byte would not.
    for (char& c : password) c = kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))];
  } while (master_password_refusal(password));
  return password;
}

}  // namespace quorv
