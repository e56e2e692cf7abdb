/*
 * Splits the table index into server slot and client id, logs the kick and sends the request; the
 * online entry itself is not changed here.
 */
#include "world/kick.h"

#include "base/activity_log.h"
#include "wire/replies.h"
#include "world/sending.h"

namespace quorv {

void kick(World& world, int index) {
  const auto client = static_cast<std::uint16_t>(client_of_index(index));
  const Account& account = world.online[index].account;
  log_info("derrubada conta={} slot={} cliente={}", account.username.text(), slot_of_index(index), client);
  send_finished(world, slot_of_index(index), build_account_kick(client, account.username));
}

}  // namespace quorv
