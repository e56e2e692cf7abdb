#include "server/duty_table.h"

#include "base/activity_log.h"
#include "base/atomic_file.h"
#include "config/guild_file.h"
#include "config/server_config.h"
#include "panel/status_page.h"
#include "world/event_claim.h"

namespace quorv {
namespace {

using namespace std::chrono_literals;

// The periodic write persists what requests change without writing (guild
// values and texts) and puts back a file the operator edited or removed; a
// file that already holds the text is left alone, instead of costing a disk
// flush and a new file under the operator's tools every ten seconds. The
// files are small, so reading one back is far cheaper than rewriting it.
void keep_shared_file(World& world, TextFile file) REQUIRES(world.lock) {
  const Result<std::string> on_disk = world.store.read_shared_file(file.path);
  if (on_disk && *on_disk == file.text) return;
  world.store.write_shared_file(std::move(file));
}

void keep_guild_list(World& world, std::time_t) REQUIRES(world.lock) {
  keep_shared_file(world, render_guild_list(world.store.root(), world.guilds));
}

void keep_config_txt(World& world, std::time_t) REQUIRES(world.lock) {
  keep_shared_file(world, render_config_txt(world.store.root(), world.config_values()));
}

void refresh_status_page(World& world, std::time_t) REQUIRES(world.lock) {
  write_status_page(world, world.store.root());
}

void log_due_reports() { log_periodic_reports(); }

// User, password and ban files are taken every second, the rest less often.
// The store's checkpoints are not a duty here: the journal writer's own
// thread runs them when they come due (store/save_writer.h).
constexpr Duty kDuties[] = {
    {.name = kUserFolder.name, .period = 1s, .folder = &kUserFolder},
    {.name = kPasswordFolder.name, .period = 1s, .folder = &kPasswordFolder},
    {.name = kBanFolder.name, .period = 1s, .folder = &kBanFolder},
    {.name = "guilds.txt", .period = 10s, .underLock = keep_guild_list},
    {.name = "Config.txt", .period = 10s, .underLock = keep_config_txt},
    {.name = kItemFolder.name, .period = 10s, .folder = &kItemFolder},
    {.name = kCashFolder.name, .period = 2s, .folder = &kCashFolder},
    {.name = "página de estado", .period = 30s, .underLock = refresh_status_page},
    {.name = "reinício semanal do evento", .period = 1s, .underLock = check_weekly_reset},
    {.name = "relatórios do log", .period = 1s, .withoutLock = log_due_reports},
};

}  // namespace

std::span<const Duty> duty_table() { return kDuties; }

}  // namespace quorv
