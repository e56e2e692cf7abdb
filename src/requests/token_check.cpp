/*
 * Answers a game server's token check for an account in the online table. The first test that
 * applies decides: a nonzero masterLogin gets an OK, an empty stored token or mode 1 stores the
 * typed one, and anything else is compared.
 */
#include "requests/token_check.h"

#include <cstring>

#include "requests/reply.h"
#include "wire/replies.h"
#include "wire/requests.h"

namespace quorv {
namespace {

// Only the first 6 bytes count, up to and including the first zero byte.
constexpr std::size_t kComparedBytes = 6;

// "1234567" matches "123456", since the seventh byte is never reached; "123" and "1234" differ at
// the fourth.
bool tokens_match(const TextField<16>& stored, const TextField<16>& typed) {
  return std::strncmp(reinterpret_cast<const char*>(stored.bytes.data()),
                      reinterpret_cast<const char*>(typed.bytes.data()), kComparedBytes) == 0;
}

}  // namespace

void handle_token_check(Request& request) {
  const auto fields = decode_token_check(request.frame);
  if (!fields || !request.index_in_table()) return;
  const OnlineEntry& entry = request.entry();
  if (entry.masterLogin != 0) {
    reply(request, build_token_ok(request.clientId));
    return;
  }
  const Account& account = entry.account;
  if (account.token.empty() || fields->mode == 1) {
    request.edit_entry([&](EntryFields writable) { writable.account.token = fields->token; });
    reply(request, build_token_ok(request.clientId));
    // The account is held by reference, so the save sees the token just written.
    save_account_regardless(request.world.store, account);
    return;
  }
  reply(request, tokens_match(account.token, fields->token) ? build_token_ok(request.clientId)
                                                            : build_header_only(Opcode::TokenWrong, request.clientId));
}

}  // namespace quorv
