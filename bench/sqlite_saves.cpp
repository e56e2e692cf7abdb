/*
 * Times account saves into a SQLite file. The schema and four statements are made before the clock
 * starts; each save is then one transaction that writes an account row and its character rows from
 * two reused buffers. A step that fails ends the run with no result.
 */
#include "sqlite_saves.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench_player.h"

namespace quorv::bench {
namespace {

// One account save on disk: Account.bin and its four Chars files.
constexpr std::size_t kAccountBytes = 9364;
constexpr int kCharacters = 4;

using Database = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;
using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  // On an error SQLite sets the pointer to null, which the caller checks for after preparing all
  // four.
  sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  return Statement(statement, &sqlite3_finalize);
}

bool run(sqlite3_stmt* statement) {
  const bool done = sqlite3_step(statement) == SQLITE_DONE;
  // A statement has to be reset before it can be bound and stepped again.
  sqlite3_reset(statement);
  return done;
}

// The bytes change with every save, as a game server's saves do.
void vary(std::vector<std::uint8_t>& bytes, std::size_t save) {
  // Changes one byte in 64, with values wrapping at 256: save 3 puts 3, 67, 131 and 195 in the
  // first four places, then 3 again.
  for (std::size_t at = 0; at < bytes.size(); at += 64) bytes[at] = static_cast<std::uint8_t>(save + at);
}

}  // namespace

std::optional<SqliteSaves> sqlite_account_saves(const std::filesystem::path& folder, std::size_t accounts,
                                                std::size_t saves) {
  sqlite3* raw = nullptr;
  const std::string path = (folder / "accounts.sqlite").string();
  if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) {
    // A failed open usually still hands back a handle, which has to be closed.
    sqlite3_close(raw);
    return std::nullopt;
  }
  Database db(raw, &sqlite3_close);
  // A plain CREATE TABLE fails when the table exists, so a database left in the folder ends the
  // run here.
  if (!exec(db.get(), "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                      "CREATE TABLE account(id INTEGER PRIMARY KEY, data BLOB NOT NULL);"
                      "CREATE TABLE character(account INTEGER, slot INTEGER, data BLOB NOT NULL,"
                      " PRIMARY KEY(account, slot));")) {
    return std::nullopt;
  }
  // Declared after db, so the statements are finalized first; sqlite3_close refuses a connection
  // that still has some.
  Statement begin = prepare(db.get(), "BEGIN");
  Statement commit = prepare(db.get(), "COMMIT");
  Statement put_account = prepare(db.get(), "INSERT OR REPLACE INTO account(id, data) VALUES(?1, ?2)");
  Statement put_character =
      prepare(db.get(), "INSERT OR REPLACE INTO character(account, slot, data) VALUES(?1, ?2, ?3)");
  if (!begin || !commit || !put_account || !put_character) return std::nullopt;

  std::vector<std::uint8_t> account(kAccountBytes, 0x5A);
  std::vector<std::uint8_t> character(kCharacterBytes, 0xA5);
  const auto started = std::chrono::steady_clock::now();
  for (std::size_t save = 0; save < saves; ++save) {
    // accounts must not be 0. With 3 accounts the ids go 0, 1, 2, 0, so later saves replace rows
    // instead of adding them.
    const auto id = static_cast<sqlite3_int64>(save % accounts);
    vary(account, save);
    vary(character, save);
    if (!run(begin.get())) return std::nullopt;
    sqlite3_bind_int64(put_account.get(), 1, id);
    // SQLITE_STATIC makes SQLite read the buffer in place, so it must not change before the step
    // is done; vary runs only between transactions.
    sqlite3_bind_blob(put_account.get(), 2, account.data(), static_cast<int>(account.size()), SQLITE_STATIC);
    bool ok = run(put_account.get());
    for (int slot = 0; slot < kCharacters && ok; ++slot) {
      sqlite3_bind_int64(put_character.get(), 1, id);
      sqlite3_bind_int(put_character.get(), 2, slot);
      sqlite3_bind_blob(put_character.get(), 3, character.data(), static_cast<int>(character.size()),
                        SQLITE_STATIC);
      ok = run(put_character.get());
    }
    if (!ok || !run(commit.get())) return std::nullopt;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  return SqliteSaves{saves, elapsed.count()};
}

}  // namespace quorv::bench
