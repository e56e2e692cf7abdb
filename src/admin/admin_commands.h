// The admin console's commands: one table, each row with its words, how many
// arguments it takes and its handler. The count is checked once, before any
// handler runs. Account changes run the same operations as the import
// folders (world/account_operations.h), reading values the console's way:
// out of range is refused, never cut. Every change, made or refused, gets
// one line in the activity log with the peer's uid.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "admin/admin_protocol.h"
#include "world/world.h"

namespace quorv {

struct AdminContext {
  World& world;
  std::time_t startedAt;
  std::time_t now;
  std::optional<unsigned> peerUid;  // the connecting process's user, when the socket tells
};

using AdminArgs = std::vector<std::string_view>;

struct AdminCommand {
  std::string_view name;       // its words, as typed
  std::size_t minArgs;         // words after the name
  std::size_t maxArgs;
  std::string_view arguments;  // shown when the count is wrong
  bool changes;                // changes an account: audited
  AdminReply (*handle)(AdminContext&, const AdminArgs&);
};

// One request line, answered. Caller holds the state lock, as for an import
// pass, and waits for what the command made durable before it answers
// (run_as_request).
AdminReply run_admin_command(AdminContext& ctx, std::string_view line) REQUIRES(ctx.world.lock);

// The reports and the kick, in admin_reports.cpp.
AdminReply report_status(AdminContext& ctx, const AdminArgs& args) REQUIRES(ctx.world.lock);
AdminReply report_online(AdminContext& ctx, const AdminArgs& args) REQUIRES(ctx.world.lock);
AdminReply show_account(AdminContext& ctx, const AdminArgs& args) REQUIRES(ctx.world.lock);
AdminReply kick_account(AdminContext& ctx, const AdminArgs& args) REQUIRES(ctx.world.lock);

}  // namespace quorv
