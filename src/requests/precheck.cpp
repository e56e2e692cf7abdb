#include "requests/precheck.h"

#include "config/master_password.h"
#include "wire/opcodes.h"
#include "wire/requests.h"

namespace quorv {
namespace {

// Only a frame the dispatcher will hand to AccountLogin is worth the hash.
bool is_account_login(std::span<const std::uint8_t> frame) {
  if (frame.size() < kHeaderSize || frame_opcode(frame) != opcode::AccountLogin) return false;
  const RequestKind* kind = find_request(opcode::AccountLogin);
  return kind != nullptr && frame.size() >= kind->minLength;
}

}  // namespace

Precheck precheck_frame(const World& world, std::span<const std::uint8_t> frame) {
  Precheck result;
  if (!world.settings.masterPassword.enabled() || !is_account_login(frame)) return result;
  const auto login = decode_account_login(frame);
  // The typed bytes as they came, like the account password check: a master
  // password longer than the 12-byte field can never match.
  if (login) result.masterPasswordMatches = world.settings.masterPassword.matches(login->password.raw());
  return result;
}

}  // namespace quorv
