#include "server/housekeeping.h"

#include "config/guild_file.h"
#include "config/server_config.h"
#include "world/status_page.h"
#include "imports/import_folder.h"
#include "world/event_claim.h"

namespace quorv {
namespace {

// User, password and ban files are taken on every pass, the rest less often.
constexpr std::int32_t kCashEvery = 2;
constexpr std::int32_t kItemEvery = 10;  // with the guild list and Config.txt
constexpr std::int32_t kStatusPageEvery = 30;

}  // namespace

void run_housekeeping_pass(ServerState& state, Outbox& outbox) { run_housekeeping_pass(state, outbox, std::time(nullptr)); }

void run_housekeeping_pass(ServerState& state, Outbox& outbox, std::time_t now) {
  const std::int32_t pass = ++state.housekeepingPasses;
  const std::filesystem::path& root = state.store.root();
  ImportContext ctx{state, outbox, now};
  process_folder(ctx, kUserFolder);
  process_folder(ctx, kPasswordFolder);
  process_folder(ctx, kBanFolder);
  if (pass % kItemEvery == 0) {
    (void)write_guild_list(root, state.guilds);
    (void)write_config_txt(root, state.config_values());
    process_folder(ctx, kItemFolder);
  }
  if (pass % kCashEvery == 0) process_folder(ctx, kCashFolder);
  if (pass % kStatusPageEvery == 0) write_status_page(state, root);
  check_weekly_reset(state, outbox, now);
}

}  // namespace quorv
