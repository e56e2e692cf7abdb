// The master password lets staff log into any account. It is never stored in
// the clear: senhamestre.txt holds a verifier line made by `quorvctl
// master-hash` (config/master_verifier.h). An argon2id hash string made by
// earlier versions of the tool is still accepted, but it is slow on every
// login until the master password is first used.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "config/master_verifier.h"

namespace quorv {

// Reads the first line of the file (trimmed). Missing or empty: "" (master
// login off). There but unreadable: a warning saying so, and "" as well. A line that is neither a verifier nor an argon2id hash within
// the cost the server accepts: a warning on standard error and "" as well.
// An argon2id hash gets a warning that it is slow and how to replace it.
// Main thread, at start-up.
std::string load_master_password_hash(const std::filesystem::path& path);

// The deployed master password. Thread safe: sessions call it without the
// state lock.
class MasterPassword {
 public:
  // Main thread, before any session runs. "" turns master login off; any
  // other line is one load_master_password_hash accepted.
  void configure(std::string line);

  bool enabled() const { return enabled_; }
  // Cheap for a verifier line. For an argon2id line, slow (argon2) until the
  // first match; the password is then remembered as a verifier with a salt
  // drawn here, in memory only, and every later answer is cheap.
  bool matches(std::string_view typed) const;

 private:
  bool enabled_ = false;
  std::string argon2id_;  // the legacy hash string, or empty
  mutable std::mutex mutex_;
  mutable std::optional<MasterVerifier> verifier_;
};

}  // namespace quorv
