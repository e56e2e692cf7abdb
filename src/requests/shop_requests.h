// The donation shop shared by every game server. Every purchase and stock
// change rewrites Donate.txt, so the stock survives a restart.
#pragma once

#include "requests/dispatcher.h"

namespace quorv {

void handle_shop_purchase(Request& request) REQUIRES(request.world.lock);
void handle_shop_set_stock(Request& request) REQUIRES(request.world.lock);
void handle_shop_reload(Request& request) REQUIRES(request.world.lock);

}  // namespace quorv
