#include "panel/status_page.h"

#include <fmt/format.h>

#include <algorithm>


namespace quorv {
namespace {

// Shown figures are inflated by a third with a little jitter; the arithmetic
// wraps like the 32-bit counters it reads instead of overflowing.
std::int32_t shown_users(std::uint32_t user_count, Rng& rng) {
  const auto scaled = static_cast<std::int32_t>(user_count * 4u) / 3;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(scaled) + rng.number() % 3);
}

std::filesystem::path status_page_path(std::int32_t server_index, const std::filesystem::path& dir) {
  return dir / "www/yarb/servers" / fmt::format("serv{:02}.htm", std::max(server_index, 0));
}

}  // namespace

void write_status_page(World& world, const std::filesystem::path& dir) {
  std::string text;
  for (int slot = 0; slot < kServerSlots; ++slot) {
    const bool free = world.serverSlots[static_cast<std::size_t>(slot)].inUse == 0;
    const std::int32_t shown = free ? -1 : shown_users(world.online.user_count(slot), world.rng);
    fmt::format_to(std::back_inserter(text), "{} ", shown);
  }
  world.store.write_shared_file({status_page_path(world.settings.serverIndex, dir), std::move(text)});
}

}  // namespace quorv
