// The yardstick for durable saves: SQLite in WAL mode with synchronous=FULL,
// one transaction per account save, writing the same bytes quorvd writes for
// one account (the account record and its four characters).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace quorv::bench {

struct SqliteSaves {
  std::size_t saves = 0;
  double seconds = 0;
  double per_second() const { return seconds > 0 ? static_cast<double>(saves) / seconds : 0; }
};

// Saves `saves` times, cycling over `accounts` rows, into a fresh database
// in `folder`. Nothing when SQLite fails.
std::optional<SqliteSaves> sqlite_account_saves(const std::filesystem::path& folder, std::size_t accounts,
                                                std::size_t saves);

}  // namespace quorv::bench
