#include "requests/shop_requests.h"

#include "base/activity_log.h"
#include "config/shop_file.h"
#include "requests/reply.h"
#include "wire/replies.h"
#include "wire/requests.h"
#include "world/sending.h"

namespace quorv {
namespace {

inline constexpr std::int32_t kUnlimited = -1;

// The place a request names, or nothing for a shop or place number outside
// the table (negative ones included).
ShopEntry* shop_place(World& world, std::int32_t shop, std::int32_t place) REQUIRES(world.lock) {
  if (shop < 0 || shop >= kShops || place < 0 || place >= kShopPlaces) return nullptr;
  return &world.shops[static_cast<std::size_t>(shop)][static_cast<std::size_t>(place)];
}

// Donate.txt follows every change of stock.
void rewrite_shop(World& world) REQUIRES(world.lock) {
  world.store.write_shared_file(render_shop(world.settings.root, world.shops));
}

}  // namespace

void handle_shop_purchase(Request& request) {
  const auto fields = decode_shop_purchase(request.frame);
  if (!fields) return;
  ShopEntry* entry = shop_place(request.world, fields->shop, fields->entry);
  // Only -1 is left alone: a place at 0 drops to -1 like any other and reads
  // as unlimited from then on. The step wraps rather than overflows, since
  // a stock change may have set any value.
  if (entry != nullptr && entry->avaible != kUnlimited) {
    entry->avaible = static_cast<std::int32_t>(static_cast<std::uint32_t>(entry->avaible) - 1u);
  }
  broadcast(request.world, build_shop_purchased(request.clientId, fields->shop, fields->entry));
  rewrite_shop(request.world);
}

void handle_shop_set_stock(Request& request) {
  const auto fields = decode_shop_set_stock(request.frame);
  if (!fields) return;
  if (ShopEntry* entry = shop_place(request.world, fields->shop, fields->entry)) entry->avaible = fields->avaible;
  relay(request);
  rewrite_shop(request.world);
}

void handle_shop_reload(Request& request) {
  // An unreadable file keeps the table as it was; the game servers reload
  // their view all the same.
  // A reload asked for by a game server is not start-up: its skipped lines
  // go to the log only, never to the console.
  Warnings warnings;
  if (auto shops = read_shop(request.world.settings.root, &warnings, request.world.store.text_reader())) {
    request.world.shops = *shops;
  }
  for (const std::string& warning : warnings) log_warning(WarningKind::kConfiguration, warning);
  relay(request);
}

}  // namespace quorv
