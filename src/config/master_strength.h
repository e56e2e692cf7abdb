// What a master password must be. Its verifier is a fast hash, so only the
// password's own length and variety stand between a copied senhamestre.txt
// and the password.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorv {

inline constexpr std::size_t kMinMasterPasswordBytes = 10;
// The login form carries 12 bytes of password: a longer one could never be
// typed in full.
inline constexpr std::size_t kMaxMasterPasswordBytes = 12;

// Why the password cannot serve as master password (a console line for the
// operator), or nothing when it can.
std::optional<std::string_view> master_password_refusal(std::string_view password);

// A random password of kMaxMasterPasswordBytes letters and digits that
// master_password_refusal accepts. The library must be initialised
// (sodium_init).
std::string generate_master_password();

}  // namespace quorv
