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
