#include "server/housekeeping.h"

#include "base/atomic_file.h"
#include "config/guild_file.h"
#include "config/server_config.h"
#include "panel/status_page.h"
#include "imports/import_folder.h"
#include "world/event_claim.h"

namespace quorv {
namespace {

// User, password and ban files are taken on every pass, the rest less often.
constexpr std::int32_t kCashEvery = 2;
constexpr std::int32_t kItemEvery = 10;  // with the guild list and Config.txt
constexpr std::int32_t kStatusPageEvery = 30;

// The periodic write persists what requests change without writing (guild
// values and texts) and puts back a file the operator edited or removed; a
// file that already holds the text is left alone, instead of costing a disk
// flush and a new file under the operator's tools every ten seconds. The
// files are small, so reading one back is far cheaper than rewriting it.
void keep_shared_file(World& world, TextFile file) REQUIRES(world.lock) {
  const Result<std::string> on_disk = read_whole_file(file.path);
  if (on_disk && *on_disk == file.text) return;
  world.store.write_shared_file(std::move(file));
}

}  // namespace

std::vector<HandledImport> run_housekeeping_pass(World& world, std::time_t now) {
  const std::int32_t pass = ++world.housekeepingPasses;
  const std::filesystem::path& root = world.store.root();
  ImportContext ctx{world, now};
  ctx.world.lock.assert_held();
  std::vector<HandledImport> handled;
  const auto take = [&](const ImportFolder& folder) REQUIRES(ctx.world.lock) {
    std::vector<HandledImport> files = process_folder(ctx, folder);
    handled.insert(handled.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
  };
  take(kUserFolder);
  take(kPasswordFolder);
  take(kBanFolder);
  if (pass % kItemEvery == 0) {
    keep_shared_file(world, render_guild_list(root, world.guilds));
    keep_shared_file(world, render_config_txt(root, world.config_values()));
    take(kItemFolder);
  }
  if (pass % kCashEvery == 0) take(kCashFolder);
  if (pass % kStatusPageEvery == 0) write_status_page(world, root);
  check_weekly_reset(world, now);
  return handled;
}

}  // namespace quorv
