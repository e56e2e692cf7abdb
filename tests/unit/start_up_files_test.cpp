/*
 * Checks what the server knows once start-up has read its text files: first how a server list row
 * is chosen, then a whole load from a scratch folder, and last a load after a crash. The load
 * tests capture standard error, because an unresolved index shows both as -1 and as a warning
 * there. The crash test runs two worlds one after the other on the same folder, so what the second
 * one knows must come from what the first left on disk.
 */
#include "server/startup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "base/console.h"
#include "config/guild_file.h"
#include "config/server_config.h"
#include "config/shop_file.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace quorv {
namespace {

constexpr std::string_view kUnresolved = "AVISO: ServerIndex não resolvido — exports usarão account-1";

using ServerList = std::array<std::array<std::string, 5>, 10>;

// Fills only the first column of the given rows; the other cells stay empty strings.
ServerList list_with(std::initializer_list<std::pair<int, std::string>> rows) {
  ServerList list{};
  for (const auto& [row, address] : rows) list[row][0] = address;
  return list;
}

// What `run` writes to standard error.
std::string capture_stderr(const std::function<void()>& run) {
  int fds[2];
  if (::pipe(fds) != 0) return "<no pipe>";
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(fds[1], STDERR_FILENO);
  ::close(fds[1]);
  run();
  // Console lines come from a thread of their own, so they must be flushed while standard error
  // still points at the pipe.
  console_flush();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  return text;
}

TEST(ServerIndex, FirstMatchingRowElseRowZeroElseNone) {
  // In the first case row 5 holds the first candidate and row 2 the last, yet the answer is 2:
  // rows are walked in order and each is checked against all candidates.
  const std::vector<std::string> candidates{"10.0.0.9", "192.0.2.7", "127.0.0.1"};
  const struct {
    ServerList list;
    int expected;
  } cases[] = {
      {list_with({{5, "10.0.0.9"}, {2, "127.0.0.1"}}), 2},   // row order, not candidate order
      {list_with({{0, "10.0.0.1"}, {3, "192.0.2.7"}}), 3},
      {list_with({{0, "10.0.0.1"}, {4, "10.0.0.2"}}), 0},
      {list_with({{4, "10.0.0.2"}}), -1},
      {list_with({{1, "10.0.0.9 "}, {2, "LOCALHOST"}}), -1},  // exact bytes only
      {ServerList{}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_server_index(c.list, candidates), c.expected);
  // With no candidates nothing can match, but a filled row 0 still answers.
  EXPECT_EQ(resolve_server_index(list_with({{0, "x"}}), {}), 0);
}

TEST(ProbeLocalAddress, AnswersADottedIpv4Address) {
  const std::string address = probe_local_address();
  in_addr parsed{};
  // inet_pton returns 1 only for a well-formed address; an empty string or a host name gives 0.
  EXPECT_EQ(::inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
}

class StartUp : public testing::Test {
 protected:
  std::unique_ptr<World> world = std::make_unique<World>();
  ScratchDir root;
  // Two levels below root, so that the ../ and ../../ fallbacks still land inside the scratch
  // folder. Declared after root, which it is built from.
  std::filesystem::path work = root.path() / "a/b";
  void SetUp() override { std::filesystem::create_directories(work); }
};

TEST_F(StartUp, EmptyFolderKeepsDefaultsWarnsAndWritesNothing) {
  const std::string err = capture_stderr([&] { load_start_up_files(*world, work); });
  EXPECT_NE(err.find(kUnresolved), std::string::npos) << err;
  EXPECT_EQ(world->settings.serverIndex, -1);
  EXPECT_EQ(world->settings.port, 7514u);
  EXPECT_EQ(world->settings.configuredAddress, "");
  EXPECT_EQ(world->sapphire, 0);
  EXPECT_EQ(world->lastSeal, 1);
  EXPECT_TRUE(world->guilds.empty());
  EXPECT_TRUE(world->settings.classTemplates.empty());
  EXPECT_TRUE(root.files().empty());
}

TEST_F(StartUp, ReadsEveryFileAndResolvesTheConfiguredAddress) {
  // Names, not addresses, so that the machine's own address (the probe's
  // candidate) can never match by chance.
  root.write("a/b/serverip.txt", "IP=db.invalid\nPorta=9000\n");
  root.write("serverlist.txt", "0 0 game0.invalid\n4 0 db.invalid\n");  // the ../../ fallback
  root.write("a/guilds.txt", "5, 1, 2, 3, 4, Lions\n");              // the ../ fallback
  root.write("a/b/Config.txt", "Sapphire 5\nLastSeal 42\n");
  // Reads as loja 1, index 2, avaible 3, price 4, loop 5 and item 6.
  root.write("a/b/Donate.txt", "1, 2, 3, 4, 5, 6\n");
  const auto files = root.files();

  const std::string err = capture_stderr([&] { load_start_up_files(*world, work); });
  EXPECT_EQ(err.find(kUnresolved), std::string::npos) << err;
  EXPECT_EQ(world->settings.configuredAddress, "db.invalid");
  EXPECT_EQ(world->settings.port, 9000u);
  EXPECT_EQ(world->settings.serverList[0][0], "game0.invalid");
  // Row 0 is filled too, so 4 can only come from matching the configured address, not from the
  // fallback.
  EXPECT_EQ(world->settings.serverIndex, 4);
  ASSERT_TRUE(world->guilds.contains(5));
  EXPECT_EQ(world->guilds.at(5).name, "Lions");
  EXPECT_EQ(world->sapphire, 5);
  EXPECT_EQ(world->lastSeal, 42);
  EXPECT_EQ(world->shops[1][2].item.itemId, 6);
  EXPECT_EQ(world->shops[1][2].avaible, 3);
  EXPECT_EQ(root.files(), files);
}

TEST_F(StartUp, FilledRowZeroIsTheFallbackWithoutWarning) {
  root.write("a/b/serverlist.txt", "0 0 game0.invalid\n5 0 game5.invalid\n");
  const std::string err = capture_stderr([&] { load_start_up_files(*world, work); });
  EXPECT_EQ(world->settings.serverIndex, 0);
  EXPECT_EQ(err.find(kUnresolved), std::string::npos) << err;
}

TEST_F(StartUp, TheMachinesOwnAddressNamesItsRow) {
  // Row 0 is filled as well, so an answer of 6 proves a match and not the fallback.
  root.write("a/b/serverlist.txt", fmt::format("0 0 game0.invalid\n6 0 {}\n", probe_local_address()));
  const std::string err = capture_stderr([&] { load_start_up_files(*world, work); });
  EXPECT_EQ(world->settings.serverIndex, 6);
}

// Changes to the files the server rewrites that the journal still owes
// (their files could not be written before the server died) are what
// start-up reads, not the older files: the next seal number is never handed
// out twice, and no guild or shop change goes back.
TEST(StartUpAfterACrash, ReadsTheSharedFilesAsTheJournalLeavesThem) {
  ScratchDir dir;
  dir.write("Config.txt", "Sapphire 2\nLastSeal 3\n");
  GuildTable guilds;
  guilds[7] = Guild{100, 1, 2, 3, "Lobos", "a", "b", "c"};
  ShopTable shops{};
  shops[2][5] = ShopEntry{300, 1, -1, Item{412, 1, 2, 3, 4, 5, 6}};
  const auto disk = FaultyFileSystem::failing_on(".txt");
  {
    // The scope ends this world before the next one opens the same folder; held is destroyed
    // first, releasing the lock while the world still exists.
    World before(dir.path());
    before.store.use_file_system(disk);
    MutexLock held(before.lock);
    before.store.write_shared_file(render_config_txt(dir.path(), {9, 50}));
    before.store.write_shared_file(render_guild_list(dir.path(), guilds));
    before.store.write_shared_file(render_shop(dir.path(), shops));
    before.store.make_durable();
  }  // a last checkpoint fails on every .txt file: the changes stay in the journal
  // Guards the test itself: had the new values reached the file, the checks below would pass
  // without the journal.
  ASSERT_EQ(dir.read("Config.txt"), "Sapphire 2\nLastSeal 3\n");

  World after(dir.path());
  // Set before open_world, so the .txt files cannot be brought up to date during opening either.
  after.store.use_file_system(disk);
  ASSERT_TRUE(open_world(after, dir.path()));
  MutexLock held(after.lock);
  EXPECT_EQ(after.sapphire, 9);
  EXPECT_EQ(after.lastSeal, 50);
  // Must come before the lookups below, since operator[] would insert an empty guild.
  ASSERT_EQ(after.guilds.count(7), 1u);
  EXPECT_EQ(after.guilds[7].name, "Lobos");
  EXPECT_EQ(after.guilds[7].fame, 100);
  EXPECT_EQ(after.shops[2][5].price, 300u);
  EXPECT_EQ(after.shops[2][5].item.itemId, 412);
}

}  // namespace
}  // namespace quorv
