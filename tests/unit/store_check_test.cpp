// The offline store check as a library: it counts what it read and tells its
// progress account by account, up to the total it announced.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "store/store.h"
#include "admin/store_check.h"
#include "support/sample_account.h"
#include "support/scratch_dir.h"

namespace quorv {
namespace {

TEST(StoreCheck, ProgressCountsEveryAccountUpToTheTotal) {
  ScratchDir dir;
  AccountStore store(dir.path());
  for (const char* name : {"ANA", "BETO", "CAIO"}) ASSERT_TRUE(store.save_account(sample_account(name, 1)));
  ASSERT_TRUE(store.write_all_to_files());
  std::vector<std::pair<std::size_t, std::size_t>> seen;
  const StoreCheck check = check_store(dir.path(), [&](std::size_t done, std::size_t total) { seen.emplace_back(done, total); });
  EXPECT_EQ(check.accounts, 3u);
  EXPECT_TRUE(check.damage.empty());
  const std::vector<std::pair<std::size_t, std::size_t>> expected{{1, 3}, {2, 3}, {3, 3}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace quorv
