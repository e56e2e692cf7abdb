/*
 * Checks how the shop table is read from and written to its text file, Donate.txt. Rows go into a
 * scratch folder, are read into a Tables, and the whole table is compared, so a stray change in an
 * unlisted place fails too. The write test renders a table, compares the exact text, then reads it
 * back over a table full of other values.
 */
#include "config/shop_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "base/atomic_file.h"
#include "support/scratch_dir.h"

namespace quorv {
namespace {

constexpr std::string_view kCommentBlock =
    "# Loja\n# 0 = Brevan\n# 1 = Coltis\n# 2 = Dunmere\n# 3 = Felwick\n# 5 = Harrowby\n\n"
    "#loja, index, avaible, price, loop, item info\n";

// Ties references to the members so two entries compare field by field; the entry must outlive the
// tuple.
auto fields(const ShopEntry& e) { return std::tie(e.price, e.loop, e.avaible, e.item); }

struct Place {
  int loja, index;
  ShopEntry entry;
};

// The shop as the server keeps it: a failed read leaves it as it was.
struct Tables {
  ShopTable shops{};
};

bool read_shop(Tables& tables, const std::filesystem::path& dir) {
  // The qualified name is needed: the two-argument read_shop here hides the one from the header.
  auto shops = quorv::read_shop(dir);
  if (!shops) return false;
  tables.shops = *shops;
  return true;
}

void write_shop(const Tables& tables, const std::filesystem::path& dir) {
  const TextFile file = render_shop(dir, tables.shops);
  EXPECT_TRUE(write_file_atomic(file.path, file.text));
}

void expect_table(const Tables& state, const ShopTable& expected) {
  for (int loja = 0; loja < kShops; ++loja) {
    for (int index = 0; index < kShopPlaces; ++index) {
      EXPECT_EQ(fields(state.shops[loja][index]), fields(expected[loja][index])) << loja << '/' << index;
    }
  }
}

// Every place of the table equals the listed one, or is all zero.
void expect_shops(const Tables& state, const std::vector<Place>& places) {
  ShopTable expected{};
  for (const Place& p : places) expected[p.loja][p.index] = p.entry;
  expect_table(state, expected);
}

class ShopFile : public testing::Test {
 protected:
  std::unique_ptr<Tables> tables = std::make_unique<Tables>();
  // Borrowed from tables, so it must stay declared after it: members are initialised in
  // declaration order.
  Tables* state = tables.get();
  ScratchDir dir;
};

// A row holds loja, index, avaible, price, loop, then the item's seven numbers, while ShopEntry
// starts with price and loop. Bad or blank numbers come out as 0, except avaible, which becomes
// -1. Loja 10 or -1, index 27 and a row of only five fields are dropped. For 0/0 the later row
// wins.
TEST_F(ShopFile, ReadAppliesTheFieldRules) {
  dir.write("Donate.txt",
            "# Loja\n"
            "3, 26, x, 100, 0, 412\n"
            "0, 1, 5, 4294967295, -2, 65535, 1, 2, 3, 4, 5, 255\r\n"
            "+1, +2, 7, -1, x, 65536, 256, -1, y\n"
            "  2 , 0 ,, , ,7,,8\n"
            "10, 0, 1, 1, 1, 1\n"
            "0, 27, 1, 1, 1, 1\n"
            "-1, 0, 1, 1, 1, 1\n"
            "4, 4, 1, 1, 1\n"
            "0, 0, 1, 1, 1, 1\n"
            "0, 0, 9, 9, 9, 9, 9\n");
  EXPECT_TRUE(read_shop(*state, dir.path()));
  expect_shops(*state, {
                           {3, 26, {100, 0, -1, {412, 0, 0, 0, 0, 0, 0}}},
                           {0, 1, {4294967295u, -2, 5, {65535, 1, 2, 3, 4, 5, 255}}},
                           {1, 2, {0, 0, 7, {0, 0, 0, 0, 0, 0, 0}}},
                           {2, 0, {0, 0, -1, {7, 0, 8, 0, 0, 0, 0}}},
                           {0, 0, {9, 9, 9, {9, 9, 0, 0, 0, 0, 0}}},
                       });
}

TEST_F(ShopFile, ReloadEmptiesOtherShopsButAnUnreadableFileChangesNothing) {
  // Filling every place makes both a wrongly changed place and one wrongly left over show up.
  for (auto& shop : state->shops) shop.fill({10, 1, 3, {500, 1, 1, 0, 0, 0, 0}});
  const auto before = state->shops;

  // The folder has no Donate.txt yet, so this is the missing-file case.
  EXPECT_FALSE(read_shop(*state, dir.path()));
  expect_table(*state, before);

  dir.write("Donate.txt", "0, 5, 2, 3, 4, 600\n\xFF");  // not UTF-8: unreadable
  EXPECT_FALSE(read_shop(*state, dir.path()));
  expect_table(*state, before);

  dir.write("Donate.txt", "0, 5, 2, 3, 4, 600\n");
  EXPECT_TRUE(read_shop(*state, dir.path()));
  expect_shops(*state, {{0, 5, {3, 4, 2, {600, 0, 0, 0, 0, 0, 0}}}});
}

TEST_F(ShopFile, WriteListsNonEmptyPlacesInOrderAndReadsBack) {
  state->shops[5][3] = {1, 0, -1, {412, 0, 0, 0, 0, 0, 0}};
  state->shops[0][26] = {4294967295u, -7, 0, {65535, 1, 2, 3, 4, 5, 255}};
  state->shops[0][1] = {20, 1, 3, {7, 0, 0, 0, 0, 0, 9}};
  // The item id of 0 alone makes the place empty, whatever price and the other values say.
  state->shops[4][0] = {99, 9, 9, {0, 1, 1, 1, 1, 1, 1}};  // empty place: not written
  write_shop(*state, dir.path());
  EXPECT_EQ(dir.read("Donate.txt"), std::string(kCommentBlock) +
                                        "0, 1, 3, 20, 1, 7, 0, 0, 0, 0, 0, 9\n"
                                        "0, 26, 0, 4294967295, -7, 65535, 1, 2, 3, 4, 5, 255\n"
                                        "5, 3, -1, 1, 0, 412, 0, 0, 0, 0, 0, 0\n");

  const ShopTable written = state->shops;
  // Overwrites all places, including 4/0, so the read must also zero those the file does not list.
  for (auto& shop : state->shops) shop.fill({1, 1, 1, {1, 1, 1, 1, 1, 1, 1}});
  EXPECT_TRUE(read_shop(*state, dir.path()));
  expect_shops(*state, {
                           {5, 3, written[5][3]},
                           {0, 26, written[0][26]},
                           {0, 1, written[0][1]},
                       });
}

}  // namespace
}  // namespace quorv
