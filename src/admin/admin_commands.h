// The admin console's commands: one table, each row with its words, how many
// arguments it takes and its handler. The count is checked once, before any
// handler runs. Account changes run the same operations as the import
// folders (world/account_operations.h), reading values the console's way:
// out of range is refused, never cut. Every change, made or refused, gets
// one line in the activity log with the caller (AdminCaller), and so does
// every kick and every look at an account's secrets.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "admin/admin_protocol.h"
#include "base/activity_log.h"
#include "world/world.h"

namespace quorv {

struct AdminContext {
  World& world;
  std::time_t startedAt;
  std::time_t now;
  AdminCaller caller;
};

using AdminArgs = std::vector<std::string_view>;

enum class CommandKind {
  kReport,        // reads the world from memory: answers at once, even while writes are held
  kSecretReport,  // a report that shows secrets (passwords): audited as well
  kAction,        // acts on the running world (a kick): answers once what it led to is durable, audited
  kChange,        // changes an account: refused while writes are held, audited once durable
};

struct AdminCommand {
  std::string_view name;       // its words, as typed
  std::size_t minArgs;         // words after the name
  std::size_t maxArgs;
  std::string_view arguments;  // shown when the count is wrong
  CommandKind kind;
  AdminReply (*handle)(AdminContext&, const AdminArgs&);
};

// A command's reply, and what the caller does once the state lock is
// released: wait until what the command made is durable, then write its
// audit line. A change is "feito" in the log only once it is on disk.
struct AdminAnswer {
  AdminReply reply;
  bool waitsForDisk = true;
  std::string audit;  // empty when the command is not audited
  LogLevel auditLevel = LogLevel::kInfo;
};

// One request line, answered. Caller holds the state lock, as for an import
// pass.
AdminAnswer run_admin_command(AdminContext& ctx, std::string_view line) REQUIRES(ctx.world.lock);

// The reports and the kick, in admin_reports.cpp.
AdminReply report_status(AdminContext& ctx, const AdminArgs& args) REQUIRES(ctx.world.lock);
AdminReply report_online(AdminContext& ctx, const AdminArgs& args) REQUIRES(ctx.world.lock);
// The account as XML; its passwords, token and relog key hidden
// (hide_secrets), or shown by show_account_secrets.
AdminReply show_account(AdminContext& ctx, const AdminArgs& args) REQUIRES(ctx.world.lock);
AdminReply show_account_secrets(AdminContext& ctx, const AdminArgs& args) REQUIRES(ctx.world.lock);
AdminReply kick_account(AdminContext& ctx, const AdminArgs& args) REQUIRES(ctx.world.lock);

}  // namespace quorv
