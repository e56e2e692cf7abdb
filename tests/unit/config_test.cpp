/*
 * These tests write small configuration texts into scratch folders, run the readers of
 * serverip.txt, serverlist.txt and Config.txt on them, and compare what comes back with tables of
 * expected values. Each table row is a whole run of its own, so a row shows both what a line means
 * and what is left when a line is bad. The last test goes the other way: it renders values, writes
 * them over an existing file and checks the exact bytes.
 */
#include "config/server_config.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "base/atomic_file.h"
#include "support/scratch_dir.h"

namespace quorv {
namespace {

// The last line for a key decides even when it is bad: 8000 followed by "abc" gives the default
// 7514, not 8000, and an empty IP line clears the address before it. Keys are matched with their
// case, and blanks around key and value are trimmed, including the non-ASCII ones in the table.
TEST(ServerIpFile, AddressAndPort) {
  const struct {
    std::optional<std::string_view> file;  // nothing = no serverip.txt
    std::string_view address;
    std::uint32_t port;
  } cases[] = {
      {std::nullopt, "", 7514},
      {"Porta = +8000\n", "", 8000},
      {"Porta=8000\nPorta=abc\n", "", 7514},
      {"Porta=8000\nPorta=9000\n", "", 9000},
      {"Porta=-1", "", 7514},
      {"Porta=70000", "", 7514},
      {"Porta=65535", "", 65535},
      {"Porta=0", "", 7514},  // the kernel would pick a port no game server knows
      {"Porta=4294967296", "", 7514},
      {"Porta=", "", 7514},
      {"Porta=+", "", 7514},
      {"Porta=80 80", "", 7514},
      {"#IP=1.2.3.4\n", "", 7514},
      {"  # IP=1.2.3.4\nIP=5.6.7.8", "5.6.7.8", 7514},
      {"IP=1.2.3.4\nIP=\n", "", 7514},
      {"IP = a=b \r\n", "a=b", 7514},
      {"\t IP=10.0.0.1\r\nPorta=9000\r\n", "10.0.0.1", 9000},
      {"ip=1.2.3.4\nIP 1.2.3.4\nPORTA=1\n porta=2", "", 7514},
      {"\xC2\xA0IP\xE3\x80\x80=\xC2\xA0x\xC2\xA0", "x", 7514},
      {"IP=1.2.3.4\nPorta=9000\n\xFF", "", 7514},  // not UTF-8: the whole file is absent
  };
  for (const auto& c : cases) {
    // PrintToString escapes control characters and stray bytes, so a failing row can be told apart
    // in the output.
    SCOPED_TRACE(testing::PrintToString(std::string(c.file.value_or("<none>"))));
    // A fresh folder for each row keeps the row without a file from finding the one written before
    // it.
    ScratchDir dir;
    if (c.file) dir.write("serverip.txt", *c.file);
    const ServerAddress address = read_server_ip(dir.path());
    EXPECT_EQ(address.configuredAddress, c.address);
    EXPECT_EQ(address.port, c.port);
  }
}

// Off unless the line is given whole and in range; a bad line leaves it off
// and is a refusal to start, naming the line.
TEST(ServerIpFile, LoginLockLine) {
  // The numbers stand in the line's own order: failures, window, lock. The edges show in the rows:
  // 1001 failures and a window of 604801 are refused, while a lock of 604800 is accepted. A
  // refused line also wipes a good one before it, so the expected rule is all zeros.
  const struct {
    std::string_view file;
    unsigned failures;
    std::int64_t window, lock;
    bool refused;
  } cases[] = {
      {"Porta=9000\n", 0, 0, 0, false},
      {"BloqueioLogin=5 300 900\n", 5, 300, 900, false},
      {"BloqueioLogin = 1\t1 604800", 1, 1, 604800, false},
      {"BloqueioLogin=5 300 900\nBloqueioLogin=0 300 900\n", 0, 0, 0, true},
      {"BloqueioLogin=5 300", 0, 0, 0, true},
      {"BloqueioLogin=5 300 900 1", 0, 0, 0, true},
      {"BloqueioLogin=1001 300 900", 0, 0, 0, true},
      {"BloqueioLogin=5 604801 900", 0, 0, 0, true},
      {"BloqueioLogin=5 300 -1", 0, 0, 0, true},
      {"BloqueioLogin=5 0 900", 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.file)));
    ScratchDir dir;
    dir.write("serverip.txt", c.file);
    Warnings warnings;
    const ServerAddress address = read_server_ip(dir.path(), &warnings);
    const LoginThrottleRule rule = address.loginThrottle;
    EXPECT_EQ(rule.failures, c.failures);
    EXPECT_EQ(rule.windowSeconds, c.window);
    EXPECT_EQ(rule.lockSeconds, c.lock);
    // A bad line is reported through the refusal alone; the warnings stay empty for refused rows
    // too.
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(address.refusal.has_value(), c.refused);
    if (c.refused) EXPECT_NE(address.refusal->find("serverip.txt linha "), std::string::npos) << *address.refusal;
  }
}

// Row 9 and column 4 are the last that count: "9 4 c" is kept, while "10 0" and "3 5" are dropped
// without spoiling the lines around them. A later line for the same cell replaces the earlier one,
// and words after the address are ignored.
TEST(ServerListFile, RowsColumnsAndFallback) {
  struct Cell {
    int row, column;
    std::string_view address;
  };
  // The fallback stands in only when the main file is absent or not UTF-8. An empty main file
  // counts as read and gives an empty list.
  const struct {
    std::optional<std::string_view> file, fallback;
    std::vector<Cell> expected;
  } cases[] = {
      {"3 0 10.0.0.5 extra\n10 0 10.0.0.6\n3 5 x\n", std::nullopt, {{3, 0, "10.0.0.5"}}},
      {"+1 +4 a\r\n1 4 b\r\n9 4 c", std::nullopt, {{1, 4, "b"}, {9, 4, "c"}}},
      {"0\xC2\xA0" "0\tfirst\n#0 0 x\n0 0\n-1 0 x\n0 -0 x\n18446744073709551616 0 x\n0 x 1", std::nullopt,
       {{0, 0, "first"}}},
      {std::nullopt, "2 0 fallback\n", {{2, 0, "fallback"}}},
      {"2 0 main\n\xC0", "2 0 fallback\n", {{2, 0, "fallback"}}},  // main not UTF-8
      {"", "2 0 fallback\n", {}},                                    // main readable, though empty
      {std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.file.value_or("<none>"))));
    ScratchDir root;
    // The reader is given a folder two levels below the root, and the fallback is written at the
    // root, so these rows also fix how far up it is looked for.
    const std::filesystem::path work = "srv/work";
    std::filesystem::create_directories(root.path() / work);
    if (c.file) root.write(work / "serverlist.txt", *c.file);
    if (c.fallback) root.write("serverlist.txt", *c.fallback);
    // The whole table is compared, not just the listed cells, so an address that lands in a wrong
    // cell fails the row.
    ServerList expected{};
    for (const Cell& cell : c.expected) expected[cell.row][cell.column] = cell.address;
    EXPECT_EQ(read_server_list(root.path() / work), expected);
  }
}

// Without a usable line Sapphire is 0 and LastSeal is 1. The two differ on negatives: LastSeal
// takes -3, while Sapphire -5 gives 0. Numbers too large are dropped rather than cut to 32 bits:
// 4294967296 would become 0 if cut, but LastSeal stays 1.
TEST(ConfigTxt, SapphireAndLastSeal) {
  const struct {
    std::string_view file;
    std::int32_t sapphire, lastSeal;
  } cases[] = {
      {"Sapphire 12\r\nLastSeal -3\r\n", 12, -3},
      {"Sapphire -5\n", 0, 1},
      {"LastSeal 7 9\n", 0, 7},
      {"LastSeal x\n", 0, 1},
      {"LastSeal 4294967296\n", 0, 1},
      {"Sapphire 2147483648\n", 0, 1},
      {"  Sapphire\t+8  \n", 8, 1},
      {"Sapphire 5\nSapphire 6\n", 6, 1},
      {"sapphire 5\nLASTSEAL 5\nSapphire\nSapphire=5\n", 0, 1},
      {"Sapphire 5\nLastSeal 9\n\xFF\n", 0, 1},  // not UTF-8: the whole file is absent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.file)));
    ScratchDir dir;
    dir.write("Config.txt", c.file);
    const ConfigValues values = read_config_txt(dir.path());
    EXPECT_EQ(values.sapphire, c.sapphire);
    EXPECT_EQ(values.lastSeal, c.lastSeal);
  }
}

// Rendering only yields the path and the text; the atomic write then puts them in place, and its
// result is what the caller gets.
Result<void> write_config_txt(const std::filesystem::path& dir, const ConfigValues& values) {
  const TextFile file = render_config_txt(dir, values);
  return write_file_atomic(file.path, file.text);
}

// The file is rendered from the values alone, so the operator's note and the Motd line are lost on
// the first write, and lines end in CR LF whatever they ended in before.
TEST(ConfigTxt, WriteKeepsOnlyTheTwoLines) {
  ScratchDir dir;
  dir.write("Config.txt", "# operator's note\nSapphire 3\nMotd hello\n");
  EXPECT_TRUE(write_config_txt(dir.path(), {.sapphire = 20, .lastSeal = -4}));
  EXPECT_EQ(dir.read("Config.txt"), "Sapphire 20\r\nLastSeal -4\r\n");

  // As an unsigned 32-bit number -1 is 2^32 - 1, or 4294967295. Only Sapphire is written so;
  // LastSeal kept its sign in the write above.
  EXPECT_TRUE(write_config_txt(dir.path(), {.sapphire = -1, .lastSeal = 77}));  // written as unsigned
  EXPECT_EQ(dir.read("Config.txt"), "Sapphire 4294967295\r\nLastSeal 77\r\n");
  EXPECT_EQ(dir.files(), std::vector<std::string>{"Config.txt"});  // no temporary left behind
}

}  // namespace
}  // namespace quorv
