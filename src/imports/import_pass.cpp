#include "imports/import_pass.h"

#include "config/guild_file.h"
#include "config/server_config.h"
#include "config/status_page.h"
#include "imports/import_folder.h"
#include "imports/weekly_reset.h"

namespace quorv {
namespace {

// User, password and ban files are taken on every pass, the rest less often.
constexpr std::int32_t kCashEvery = 2;
constexpr std::int32_t kItemEvery = 10;  // with the guild list and Config.txt
constexpr std::int32_t kStatusPageEvery = 30;

}  // namespace

void run_import_pass(ServerState& state, SenderTable& senders) { run_import_pass(state, senders, std::time(nullptr)); }

void run_import_pass(ServerState& state, SenderTable& senders, std::time_t now) {
  const std::int32_t pass = ++state.passCounter;
  const std::filesystem::path& root = state.store.root();
  ImportContext ctx{state, senders, now};
  process_folder(ctx, kUserFolder);
  process_folder(ctx, kPasswordFolder);
  process_folder(ctx, kBanFolder);
  if (pass % kItemEvery == 0) {
    write_guild_list(state, root);
    rewrite_config_txt(state, root);
    process_folder(ctx, kItemFolder);
  }
  if (pass % kCashEvery == 0) process_folder(ctx, kCashFolder);
  if (pass % kStatusPageEvery == 0) write_status_page(state, root);
  check_weekly_reset(state, senders, now);
}

}  // namespace quorv
