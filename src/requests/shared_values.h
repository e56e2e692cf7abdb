// The small values every game server shares through this server: the
// per-server entries, Sapphire, the two value tables, the weekly claim, the
// slot's status word and world-wide notices.
#pragma once

#include "requests/dispatcher.h"

namespace quorv {

void handle_server_info_report(Request& request) REQUIRES(request.world.lock);
void handle_sapphire_change(Request& request) REQUIRES(request.world.lock);
void handle_server_status_report(Request& request) REQUIRES(request.world.lock);
void handle_value_table1_set(Request& request) REQUIRES(request.world.lock);
void handle_value_table2_set(Request& request) REQUIRES(request.world.lock);
void handle_event_claim(Request& request) REQUIRES(request.world.lock);
void handle_notice_broadcast(Request& request) REQUIRES(request.world.lock);

}  // namespace quorv
