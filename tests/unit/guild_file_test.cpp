/*
 * Checks how the guild list is read from and written to guilds.txt. Text files in a scratch folder
 * are read into a map kept by id; in the other direction a map is rendered to text, which an
 * atomic write puts in place. Reading adds to the table instead of replacing it, so tests clear
 * the table where leftovers would blur the result.
 */
#include "config/guild_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "base/atomic_file.h"
#include "support/scratch_dir.h"

namespace quorv {
namespace {

// The second line is also a row that a read takes as guild 0. Rows carry guildValue between
// citizen and name, so its eight values end at sub2 and sub3 stays empty.
constexpr std::string_view kHeader = "#id, fame, kingdom, citizen, name, sub1, sub2, sub3\n0, 1, 1, 1, 1, 1, 1, 1\n";

// The tuple holds references, so the guild must outlive it.
auto fields(const Guild& g) {
  return std::tie(g.fame, g.kingdom, g.citizen, g.guildValue, g.name, g.sub1, g.sub2, g.sub3);
}

// The guild table as the server keeps it: each read adds to it.
struct Tables {
  GuildTable guilds;
};

// The quorv:: prefix reaches the library function; without it, lookup would stop at this wrapper.
void read_guild_list(Tables& tables, const std::filesystem::path& dir) {
  for (auto& [id, guild] : quorv::read_guild_list(dir)) tables.guilds[id] = std::move(guild);
}

void write_guild_list(const Tables& tables, const std::filesystem::path& dir) {
  const TextFile file = render_guild_list(dir, tables.guilds);
  EXPECT_TRUE(write_file_atomic(file.path, file.text));
}

void expect_guilds(const Tables& state, const std::map<std::uint32_t, Guild>& expected) {
  ASSERT_EQ(state.guilds.size(), expected.size());
  for (const auto& [id, guild] : expected) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(state.guilds.contains(id));
    EXPECT_EQ(fields(state.guilds.at(id)), fields(guild));
  }
}

class GuildFile : public testing::Test {
 protected:
  std::unique_ptr<Tables> tables = std::make_unique<Tables>();
  // Members are built in the order declared: state needs tables, and work needs root.
  Tables* state = tables.get();
  ScratchDir root;
  std::filesystem::path work = root.path() / "work";
  void SetUp() override {
    state->guilds.clear();
    std::filesystem::create_directories(work);
  }
};

TEST_F(GuildFile, ReadAppliesTheFieldRules) {
  root.write("work/guilds.txt",
             "#id, fame, kingdom, citizen, name, sub1, sub2, sub3\n"
             "0, 1, 1, 1, 1, 1, 1, 1\n"
             "7, -5, 300, 2, 9, Lions\n"
             "  8 ,1,2,3,4, Bears , a , b , c , extra\r\n"
             "65535, 1, 1, 1, 1, TooHigh\n"
             "-1, 1, 1, 1, 1, Negative\n"
             "4294967303, 1, 1, 1, 1, Wraps\n"
             "9, 1, 1, 1\n"
             "\n"
             "10, x, -1, 2147483648, 5, Cubs\n"
             "8, 5, 5, 5, 5, Wolves\r\n");
  read_guild_list(*state, work);
  // Fame -5 becomes 0 and kingdom 300 keeps its low byte, 44. The id 4294967303 is 2^32 + 7 and is
  // refused, not cut to 7. In row 10, x and 2147483648, one past the int32 range, become 0. The
  // last row replaces guild 8 whole, so a, b and c are gone.
  expect_guilds(*state, {
                            {0, {1, 1, 1, 1, "1", "1", "1", ""}},
                            {7, {0, 44, 2, 9, "Lions", "", "", ""}},
                            {8, {5, 5, 5, 5, "Wolves", "", "", ""}},
                            {10, {0, 255, 0, 5, "Cubs", "", "", ""}},
                        });
}

TEST_F(GuildFile, FallsBackToTheParentFolderAndNeverClears) {
  state->guilds[50] = {1, 2, 3, 4, "Kept", "", "", ""};
  read_guild_list(*state, work);  // neither file
  expect_guilds(*state, {{50, {1, 2, 3, 4, "Kept", "", "", ""}}});

  root.write("guilds.txt", "5, 1, 2, 3, 4, Parent\n");
  read_guild_list(*state, work);
  expect_guilds(*state, {{5, {1, 2, 3, 4, "Parent", "", "", ""}}, {50, {1, 2, 3, 4, "Kept", "", "", ""}}});

  state->guilds.clear();
  root.write("work/guilds.txt", "6, 1, 2, 3, 4, Own\xFF\n");  // not UTF-8: counts as missing
  read_guild_list(*state, work);
  expect_guilds(*state, {{5, {1, 2, 3, 4, "Parent", "", "", ""}}});

  // Without this, guild 5 from the read before would remain and hide that the parent's file is no
  // longer used.
  state->guilds.clear();
  root.write("work/guilds.txt", "6, 1, 2, 3, 4, Own\n");
  read_guild_list(*state, work);
  expect_guilds(*state, {{6, {1, 2, 3, 4, "Own", "", "", ""}}});
}

TEST_F(GuildFile, WriteSkipsIdZeroAndNamelessGuildsInIdOrder) {
  state->guilds[12] = {1, 2, 3, 4, "Owls", "a", "b", "c"};
  state->guilds[7] = {0, 44, 2, 9, "Lions", "", "", ""};
  state->guilds[0] = {9, 9, 9, 9, "Zero", "", "", ""};
  state->guilds[3] = {9, 9, 9, 9, "", "sub", "", ""};
  state->guilds[65534] = {-3, 255, -1, -2, "Last", "", "", "z"};
  write_guild_list(*state, work);
  // Guild 0 appears only as the fixed row of kHeader, and guild 3 is dropped although it has a sub
  // text.
  EXPECT_EQ(root.read("work/guilds.txt"), std::string(kHeader) +
                                              "7, 0, 44, 2, 9, Lions, , , \n"
                                              "12, 1, 2, 3, 4, Owls, a, b, c\n"
                                              "65534, -3, 255, -1, -2, Last, , , z\n");
}

TEST_F(GuildFile, SeparatorsInsideTextsSurviveARoundTrip) {
  state->guilds[12] = {1, 2, 3, 4, "Owls, Inc", "line\nbreak", "cr\rhere", "last"};
  write_guild_list(*state, work);
  // A comma left in would end the name at Owls on the next read and move Inc into sub1. Its
  // replacement joins the space already there, hence two spaces.
  EXPECT_EQ(root.read("work/guilds.txt"),
            std::string(kHeader) + "12, 1, 2, 3, 4, Owls  Inc, line break, cr here, last\n");

  state->guilds.clear();
  read_guild_list(*state, work);
  expect_guilds(*state, {
                             {0, {1, 1, 1, 1, "1", "1", "1", ""}},
                             {12, {1, 2, 3, 4, "Owls  Inc", "line break", "cr here", "last"}},
                         });
}

}  // namespace
}  // namespace quorv
