// The admin console's line protocol, spoken over the Unix-domain socket
// quorvd.sock in the server's working directory. A connection carries one
// exchange:
//
//   request  one line of at most kMaxRequestLine bytes, the line feed
//            included: UTF-8 without zero bytes, words separated by white
//            space, the command's words first ("account show ALICE").
//   reply    the body, line by line; a body line that starts with "." gets
//            one more "." in front. Then the terminator line, ".ok <text>"
//            or ".erro <text>", and the server closes the connection. A
//            change that may pass if tried again later (the player is
//            online, the disk failed) is ".erro tente mais tarde: <why>".
//
// A request may begin with the word "sudo_user=NAME" (quorvctl sends it
// under sudo, from SUDO_USER): see AdminCaller.
//
// A request line that breaks these rules is answered with ".erro" alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorv {

inline constexpr std::string_view kAdminSocketName = "quorvd.sock";
inline constexpr std::size_t kMaxRequestLine = 1024;

// Who asked, as the audit lines name him: the connecting process's user,
// when the socket tells, and under sudo (where that user is root for every
// operator) the user sudo names as the one who ran the client. Only the
// client says the latter, and any process of the server's user could claim
// any name, so the log marks it as the client's word, never as proof.
struct AdminCaller {
  std::optional<unsigned> uid;
  std::optional<std::string> sudoUser;
  // "uid=0 sudo_user=alice (dito pelo cliente)", or "uid=1000" ("uid=?"
  // when the socket cannot tell).
  std::string audit_fields() const;
};

inline constexpr std::string_view kSudoUserWord = "sudo_user=";

// A name sudo could give: 1 to 32 ASCII letters, digits, '.', '_' and '-',
// not starting with '-'.
bool is_user_name(std::string_view name);

// The request without its leading "sudo_user=NAME" word, whose name goes to
// the caller; the line as it is when there is none; nothing when the word
// names no user.
std::optional<std::string_view> take_sudo_user(std::string_view line, AdminCaller& caller);

struct AdminReply {
  bool ok = false;
  std::string message;  // the terminator's text
  std::string body;     // lines separated by line feeds
};

AdminReply admin_ok(std::string message, std::string body = {});
AdminReply admin_error(std::string message);
AdminReply admin_retry_later(std::string_view why);

inline constexpr std::string_view kRetryLaterPrefix = "tente mais tarde: ";
inline bool is_retry_later(const AdminReply& reply) {
  return !reply.ok && reply.message.starts_with(kRetryLaterPrefix);
}

// A change refused at once because the journal cannot reach the disk:
// nothing was changed, and it may pass once the disk takes writes again.
inline constexpr std::string_view kWritesHeldPrefix = "gravações retidas (";
AdminReply admin_writes_held(std::string_view why);
inline bool is_writes_held(const AdminReply& reply) {
  return !reply.ok && reply.message.starts_with(kWritesHeldPrefix);
}

// The reply as it travels.
std::string encode_admin_reply(const AdminReply& reply);
// One body line as it travels, line feed included: a long command sends its
// progress this way, line by line, before the rest of its reply.
std::string encode_admin_body_line(std::string_view line);

// One line of a reply as it arrives, without its line feed: a body line
// (unstuffed), or the terminator (its body left empty); nothing for a line
// starting with "." that is neither.
std::optional<std::variant<std::string, AdminReply>> decode_admin_line(std::string_view line);

// The reply from everything the server sent; nothing when the terminator
// line is missing (a connection cut short).
std::optional<AdminReply> decode_admin_reply(std::string_view bytes);

}  // namespace quorv
