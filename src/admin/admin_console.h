// The admin console: the Unix-domain socket quorvd.sock in the working
// directory (mode 0600, so only the server's own user reaches it), served by
// a thread per connection, one request per connection (admin/admin_protocol.h);
// a backup (admin/backup.h) streams its progress and runs outside the state
// lock.
#pragma once

#include "world/world.h"

namespace quorv {

// Opens the socket and starts its thread. A socket that cannot be opened
// leaves the server running without a console, after an AVISO line. Main
// thread, before any other thread creates files (base/unix_socket.h).
void start_admin_console(World& world);

}  // namespace quorv
