// The master password lets staff log into any account. It is never stored in
// the clear: senhamestre.txt holds an argon2id hash string made by
// `quorvctl master-hash`.
#pragma once

#include <sodium.h>

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorv {

// Reads the first line of the file (trimmed). Missing or empty: "" (master
// login off). A line that is not an argon2id hash: a warning on standard
// error and "" as well. Main thread, at start-up.
std::string load_master_password_hash(const std::filesystem::path& path);

// Slow on purpose (argon2id): never call it while holding the state lock.
// An empty hash never matches.
bool master_password_matches(const std::string& hash, std::string_view typed);

// The hash string for a new master password. Empty on failure.
std::string hash_master_password(std::string_view password);

// The deployed master password. Every login must learn whether its typed
// password is the master one, and one argon2 check per login would make a
// full world's logins queue behind each other. Once a check has succeeded,
// the password is known by a keyed digest (key drawn at start-up, never
// stored), and every later answer is one comparison.
// Thread safe: sessions call it without the state lock.
class MasterPassword {
 public:
  // Main thread, before any session runs. "" turns master login off.
  void configure(std::string hash);

  bool enabled() const { return !hash_.empty(); }
  bool matches(std::string_view typed) const;

 private:
  using Digest = std::array<unsigned char, crypto_generichash_BYTES>;
  Digest digest_of(std::string_view typed) const;

  std::string hash_;
  std::array<unsigned char, crypto_generichash_KEYBYTES> key_{};
  mutable std::mutex mutex_;
  mutable std::optional<Digest> known_;
};

}  // namespace quorv
