// The steps the load benchmark drives, each on one link and its players,
// every wait bounded. A step that cannot finish says so in its result; it
// never hangs the run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bench_link.h"
#include "bench_player.h"
#include "latency_samples.h"

namespace quorv::bench {

using namespace std::chrono_literals;

// Creates the accounts through the ImportUser folder, as an operator would,
// `batch` files at a time, and waits until the server has taken every file
// of a batch before it writes the next. False when it stops making
// progress.
bool import_accounts(const std::filesystem::path& work_dir, const std::vector<std::string>& accounts,
                     std::string_view password, std::size_t batch = std::numeric_limits<std::size_t>::max());

// Logs every player in, gives him a character in slot 0, enters it to learn
// its bytes, and logs him out. Players the server did not serve are removed.
void prepare_players(BenchLink& link, std::vector<BenchPlayer>& players);

// Logs every player in and enters character slot 0; the number that made it.
std::size_t enter_game(BenchLink& link, const std::vector<BenchPlayer>& players);

// Logs the player in and times the request to its AccountInfo; nothing when
// the login was refused or not answered in time. He stays logged in.
std::optional<std::chrono::steady_clock::duration> timed_login(BenchLink& link, const BenchPlayer& player,
                                                               std::string_view password);

// One login after the other, each timed from the request to AccountInfo and
// followed by a logout, until the players or the time budget run out.
// Refused or unanswered logins are counted, not timed.
struct LoginRun {
  LatencySamples latency;
  std::size_t failed = 0;
};
LoginRun timed_logins(BenchLink& link, const std::vector<BenchPlayer>& players, std::string_view password,
                      std::chrono::seconds budget);

// One CharacterSave per player, pipelined, confirmed by one probe. False when
// the probe did not come back; the saves stay unacknowledged.
bool save_round(BenchLink& link, std::vector<BenchPlayer>& players);

// AccountLogout for every player, confirmed by one probe. False when the
// probe did not come back.
bool log_out_all(BenchLink& link, const std::vector<BenchPlayer>& players);

// CharacterSaveQuit for every player, pipelined; each save is acknowledged by
// its CharacterSaveQuitDone. The number acknowledged.
std::size_t save_and_quit(BenchLink& link, std::vector<BenchPlayer>& players);

// Relays a notice from one link and times its arrival on the other.
LatencySamples relay_notices(BenchLink& from, BenchLink& to, std::size_t count, std::chrono::seconds budget);

// Logs every player with an acknowledged save in on `link`, reads his
// storage and character back and compares them with his saves.
struct VerifyRun {
  std::size_t checked = 0;
  std::size_t unreadable = 0;
  std::vector<std::string> mismatches;
};
VerifyRun verify_saves(BenchLink& link, const std::vector<const BenchPlayer*>& players);

// True when the server keeps online entries for client ids up to 999 on this
// link: a login of a missing account is refused instead of dropped.
bool link_has_room(BenchLink& link);

// Logs the accounts in without entering a character; the number logged in.
std::size_t log_in_all(BenchLink& link, const std::vector<BenchPlayer>& players);

// Runs `work(n)` for n = 0 .. count-1 on threads of their own and waits.
void in_parallel(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace quorv::bench
