/*
 * Drives a server through batches of requests: most steps queue work for many client ids, call
 * sync once, and read the outcome from the frames it hands back, by counting an opcode or by
 * looking up a client id and opcode. The timed steps flush a single request instead and wait for
 * one matching frame. Saves leave their trace in the players: sent rises when a save is queued,
 * and acknowledged catches up once it is confirmed. A step that logs players in without queueing
 * AccountLogout leaves them online for the step that follows.
 */
#include "load_phases.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "wire/opcodes.h"

namespace quorv::bench {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr auto kRequestTimeout = 2s;
// A pipeline of a thousand saves behind other links' pipelines takes a
// while to confirm on a slow save path.
constexpr auto kBatchTimeout = 300s;
// On a busy two-core machine the server has been seen to take no import
// file for half a minute between two rounds of a large import.
constexpr auto kImportStall = 120s;

// Borrows the text without copying it, so the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// AccountLoginOk is not in the list, so a wait on this test runs past it to AccountInfo. The other
// opcodes end the wait early, as refusals.
bool is_login_answer(const ReceivedFrame& frame) {
  switch (frame.opcode()) {
    case opcode::AccountInfo:
    case opcode::AccountNotFound:
    case opcode::PasswordWrong:
    case opcode::AccountBlocked:
    case opcode::AccountBanned:
    case opcode::AccountInUse:
    case opcode::AccountInUseKicked:
      return true;
    default:
      return false;
  }
}

// The frames of one answer batch, by client id and opcode; the last one wins.
using Answers = std::map<std::pair<std::uint16_t, std::uint16_t>, ReceivedFrame>;

// Empties the frames it is given; callers read the map from then on. The key is built before the
// frame's contents move, as std::move is itself just a cast.
Answers by_client(std::vector<ReceivedFrame>& frames) {
  Answers answers;
  for (ReceivedFrame& frame : frames) answers.insert_or_assign({frame.client_id(), frame.opcode()}, std::move(frame));
  return answers;
}

// The pointer leads into the map and is valid while the map lives; null means no such frame came.
const ReceivedFrame* answer(const Answers& answers, std::uint16_t client_id, std::uint16_t opcode) {
  const auto found = answers.find({client_id, opcode});
  return found == answers.end() ? nullptr : &found->second;
}

// Drafts ending in .part are not counted, and a folder that cannot be opened counts as 0.
std::size_t txt_files_in(const fs::path& folder) {
  std::error_code error;
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder, error)) count += entry.path().extension() == ".txt";
  return count;
}

// Until the folder holds no more import files; false when their number
// stops going down.
bool wait_until_taken(const fs::path& folder) {
  std::size_t left = txt_files_in(folder);
  auto progressed = Clock::now();
  while (left > 0) {
    std::this_thread::sleep_for(100ms);
    const std::size_t now = txt_files_in(folder);
    // The stall limit runs from the last drop, not from the start: if the count falls at 100 s,
    // the server has until about 220 s for the next one. The drop to 0 restarts it too, so
    // finishing is not taken for a stall.
    if (now < left) progressed = Clock::now();
    left = now;
    if (Clock::now() - progressed > kImportStall) return false;
  }
  return true;
}

void queue_login(BenchLink& link, std::uint16_t client_id, std::string_view account, std::string_view password) {
  link.queue(opcode::AccountLogin, client_id, login_body(account, password));
}

}  // namespace

bool import_accounts(const fs::path& work_dir, const std::vector<std::string>& accounts, std::string_view password,
                     std::size_t batch) {
  const fs::path folder = work_dir / "ImportUser";
  fs::create_directories(folder);
  for (std::size_t first = 0; first < accounts.size(); first += batch) {
    // Taking the minimum with what is left avoids overflow when batch is the largest size_t. With
    // 2500 accounts and a batch of 1000, the last round runs from 2000 to 2500. A batch must be at
    // least 1, or first would not advance.
    const std::size_t last = first + std::min(batch, accounts.size() - first);
    for (std::size_t n = first; n < last; ++n) {
      // Renamed in whole, so the server never reads half a file.
      const fs::path draft = folder / (accounts[n] + ".part");
      // The temporary stream closes the file at the end of this statement, before the rename.
      std::ofstream(draft) << fmt::format("{} {}\n", accounts[n], password);
      fs::rename(draft, folder / (accounts[n] + ".txt"));
    }
    if (!wait_until_taken(folder)) return false;
  }
  return true;
}

// Whether a player is kept rests on AccountLoginOk and CharacterInfo together; the answer to
// CharacterCreate is not looked at.
void prepare_players(BenchLink& link, std::vector<BenchPlayer>& players) {
  for (const BenchPlayer& p : players) {
    queue_login(link, p.clientId, p.account, kPassword);
    link.queue(opcode::CharacterCreate, p.clientId, character_create_body("c" + p.account));
    link.queue(opcode::CharacterLogin, p.clientId, character_login_body());
    link.queue(opcode::AccountLogout, p.clientId, {});
  }
  auto frames = link.sync(kBatchTimeout);
  if (!frames) {
    players.clear();
    return;
  }
  const Answers answers = by_client(*frames);
  for (BenchPlayer& p : players) {
    // Only a player whose login succeeded has a character of his own; the
    // answers to the requests after a failed login do not show it.
    if (answer(answers, p.clientId, opcode::AccountLoginOk) == nullptr) continue;
    if (const ReceivedFrame* info = answer(answers, p.clientId, opcode::CharacterInfo)) {
      p.character.assign(info->bytes.begin() + kHeaderSize, info->bytes.begin() + kHeaderSize + kCharacterBytes);
    }
  }
  // An empty character marks a player as not served, so players must come in with theirs empty.
  std::erase_if(players, [](const BenchPlayer& p) { return p.character.empty(); });
}

// Counts CharacterInfo frames; no logout is queued, so the players stay in the game.
std::size_t enter_game(BenchLink& link, const std::vector<BenchPlayer>& players) {
  for (const BenchPlayer& p : players) {
    queue_login(link, p.clientId, p.account, kPassword);
    link.queue(opcode::CharacterLogin, p.clientId, character_login_body());
  }
  auto frames = link.sync(kBatchTimeout);
  if (!frames) return 0;
  return static_cast<std::size_t>(std::count_if(frames->begin(), frames->end(), [](const ReceivedFrame& f) {
    return f.opcode() == opcode::CharacterInfo;
  }));
}

std::optional<Clock::duration> timed_login(BenchLink& link, const BenchPlayer& player, std::string_view password) {
  queue_login(link, player.clientId, player.account, password);
  // Taken after the body is built and before the flush, so the time covers sending and waiting.
  const auto sent = Clock::now();
  if (!link.flush()) return std::nullopt;
  // Matching the client id passes over frames for other players, such as an answer to the previous
  // player's logout.
  const auto reply = link.client().receive_until(
      [&](const ReceivedFrame& f) { return f.client_id() == player.clientId && is_login_answer(f); },
      kRequestTimeout);
  const auto elapsed = Clock::now() - sent;
  if (!reply || reply->opcode() != opcode::AccountInfo) return std::nullopt;
  return elapsed;
}

LoginRun timed_logins(BenchLink& link, const std::vector<BenchPlayer>& players, std::string_view password,
                      std::chrono::seconds budget) {
  LoginRun run;
  const auto deadline = Clock::now() + budget;
  for (const BenchPlayer& p : players) {
    // Checked between logins, so one begun just before the deadline can overrun it by its own
    // timeout. Players not reached count neither as timed nor as failed.
    if (Clock::now() >= deadline) break;
    if (const auto elapsed = timed_login(link, p, password)) {
      run.latency.add(*elapsed);
    } else {
      ++run.failed;
    }
    // Queued after a failure too, since a login that timed out here may still succeed on the
    // server.
    link.queue(opcode::AccountLogout, p.clientId, {});
  }
  link.sync(kBatchTimeout);
  return run;
}

// A failed round keeps its numbers used up: from sent 4 and acknowledged 4 it leaves 5 and 4, and
// the next round sends 6.
bool save_round(BenchLink& link, std::vector<BenchPlayer>& players) {
  for (BenchPlayer& p : players) link.queue(opcode::CharacterSave, p.clientId, save_body(p, ++p.sent));
  if (!link.sync(kBatchTimeout)) return false;
  for (BenchPlayer& p : players) p.acknowledged = p.sent;
  return true;
}

bool log_out_all(BenchLink& link, const std::vector<BenchPlayer>& players) {
  for (const BenchPlayer& p : players) link.queue(opcode::AccountLogout, p.clientId, {});
  return link.sync(kBatchTimeout).has_value();
}

std::size_t save_and_quit(BenchLink& link, std::vector<BenchPlayer>& players) {
  for (BenchPlayer& p : players) link.queue(opcode::CharacterSaveQuit, p.clientId, save_body(p, ++p.sent));
  auto frames = link.sync(kBatchTimeout);
  if (!frames) return 0;
  const Answers answers = by_client(*frames);
  std::size_t done = 0;
  for (BenchPlayer& p : players) {
    // Acknowledged player by player, unlike save_round, where one sync confirms the whole round.
    if (answer(answers, p.clientId, opcode::CharacterSaveQuitDone) != nullptr) {
      p.acknowledged = p.sent;
      ++done;
    }
  }
  return done;
}

LatencySamples relay_notices(BenchLink& from, BenchLink& to, std::size_t count, std::chrono::seconds budget) {
  LatencySamples latency;
  const auto deadline = Clock::now() + budget;
  for (std::size_t n = 0; n < count && Clock::now() < deadline; ++n) {
    // The number makes each text unique, so a late notice is not mistaken for the current one.
    const std::string notice = fmt::format("aviso de teste {:06}: o servidor reinicia em breve", n);
    from.queue(opcode::RelayA, 0, bytes_of(notice));
    const auto sent = Clock::now();
    if (!from.flush()) break;
    const auto arrived = to.client().receive_until(
        [&](const ReceivedFrame& f) { return f.opcode() == opcode::RelayA && f.body_text() == notice; },
        kRequestTimeout);
    // A lost notice ends the run, and the samples taken so far are still returned.
    if (!arrived) break;
    latency.add(Clock::now() - sent);
  }
  // Every link gets every relay; the sender and the others drop theirs here.
  from.sync(kBatchTimeout);
  to.sync(kBatchTimeout);
  return latency;
}

VerifyRun verify_saves(BenchLink& link, const std::vector<const BenchPlayer*>& players) {
  constexpr std::size_t kBatch = 999;  // client ids 1..999
  VerifyRun run;
  for (std::size_t first = 0; first < players.size(); first += kBatch) {
    const std::size_t last = std::min(players.size(), first + kBatch);
    for (std::size_t n = first; n < last; ++n) {
      // Ids are dealt afresh in each batch, whatever the player's own clientId: player 1500 falls
      // in the batch starting at 999 and gets 502. The logout below frees the id for the next
      // batch.
      const auto client_id = static_cast<std::uint16_t>(n - first + 1);
      queue_login(link, client_id, players[n]->account, kPassword);
      link.queue(opcode::CharacterLogin, client_id, character_login_body());
      link.queue(opcode::AccountLogout, client_id, {});
    }
    auto frames = link.sync(kBatchTimeout);
    // With no frames, the whole batch is reported as unreadable and the next batch still runs.
    if (!frames) frames.emplace();
    const Answers answers = by_client(*frames);
    for (std::size_t n = first; n < last; ++n) {
      const auto client_id = static_cast<std::uint16_t>(n - first + 1);
      const ReceivedFrame* login_ok = answer(answers, client_id, opcode::AccountLoginOk);
      const ReceivedFrame* info = answer(answers, client_id, opcode::CharacterInfo);
      ++run.checked;
      if (login_ok == nullptr || info == nullptr) {
        ++run.unreadable;
        // Unreadable players are listed among the mismatches as well, so an empty list means every
        // check passed.
        run.mismatches.push_back(fmt::format("{}: not readable through a login", players[n]->account));
      } else if (auto difference = check_read_back(*players[n], *login_ok, *info)) {
        run.mismatches.push_back(fmt::format("{}: {}", players[n]->account, *difference));
      }
    }
  }
  return run;
}

bool link_has_room(BenchLink& link) {
  // 999 is the highest id verify_saves uses. The account must not exist, as AccountNotFound is the
  // answer looked for.
  queue_login(link, 999, "LBNOSUCHACCOUNT", kPassword);
  auto frames = link.sync(10s);
  return frames && std::any_of(frames->begin(), frames->end(), [](const ReceivedFrame& f) {
           return f.opcode() == opcode::AccountNotFound && f.client_id() == 999;
         });
}

std::size_t log_in_all(BenchLink& link, const std::vector<BenchPlayer>& players) {
  for (const BenchPlayer& p : players) queue_login(link, p.clientId, p.account, kPassword);
  auto frames = link.sync(kBatchTimeout);
  if (!frames) return 0;
  return static_cast<std::size_t>(std::count_if(frames->begin(), frames->end(), [](const ReceivedFrame& f) {
    return f.opcode() == opcode::AccountLoginOk;
  }));
}

// Each thread gets its own copy of work, but whatever it refers to is shared. An exception leaving
// work ends the process.
void in_parallel(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::vector<std::thread> threads;
  for (std::size_t n = 0; n < count; ++n) threads.emplace_back(work, n);
  for (std::thread& t : threads) t.join();
}

}  // namespace quorv::bench
