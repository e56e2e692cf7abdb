// A seeded simulation of the whole server in one process, with every file
// behind a PowerCutFileSystem. A seed is a schedule: a few lives of the
// server ("epochs"), each started as start-up starts it on whatever the last
// one left on disk, each running a seeded mix of game servers' requests (as
// sessions dispatch them), operators' import files taken by the periodic
// duties, console commands and a backup, while the disk fails (EIO, ENOSPC
// at random steps, a path that stays unusable for a while) and the machine
// loses its power or the process is killed at a random step. The last life
// runs without faults until every import file is taken.
//
// After every life the disk as it survived is copied and started once more
// for inspection, and one checker holds it to what was acknowledged: a
// reply that left (it waits until its request is durable), a console
// "feito", an import file's removal. Every acknowledged change is there and
// nothing older replaced it; every import file is applied once (a credit is
// received once, as a delivery to a game server or in the account); seal
// numbers are handed out once; Config.txt, guilds.txt and Donate.txt hold
// their newest acknowledged state; the character-name index names every
// character's owner; after the last life the journal is empty.
//
// QUORV_SIM_SEED=N runs seed N alone; QUORV_SIM_FIRST_SEED and
// QUORV_SIM_SEEDS run a range; QUORV_SIM_VERBOSE=1 keeps the server's
// console lines (they go to /dev/null otherwise).
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "admin/admin_commands.h"
#include "admin/backup.h"
#include "base/console.h"
#include "config/guild_file.h"
#include "config/server_config.h"
#include "config/shop_file.h"
#include "requests/dispatcher.h"
#include "server/duty_table.h"
#include "server/housekeeping.h"
#include "server/startup.h"
#include "store/journal_format.h"
#include "store/store.h"
#include "wire/opcodes.h"
#include "world/sealing.h"
#include "world/server_slots.h"
#include "support/account_requests.h"
#include "support/game_client.h"
#include "support/power_cut_file_system.h"
#include "support/request_harness.h"
#include "support/scratch_dir.h"
#include "support/sim_game_servers.h"

namespace quorv {
namespace {

using namespace std::chrono_literals;
using testing::Body;
using testing::SimGameServers;
namespace fs = std::filesystem;

unsigned env_number(const char* name, unsigned otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atoi(text) > 0 ? static_cast<unsigned>(std::atoi(text)) : otherwise;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr unsigned kDefaultSeeds = 40;
#else
constexpr unsigned kDefaultSeeds = 300;
#endif
constexpr int kLives = 3;             // with faults; then one without
constexpr int kActionsPerLife = 60;
constexpr int kGameServers = 3;
constexpr int kBits = 30;             // cash credits per payee: 2^0 .. 2^29
constexpr std::string_view kPassword = "pw";

// Players P0..P2 play on the game server of their number; PAYON is online
// on game server 2 (so its credits are deliveries), PAYOFF never is (so
// its credits land in its account). PASSY takes ImportPass, BANNED
// ImportBan.
const std::vector<std::string> kPlayers = {"P0", "P1", "P2"};
constexpr std::uint16_t kPayonClient = 7;
const std::vector<std::string> kPayees = {"PAYON", "PAYOFF"};

// ---------------------------------------------------------------- model --

// One credit from an import file or the console: a cash bit or an item.
struct Credit {
  std::string payee;
  bool cash = true;
  std::int64_t value = 0;  // the amount (one bit) or the item id
  bool mustArrive = false;  // an import file whose drop was flushed
  bool acked = false;
  int deliveries = 0;       // seen by a game server
  fs::path file;            // below the root; none for the console
};

struct DroppedFile {
  fs::path path;  // below the root
  std::function<void()> onAck;  // what its removal acknowledges
  bool acked = false;
};

// Increasing values from 0 (the prepared state), so "nothing older over
// newer" is an order: the newest acknowledged and the newest submitted.
struct Monotone {
  std::int64_t acked = 0;
  std::int64_t submitted = 0;
  bool holds(std::int64_t found) const { return found >= acked && found <= std::max(acked, submitted); }
};

struct Model {
  std::map<std::string, Monotone> saves;  // slot-0 character's gold per player
  std::map<std::string, std::pair<std::string, int>> names;  // acked characters: name -> account, slot
  std::set<std::string> gone;             // acked deleted or sealed names
  std::set<std::string> leaving;          // deleted or sealed, not (yet) acked
  std::set<std::int32_t> seals;
  std::vector<std::int32_t> sapphires;    // values in the order they were set
  std::size_t ackedSapphires = 0;         // how many of them are acknowledged
  std::map<std::uint32_t, std::string> guilds;  // acked creations
  std::map<std::uint32_t, Monotone> guildFame;
  std::map<int, Monotone> stock;          // Donate.txt shop 0, place -> stock
  std::vector<Credit> credits;
  std::vector<DroppedFile> drops;
  std::set<std::string> users;            // acked ImportUser accounts
  Monotone passyPassword;                 // p<n>
  Monotone banYear;
  std::map<std::string, int> nextBit;
  int counter = 0;                        // fresh names and values
};

// ------------------------------------------------------------- the world --

Account player_account(const std::string& name, const std::string& character) {
  Account account{};
  account.username.set(name);
  account.password.set(std::string(kPassword));
  account.characters[0].base.name.set(character);
  account.characters[0].base.gold = 0;
  return account;
}

void prepare(const fs::path& root) {
  AccountStore plain(root);
  std::vector<std::string> names = kPlayers;
  names.insert(names.end(), kPayees.begin(), kPayees.end());
  names.insert(names.end(), {"PASSY", "BANNED"});
  for (const std::string& name : names) {
    ASSERT_TRUE(plain.save_account(player_account(name, "H" + name)));
    ASSERT_TRUE(plain.register_character_name(name, "H" + name));
  }
  ASSERT_TRUE(plain.write_all_to_files(5s));
  plain.close();
  for (const char* folder : {"ImportUser", "ImportPass", "ImportBan", "ImportItem", "ImportCash"}) {
    fs::create_directories(root / folder);
  }
  ShopTable shops{};
  for (int place = 0; place < 4; ++place) shops[0][place] = {10, 0, 0, Item{static_cast<std::uint16_t>(900 + place)}};
  const auto put = [&](const TextFile& file) { ASSERT_TRUE(private_file_system()->write_file(file.path, file.text, Flush::kYes)); };
  put(render_shop(root, shops));
  put(render_config_txt(root, ConfigValues{2, 100}));
  put(render_guild_list(root, {}));
}

// One life of the server on the disk.
struct Life {
  explicit Life(const fs::path& root, std::shared_ptr<PowerCutFileSystem> the_disk)
      : disk(std::move(the_disk)), world(std::make_unique<World>(root)) {
    world->store.set_writer_pacing({1ms, 24h});
    world->store.use_file_system(disk);
    servers = std::make_unique<SimGameServers>(*world, kGameServers, *disk);
  }
  // The store's last writes still reach the game servers' queues (the
  // disk's step hook): it stops before they go.
  ~Life() {
    world->store.close();
    servers.reset();
  }
  Life(const Life&) = delete;
  Life& operator=(const Life&) = delete;

  std::shared_ptr<PowerCutFileSystem> disk;
  std::unique_ptr<World> world;
  std::unique_ptr<SimGameServers> servers;
  DutySchedule::Clock::time_point steady = DutySchedule::Clock::time_point(1000h);
  std::time_t wall = 1'900'000'000;  // a Monday in 2030
  std::map<std::string, int> online;  // account -> client, on its game server
};

// ------------------------------------------------------------ the driver --

class Driver {
 public:
  Driver(unsigned seed, const fs::path& root, Model& model) : random_(seed), root_(root), model_(model) {}

  void run_life(int life, bool faults);

 private:
  bool dead() const { return life_->disk->power_off(); }
  int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  const std::string& any_player() { return kPlayers[static_cast<std::size_t>(pick(3))]; }
  int slot_of(const std::string& account) const { return account == "PAYON" ? 2 : account.back() - '0'; }

  PowerCutFileSystem::Faults draw_faults();
  // A request as a session runs it. True once its replies may leave (it is
  // durable, the machine still alive); `frames` gets what the game server
  // received meanwhile.
  bool request(int slot, std::uint16_t op, std::uint16_t client, const Body& body, std::vector<Frame>* frames = nullptr);
  bool wait(std::uint64_t needs);
  void settle();
  void take_frames(int slot, std::vector<Frame>* frames);
  void absorb(const Frame& frame);

  void login(const std::string& account);
  void save(const std::string& account, bool quit);
  void create_character(const std::string& account);
  void delete_character(const std::string& account);
  void seal_character(const std::string& account);
  void guild_create();
  void guild_fame();
  void shop_stock();
  void shop_reload();
  void sapphire();
  void relay();
  void drop_import();
  void duty_round();
  void console_cash();
  void checkpoint();
  void backup();

  std::optional<std::pair<int, std::string>> created_slot(const std::string& account);

  // QUORV_SIM_TRACE=1 tells a seed's story on standard output.
  void trace(const std::string& line) const {
    if (!tracing_) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    fmt::print("sim: {:>6} {}\n", ms.count() % 1000000, line);
  }

  const bool tracing_ = std::getenv("QUORV_SIM_TRACE") != nullptr;
  std::mt19937 random_;
  fs::path root_;
  Model& model_;
  std::unique_ptr<Life> life_;
  std::map<std::string, std::array<std::string, 4>> slots_;  // the game server's view of characters
  int backups_ = 0;
  // Fame set in this life's memory: what its next write-back writes.
  std::map<std::uint32_t, std::int64_t> fameThisLife_;
};

PowerCutFileSystem::Faults Driver::draw_faults() {
  PowerCutFileSystem::Faults faults;
  faults.pretendWhenOff = true;
  faults.tornTailSeed = static_cast<unsigned>(random_());
  // The power goes at a random step, or at a random journal append: the
  // moment a group becomes durable, where frames and files race it.
  const int cut = pick(10);
  if (cut < 4) faults.powerOffFrom = 20 + pick(700);
  if (cut >= 4 && cut < 8) faults.powerOffAt = PowerCutFileSystem::Nth{"append", "journal", 1 + pick(40)};
  faults.killInstead = pick(2) == 0;
  for (int n = pick(4); n > 0; --n) faults.failing.push_back(pick(700));
  faults.error = pick(2) ? EIO : ENOSPC;
  // A path that stays unusable for a while: half the time one of the files
  // the server rewrites itself, whose owed changes a restart must not lose.
  static const char* const kOperations[] = {"write", "remove", "rename", "append", "flush", "read"};
  static const char* const kPaths[] = {"Config.txt", "guilds.txt", "Donate.txt", "Import",
                                       "account/",   "char/",      "seal/",      "journal"};
  for (int n = pick(3); n > 0; --n) {
    const int from = pick(600);
    faults.stuck.push_back({kOperations[pick(6)], kPaths[pick(2) ? pick(3) : pick(8)], from, from + 5 + pick(150), EACCES});
  }
  return faults;
}

// Work that is no session's (a duty round, a console command) has waited
// for its changes itself: whatever game servers were told of them may leave.
void Driver::settle() {
  std::uint64_t handed_over = 0;
  {
    MutexLock guard(life_->world->lock);
    handed_over = life_->world->store.last_handed_over();
  }
  wait(handed_over);
  take_frames(-1, nullptr);
}

bool Driver::wait(std::uint64_t needs) {
  life_->world->durability.wait_durable(needs);
  if (dead()) return false;
  life_->servers->send_what_may_leave();
  return true;
}

void Driver::take_frames(int slot, std::vector<Frame>* frames) {
  life_->servers->send_what_may_leave();
  for (int other = 0; other < kGameServers; ++other) {
    for (Frame& frame : life_->servers->take_received(other)) {
      absorb(frame);
      if (frames != nullptr && other == slot) frames->push_back(std::move(frame));
    }
  }
}

bool Driver::request(int slot, std::uint16_t op, std::uint16_t client, const Body& body, std::vector<Frame>* frames) {
  if (dead()) return false;
  World& world = *life_->world;
  life_->servers->handling(slot);
  std::uint64_t needs = 0;
  {
    RequestScope scope(world);
    dispatch(world, slot, testing::plain_frame(op, client, body.bytes()));
    needs = scope.finish();
  }
  life_->servers->handled(slot, needs);
  const bool acked = wait(needs);
  take_frames(slot, frames);
  return acked;
}

std::uint16_t opcode_of(const Frame& frame) { return testing::u16_at(frame, 4); }

bool has(const std::vector<Frame>& frames, std::uint16_t op) {
  return std::any_of(frames.begin(), frames.end(), [&](const Frame& f) { return opcode_of(f) == op; });
}

// A frame that left for a game server: deliveries are credits received.
void Driver::absorb(const Frame& frame) {
  const std::uint16_t op = opcode_of(frame);
  if (op != opcode::CashDelivery && op != opcode::ItemDelivery) return;
  const std::string payee(testing::text_at(frame, 16, 16));
  // A cash delivery ends with its amount; only an item delivery has an item.
  const std::int64_t value = op == opcode::CashDelivery ? testing::i32_at(frame, 32) : testing::u16_at(frame, 32);
  if (op == opcode::ItemDelivery && value == kSealItemId) return;  // a seal: its request acknowledges it
  trace(fmt::format("{} {} delivered to a game server", payee, value));
  for (Credit& credit : model_.credits) {
    if (credit.payee == payee && credit.cash == (op == opcode::CashDelivery) && credit.value == value) {
      EXPECT_EQ(++credit.deliveries, 1) << payee << " received credit " << value << " twice";
      return;
    }
  }
  ADD_FAILURE() << payee << " received a credit nobody asked for: " << value;
}

void Driver::login(const std::string& account) {
  if (life_->online.count(account)) return;
  const int slot = slot_of(account);
  const auto client = static_cast<std::uint16_t>(account == "PAYON" ? kPayonClient : 1);
  std::vector<Frame> frames;
  request(slot, opcode::AccountLogin, client, testing::login_body(account, kPassword), &frames);
  trace(fmt::format("login {}: {} frames", account, frames.size()));
  if (!has(frames, opcode::AccountLoginOk)) return;
  request(slot, opcode::CharacterLogin, client, testing::character_login_body(0), &frames);
  if (!has(frames, opcode::CharacterData)) return;
  life_->online[account] = client;
  // The game server learns the account's characters from the login.
  MutexLock guard(life_->world->lock);
  const Account& online = life_->world->online[slot * kClientsPerSlot + client].account;
  for (std::size_t n = 0; n < 4; ++n) slots_[account][n] = online.characters[n].base.name.text();
}

SaveBody save_body_of(const std::string& account, std::int32_t gold) {
  SaveBody body{};
  body.slot = 0;
  body.player = player_account(account, "H" + account).characters[0];
  body.player.base.gold = gold;
  body.accountName.set(account);
  return body;
}

void Driver::save(const std::string& account, bool quit) {
  if (!life_->online.count(account)) return;
  Monotone& version = model_.saves[account];
  const auto gold = static_cast<std::int32_t>(++version.submitted);
  std::vector<Frame> frames;
  const bool acked = request(slot_of(account), quit ? opcode::CharacterSaveQuit : opcode::CharacterSave,
                             static_cast<std::uint16_t>(life_->online[account]),
                             testing::save_body(save_body_of(account, gold)), &frames);
  if (quit) life_->online.erase(account);
  trace(fmt::format("save{} {} gold {}: {}", quit ? " and quit" : "", account, gold, acked));
  if (acked && (!quit || has(frames, opcode::CharacterSaveQuitDone))) version.acked = gold;
}

std::optional<std::pair<int, std::string>> Driver::created_slot(const std::string& account) {
  for (int slot = 1; slot < 4; ++slot) {
    if (!slots_[account][static_cast<std::size_t>(slot)].empty()) return std::pair{slot, slots_[account][static_cast<std::size_t>(slot)]};
  }
  return std::nullopt;
}

void Driver::create_character(const std::string& account) {
  if (!life_->online.count(account)) return;
  auto& slots = slots_[account];
  const auto free = std::find(slots.begin() + 1, slots.end(), std::string());
  if (free == slots.end()) return;
  const int slot = static_cast<int>(free - slots.begin());
  const std::string name = "C" + std::to_string(++model_.counter);
  std::vector<Frame> frames;
  // The blank creation is the one that claims the name in the index.
  const bool acked = request(slot_of(account), opcode::CharacterCreateBlank,
                             static_cast<std::uint16_t>(life_->online[account]), testing::blank_body(slot, name, 0),
                             &frames);
  trace(fmt::format("create {} in {} slot {}: {}", name, account, slot, acked && has(frames, opcode::CharacterCreateOk)));
  if (acked && has(frames, opcode::CharacterCreateOk)) {
    slots[static_cast<std::size_t>(slot)] = name;
    model_.names[name] = {account, slot};
  }
}

void Driver::delete_character(const std::string& account) {
  const auto created = created_slot(account);
  if (!life_->online.count(account) || !created) return;
  std::vector<Frame> frames;
  model_.leaving.insert(created->second);
  const bool acked = request(slot_of(account), opcode::CharacterDelete, static_cast<std::uint16_t>(life_->online[account]),
                             testing::delete_body(created->first, kPassword), &frames);
  trace(fmt::format("delete {} of {}: {}", created->second, account, acked && has(frames, opcode::CharacterDeleteOk)));
  if (acked && has(frames, opcode::CharacterDeleteOk)) {
    slots_[account][static_cast<std::size_t>(created->first)].clear();
    model_.gone.insert(created->second);
  }
}

// Chooses the created character, seals it and goes back to the first.
void Driver::seal_character(const std::string& account) {
  const auto created = created_slot(account);
  if (!life_->online.count(account) || !created) return;
  const int slot = slot_of(account);
  const auto client = static_cast<std::uint16_t>(life_->online[account]);
  std::vector<Frame> frames;
  model_.leaving.insert(created->second);
  request(slot, opcode::CharacterLogin, client, testing::character_login_body(created->first), &frames);
  if (!has(frames, opcode::CharacterData)) return;
  frames.clear();
  const bool acked = request(slot, opcode::SealCreate, client, Body(), &frames);
  request(slot, opcode::CharacterLogin, client, testing::character_login_body(0));
  trace(fmt::format("seal {} of {}: {}", created->second, account, acked));
  for (const Frame& frame : frames) {
    if (!acked || opcode_of(frame) != opcode::ItemDelivery) continue;
    const Item item{testing::u16_at(frame, 32), frame[34], frame[35], frame[36], frame[37], frame[38], frame[39]};
    const std::int32_t number = seal_number(item);
    EXPECT_TRUE(model_.seals.insert(number).second) << "seal number " << number << " handed out twice";
    slots_[account][static_cast<std::size_t>(created->first)].clear();
    model_.gone.insert(created->second);
  }
}

void Driver::guild_create() {
  const auto id = static_cast<std::uint32_t>(1 + model_.guilds.size() + static_cast<std::size_t>(pick(3)));
  const std::string name = "G" + std::to_string(id);
  if (request(pick(kGameServers), opcode::GuildCreate, 0, Body().text(name, 16).u8(1).zeros(3).i32(5).u32(id))) {
    model_.guilds.emplace(id, name);
  }
}

// Fame reaches guilds.txt by the periodic write-back only: a duty round
// that ends with the machine alive acknowledges it.
void Driver::guild_fame() {
  if (model_.guilds.empty() || dead()) return;
  auto it = model_.guilds.begin();
  std::advance(it, pick(static_cast<int>(model_.guilds.size())));
  const std::int32_t fame = ++model_.counter;
  model_.guildFame[it->first].submitted = fame;
  fameThisLife_[it->first] = fame;
  request(pick(kGameServers), opcode::GuildSetValue, 0, Body().u32(0).i32(fame).u32(it->first));
}

void Driver::shop_stock() {
  const int place = pick(4);
  const std::int32_t stock = ++model_.counter;
  model_.stock[place].submitted = stock;
  if (request(pick(kGameServers), opcode::ShopSetStock, 0, Body().i32(0).i32(place).i32(stock))) {
    model_.stock[place].acked = stock;
  }
}

void Driver::shop_reload() { request(pick(kGameServers), opcode::ShopReload, 0, Body()); }

void Driver::sapphire() {
  const std::int32_t mode = pick(3) == 0 ? 2 : 1;
  World& world = *life_->world;
  life_->servers->handling(0);
  std::uint64_t needs = 0;
  {
    RequestScope scope(world);
    dispatch(world, 0, testing::plain_frame(opcode::SapphireChange, 0, Body().i32(mode).bytes()));
    model_.sapphires.push_back(world.sapphire);
    needs = scope.finish();
  }
  life_->servers->handled(0, needs);
  if (wait(needs)) model_.ackedSapphires = model_.sapphires.size();
  take_frames(0, nullptr);
}

void Driver::relay() {
  request(pick(kGameServers), pick(2) ? opcode::RelayA : opcode::RelayB, 0, Body().text("ola", 8));
}

// An operator drops a file: written whole and flushed, then its folder.
// A file whose folder flush failed may still be there after a cut.
void Driver::drop_import() {
  if (dead()) return;
  const int kind = pick(5);
  const int n = ++model_.counter;
  const std::string payee = kPayees[static_cast<std::size_t>(pick(2))];
  std::string folder, line;
  std::function<void()> on_ack;
  if (kind == 0 || kind == 1) {
    if (kind == 0 && model_.nextBit[payee] >= kBits) return;
    const bool cash = kind == 0;
    const std::int64_t value = cash ? std::int64_t{1} << model_.nextBit[payee]++ : 2000 + n;
    folder = cash ? "ImportCash" : "ImportItem";
    line = cash ? fmt::format("{} {}", payee, value) : fmt::format("{} {} 0 0 0 0 0 0", payee, value);
    model_.credits.push_back({payee, cash, value, false, false, 0});
    const std::size_t index = model_.credits.size() - 1;
    on_ack = [this, index] { model_.credits[index].acked = true; };
  } else if (kind == 2) {
    folder = "ImportUser";
    line = fmt::format("U{} pw", n);
    on_ack = [this, n] { model_.users.insert("U" + std::to_string(n)); };
  } else if (kind == 3) {
    folder = "ImportPass";
    line = fmt::format("PASSY p{}", n);
    on_ack = [this, n] { model_.passyPassword.acked = std::max<std::int64_t>(model_.passyPassword.acked, n); };
  } else {
    folder = "ImportBan";
    line = fmt::format("BANNED 1 1/1/{}", 2030 + n);
    on_ack = [this, n] { model_.banYear.acked = std::max<std::int64_t>(model_.banYear.acked, 2030 + n); };
  }
  // Files of one folder are taken in the listing's order: a second password
  // or ban waits until the first is taken, or the newest would be unknown.
  const auto waiting = [&](const DroppedFile& drop) { return !drop.acked && drop.path.parent_path() == folder; };
  if (kind >= 3 && std::any_of(model_.drops.begin(), model_.drops.end(), waiting)) return;
  const fs::path file = fs::path(folder) / fmt::format("f{}.txt", n);
  if (kind == 3) model_.passyPassword.submitted = n;
  if (kind == 4) model_.banYear.submitted = 2030 + n;
  const bool flushed = life_->disk->write_file(root_ / file, line + "\n", Flush::kYes) &&
                       life_->disk->flush_folder(root_ / folder);
  if (kind <= 1) {
    model_.credits.back().mustArrive = flushed && !dead();
    model_.credits.back().file = file;
  }
  trace(fmt::format("dropped {}: {}{}", file.string(), line, flushed ? "" : " (not flushed)"));
  model_.drops.push_back({file, std::move(on_ack), false});
}

// A round of the periodic duties, a little over the longest period after
// the last, so every duty is due. Its import files are acknowledged by
// their removal, and the guilds' values by its write-back.
void Driver::duty_round() {
  if (dead()) return;
  const std::map<std::uint32_t, std::int64_t> fame = fameThisLife_;
  std::vector<DroppedFile*> there;
  for (DroppedFile& drop : model_.drops) {
    if (!drop.acked && fs::exists(root_ / drop.path)) there.push_back(&drop);
  }
  life_->steady += 31s;
  life_->wall += 31;
  run_due_duties(*life_->world, duty_table(), {life_->steady, life_->wall});
  settle();
  if (dead()) return;
  // A file moved to err was refused: it acknowledges nothing.
  for (DroppedFile* drop : there) {
    if (fs::exists(root_ / drop->path)) continue;
    drop->acked = true;
    const bool refused = fs::exists(root_ / drop->path.parent_path() / "err" / drop->path.filename());
    trace(fmt::format("{} {}", drop->path.string(), refused ? "moved to err" : "removed: acknowledged"));
    if (!refused) drop->onAck();
  }
  for (const auto& [id, value] : fame) model_.guildFame[id].acked = std::max(model_.guildFame[id].acked, value);
}

// As the admin console answers a line: the command under the state lock,
// "feito" once what it changed is durable.
void Driver::console_cash() {
  if (dead()) return;
  const std::string payee = kPayees[static_cast<std::size_t>(pick(2))];
  if (model_.nextBit[payee] >= kBits) return;
  const std::int64_t amount = std::int64_t{1} << model_.nextBit[payee]++;
  model_.credits.push_back({payee, true, amount, false, false, 0});
  const std::size_t index = model_.credits.size() - 1;
  World& world = *life_->world;
  AdminAnswer answer;
  std::uint64_t needs = 0;
  {
    RequestScope scope(world);
    AdminContext ctx{world, life_->wall, life_->wall, std::nullopt};
    answer = run_admin_command(ctx, fmt::format("account cash {} {}", payee, amount));
    needs = scope.finish();
  }
  const bool alive = answer.waitsForDisk ? wait(needs) : !dead();
  if (alive && answer.reply.ok) model_.credits[index].acked = true;
  settle();
}

void Driver::checkpoint() {
  if (!dead()) (void)life_->world->durability.write_all_to_files(5s);
}

// The backup reads the live files itself, not through the store's file
// system; it must succeed and must not disturb anything.
void Driver::backup() {
  if (dead()) return;
  const fs::path target = root_.parent_path() / fmt::format("backup{}", ++backups_);
  (void)take_backup(*life_->world, "backup " + target.string(), AdminCaller{}, [](std::string_view) { return true; });
  std::error_code ec;
  fs::remove_all(target, ec);
}

void Driver::run_life(int life, bool faults) {
  PowerCutFileSystem::Faults drawn = faults ? draw_faults() : PowerCutFileSystem::Faults{};
  drawn.pretendWhenOff = true;
  trace(fmt::format("life {}: power off from {} ({}), failing {} ({}), stuck {}", life,
                    drawn.powerOffFrom.value_or(-1), drawn.killInstead ? "kill" : "cut", fmt::join(drawn.failing, ","),
                    drawn.error, drawn.stuck.size()));
  const auto disk = std::make_shared<PowerCutFileSystem>(root_, drawn);
  life_ = std::make_unique<Life>(root_, disk);
  fameThisLife_.clear();
  SimGameServers& servers = *life_->servers;
  disk->set_step_hook([&servers](int) { servers.send_what_may_leave(); });
  if (const Result<Recovery> opened = open_world(*life_->world, root_); opened.failed()) {
    ASSERT_TRUE(faults) << "a start-up without faults failed: " << opened.reason();
  } else {
    {
      MutexLock guard(life_->world->lock);
      for (int slot = 0; slot < kGameServers; ++slot) open_slot(*life_->world, slot);
    }
    begin_duties(*life_->world, duty_table(), life_->steady);
    login("PAYON");
    using Action = std::function<void()>;
    const std::vector<std::pair<int, Action>> actions = {
        {10, [&] { login(any_player()); }},
        {14, [&] { save(any_player(), false); }},
        {4, [&] { save(any_player(), true); }},
        {5, [&] { create_character(any_player()); }},
        {3, [&] { delete_character(any_player()); }},
        {3, [&] { seal_character(any_player()); }},
        {2, [&] { guild_create(); }},
        {3, [&] { guild_fame(); }},
        {3, [&] { shop_stock(); }},
        {1, [&] { shop_reload(); }},
        {3, [&] { sapphire(); }},
        {2, [&] { relay(); }},
        {8, [&] { drop_import(); }},
        {6, [&] { duty_round(); }},
        {3, [&] { console_cash(); }},
        {3, [&] { checkpoint(); }},
        {faults ? 1 : 0, [&] { backup(); }},
    };
    int total = 0;
    for (const auto& action : actions) total += action.first;
    for (int n = 0; n < kActionsPerLife && !dead(); ++n) {
      int roll = pick(total);
      for (std::size_t i = 0; i < actions.size(); ++i) {
        if ((roll -= actions[i].first) < 0) {
          trace(fmt::format("action {} at step {}", i, disk->steps()));
          actions[i].second();
          break;
        }
      }
    }
    if (!faults) {
      login("PAYON");
      for (int round = 0; round < 4; ++round) duty_round();
      EXPECT_TRUE(life_->world->durability.write_all_to_files(10s)) << "the journal never emptied without faults";
      EXPECT_EQ(fs::file_size(root_ / kJournalFile), kJournalFileHeader) << "the journal holds more than its header";
    }
  }
  // The end of this life: the power cut (or kill) the schedule drew, else a
  // kill or an orderly stop.
  if (!dead() && faults && pick(2) == 0) disk->kill();
  const bool was_dead = dead();
  life_.reset();
  trace(fmt::format("life {} ends after {} steps, power {}", life, disk->steps(), was_dead ? "off" : "on"));
  if (tracing_) {
    for (const std::string& line : disk->log()) trace("  " + line);
  }
  disk->cut();
}

// ----------------------------------------------------------- the checker --

std::string password_of(const Account& account) { return account.password.text(); }

// A file the folder's rule refused for good (moved to err) is owed nothing.
bool refused(const fs::path& root, const fs::path& file) {
  return !file.empty() && fs::exists(root / file.parent_path() / "err" / file.filename());
}

void check_accounts(World& world, const fs::path& root, const Model& model, bool final) REQUIRES(world.lock) {
  for (const std::string& player : kPlayers) {
    const Result<Account> account = world.store.load_account(player);
    ASSERT_TRUE(account) << player << ": " << account.reason();
    const auto found = model.saves.count(player) ? model.saves.at(player) : Monotone{};
    EXPECT_TRUE(found.holds(account->characters[0].base.gold))
        << player << " holds save " << account->characters[0].base.gold << ", acknowledged " << found.acked
        << ", last submitted " << found.submitted;
  }
  for (const std::string& payee : kPayees) {
    const Result<Account> account = world.store.load_account(payee);
    ASSERT_TRUE(account) << payee << ": " << account.reason();
    std::uint64_t issued = 0;
    for (const Credit& credit : model.credits) {
      if (credit.payee != payee) continue;
      int in_account = 0;
      if (credit.cash) {
        issued |= static_cast<std::uint64_t>(credit.value);
        in_account = (account->cash & credit.value) != 0;
      } else {
        for (const Item& item : account->storageItems) in_account += item.itemId == credit.value;
      }
      const int received = in_account + credit.deliveries;
      EXPECT_LE(received, 1) << payee << " received credit " << credit.value << " " << received << " times";
      if (credit.acked) {
        EXPECT_GE(received, 1) << payee << " lost acknowledged credit " << credit.value;
      }
      // A delivery to an online player is at most once: it leaves only once
      // its file's record is durable, and a machine that dies in between
      // settles the file as applied without having sent it.
      if (final && credit.mustArrive && payee != "PAYON" && !refused(root, credit.file)) {
        EXPECT_EQ(received, 1) << payee << " never received credit " << credit.value;
      }
    }
    EXPECT_EQ(account->cash & ~issued, 0u) << payee << " holds cash " << account->cash
                                           << " that is no sum of its credits, each once";
  }
  for (const std::string& user : model.users) {
    EXPECT_TRUE(world.store.load_account(user)) << "acknowledged ImportUser account " << user << " is missing";
  }
  if (const Result<Account> passy = world.store.load_account("PASSY"); passy && model.passyPassword.acked > 0) {
    const std::string password = password_of(*passy);
    EXPECT_TRUE(password.starts_with("p") && model.passyPassword.holds(std::atoi(password.c_str() + 1)))
        << "PASSY's password " << password << ", acknowledged p" << model.passyPassword.acked;
  }
  if (const Result<Account> banned = world.store.load_account("BANNED"); banned && model.banYear.acked > 0) {
    EXPECT_TRUE(model.banYear.holds(banned->banDate.year))
        << "BANNED until " << banned->banDate.year << ", acknowledged " << model.banYear.acked;
  }
}

// Every acknowledged character is where it was made, and the index names
// its owner; a deleted or sealed one is held by nobody.
void check_names(World& world, const fs::path& root, const Model& model) REQUIRES(world.lock) {
  std::map<std::string, std::string> holder;
  std::vector<std::string> accounts = kPlayers;
  accounts.insert(accounts.end(), kPayees.begin(), kPayees.end());
  for (const std::string& name : accounts) {
    const Result<Account> account = world.store.load_account(name);
    if (!account) continue;
    for (const Player& character : account->characters) {
      if (!character.base.name.empty()) holder[character.base.name.text()] = name;
    }
  }
  for (const auto& [name, where] : model.names) {
    if (model.gone.count(name)) {
      EXPECT_EQ(holder.count(name), 0u) << "deleted or sealed character " << name << " is back";
    } else if (model.leaving.count(name) && !holder.count(name)) {
      continue;  // its deletion reached the disk, though no reply said so
    } else {
      EXPECT_EQ(holder.count(name) ? holder[name] : "", where.first) << "acknowledged character " << name;
    }
  }
  for (const auto& [name, owner] : holder) {
    const Result<std::string> entry = private_file_system()->read_file(root / "char" / folder_letter(name) / name);
    ASSERT_TRUE(entry) << "no index entry for " << name << " of " << owner;
    EXPECT_EQ(std::string(entry->c_str()), owner) << "index entry of " << name;
  }
}

void check_shared(World& world, const Model& model) REQUIRES(world.lock) {
  if (!model.seals.empty()) {
    EXPECT_GE(world.lastSeal, *model.seals.rbegin()) << "LastSeal fell behind a handed-out seal";
  }
  for (const std::int32_t number : model.seals) EXPECT_TRUE(world.store.load_seal(number)) << "seal " << number;
  if (model.ackedSapphires > 0) {
    const auto newer = std::find(model.sapphires.begin() + static_cast<std::ptrdiff_t>(model.ackedSapphires - 1),
                                 model.sapphires.end(), world.sapphire);
    EXPECT_NE(newer, model.sapphires.end()) << "Sapphire " << world.sapphire << " is older than the acknowledged "
                                            << model.sapphires[model.ackedSapphires - 1];
  }
  for (const auto& [id, name] : model.guilds) {
    const auto guild = world.guilds.find(id);
    ASSERT_NE(guild, world.guilds.end()) << "acknowledged guild " << id << " is missing";
    EXPECT_EQ(guild->second.name, name);
    if (model.guildFame.count(id)) {
      EXPECT_TRUE(model.guildFame.at(id).holds(guild->second.fame))
          << "guild " << id << " fame " << guild->second.fame << ", acknowledged " << model.guildFame.at(id).acked;
    }
  }
  for (const auto& [place, stock] : model.stock) {
    EXPECT_TRUE(stock.holds(world.shops[0][static_cast<std::size_t>(place)].avaible))
        << "shop place " << place << " stock " << world.shops[0][static_cast<std::size_t>(place)].avaible
        << ", acknowledged " << stock.acked;
  }
}

void check_imports(const fs::path& root, const Model& model, bool final) {
  for (const DroppedFile& drop : model.drops) {
    if (final) {
      EXPECT_FALSE(fs::exists(root / drop.path)) << drop.path << " was never taken";
    }
  }
}

// The surviving disk, started once more in a copy of its own.
void inspect(const fs::path& root, const fs::path& copy, const Model& model, bool final) {
  fs::remove_all(copy);
  fs::copy(root, copy, fs::copy_options::recursive);
  const auto world = std::make_unique<World>(copy);
  const Result<Recovery> recovered = open_world(*world, copy);
  ASSERT_FALSE(recovered.failed()) << "start-up failed: " << recovered.reason();
  {
    MutexLock guard(world->lock);
    check_accounts(*world, copy, model, final);
    check_names(*world, copy, model);
    check_shared(*world, model);
  }
  check_imports(copy, model, final);
  world->store.close();
}

// The server's console lines go to /dev/null while the campaign runs.
class QuietConsole {
 public:
  QuietConsole() {
    if (std::getenv("QUORV_SIM_VERBOSE") != nullptr) return;
    saved_ = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(null);
  }
  ~QuietConsole() {
    console_flush();
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

TEST(WorldSimulation, AcknowledgedStateSurvivesFaultsKillsAndPowerCuts) {
  const unsigned alone = env_number("QUORV_SIM_SEED", 0);
  const unsigned first = alone ? alone : env_number("QUORV_SIM_FIRST_SEED", 1);
  const unsigned count = alone ? 1 : env_number("QUORV_SIM_SEEDS", kDefaultSeeds);
  QuietConsole quiet;
  // The disk the model keeps is only bookkept on the real one: in memory,
  // where the machine has it, it costs far less.
  if (std::getenv("TMPDIR") == nullptr && fs::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 0);
  // QUORV_SIM_KEEP_GOING=1 runs every seed and names the failing ones (a
  // long campaign); otherwise one seed's story is enough to read.
  const bool keep_going = std::getenv("QUORV_SIM_KEEP_GOING") != nullptr;
  const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
  std::vector<unsigned> failed;
  for (unsigned seed = first; seed < first + count; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " (QUORV_SIM_SEED=" << seed << " runs it alone)");
    const int failures_before = result.total_part_count();
    ScratchDir dir;
    const fs::path root = dir.path() / "world";
    fs::create_directories(root);
    prepare(root);
    Model model;
    Driver driver(seed, root, model);
    for (int life = 0; life <= kLives && result.total_part_count() == failures_before; ++life) {
      const bool faults = life < kLives;
      driver.run_life(life, faults);
      SCOPED_TRACE(::testing::Message() << "after life " << life);
      inspect(root, dir.path() / "inspection", model, !faults);
    }
    if (result.total_part_count() == failures_before) continue;
    failed.push_back(seed);
    if (!keep_going) return;
  }
  if (!failed.empty()) fmt::print("failing seeds: {}\n", fmt::join(failed, " "));
}

}  // namespace
}  // namespace quorv
