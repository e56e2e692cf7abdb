// The master password lets staff log into any account. It is never stored in
// the clear: senhamestre.txt holds an argon2id hash string made by
// `quorvctl master-hash`.
#pragma once

#include <filesystem>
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

}  // namespace quorv
