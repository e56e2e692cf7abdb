/*
 * Turns console replies into lines of text and back. A reply is body lines followed by one
 * terminator line that starts with a dot and carries the outcome and message; body lines that
 * start with a dot gain a second one. The decoder undoes this line by line, so a client can show
 * body text before the terminator arrives.
 */
#include "admin/admin_protocol.h"

#include <fmt/format.h>

#include "base/text.h"

namespace quorv {
namespace {

constexpr std::string_view kOk = ".ok";
constexpr std::string_view kError = ".erro";

std::string terminator(const AdminReply& reply) {
  std::string line(reply.ok ? kOk : kError);
  if (!reply.message.empty()) line.append(" ").append(reply.message);
  return line;
}

// The terminator's word alone, or followed by a space and the text.
std::optional<std::string> terminator_text(std::string_view line, std::string_view word) {
  if (!line.starts_with(word)) return std::nullopt;
  line.remove_prefix(word.size());
  if (line.empty()) return std::string();
  // Rejects a longer word that merely begins the same: ".okay" is no terminator, ".ok feito" gives
  // "feito".
  if (line.front() != ' ') return std::nullopt;
  return std::string(line.substr(1));
}

}  // namespace

std::string AdminCaller::audit_fields() const {
  std::string fields = uid ? fmt::format("uid={}", *uid) : std::string("uid=?");
  if (sudoUser) fields += fmt::format(" sudo_user={} (dito pelo cliente)", *sudoUser);
  return fields;
}

// The narrow character set keeps spaces and line breaks out of the audit line the name ends up in.
bool is_user_name(std::string_view name) {
  constexpr std::size_t kMaxUserName = 32;
  if (name.empty() || name.size() > kMaxUserName || name.front() == '-') return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

// Without the leading word the line comes back unchanged; with a bad name the result is empty and
// the caller is left untouched. The returned view points into the given line, which must outlive
// it.
std::optional<std::string_view> take_sudo_user(std::string_view line, AdminCaller& caller) {
  const std::string_view rest = trim(line);
  if (!rest.starts_with(kSudoUserWord)) return line;
  const std::string_view word = split_whitespace(rest).front();
  const std::string_view name = word.substr(kSudoUserWord.size());
  if (!is_user_name(name)) return std::nullopt;
  caller.sudoUser = std::string(name);
  return rest.substr(word.size());
}

AdminReply admin_ok(std::string message, std::string body) { return {true, std::move(message), std::move(body)}; }

AdminReply admin_error(std::string message) { return {false, std::move(message), {}}; }

AdminReply admin_retry_later(std::string_view why) {
  return admin_error(std::string(kRetryLaterPrefix) + std::string(why));
}

AdminReply admin_writes_held(std::string_view why) {
  return admin_error(fmt::format("{}{}) — nada foi alterado", kWritesHeldPrefix, why));
}

std::string encode_admin_body_line(std::string_view line) {
  std::string out;
  // A body line can then never be taken for the terminator.
  if (line.starts_with('.')) out.push_back('.');
  out.append(line).push_back('\n');
  return out;
}

std::string encode_admin_reply(const AdminReply& reply) {
  std::string out;
  if (!reply.body.empty()) {
    for (const std::string_view line : split_lines(reply.body)) out += encode_admin_body_line(line);
  }
  // The terminator itself must stay one line, whatever the message holds.
  std::string last = terminator(reply);
  for (char& c : last) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out.append(last).append("\n");
}

std::optional<std::variant<std::string, AdminReply>> decode_admin_line(std::string_view line) {
  // Must come before the single-dot test, which would treat an escaped body line as a terminator:
  // "..ok" is the body text ".ok".
  if (line.starts_with("..")) return std::string(line.substr(1));
  if (!line.starts_with('.')) return std::string(line);
  if (auto text = terminator_text(line, kOk)) return AdminReply{true, std::move(*text), {}};
  if (auto text = terminator_text(line, kError)) return AdminReply{false, std::move(*text), {}};
  return std::nullopt;
}

// Stops at the first terminator and ignores what follows. Input that ends without one yields
// nothing, so a reply cut short never passes for a complete one.
std::optional<AdminReply> decode_admin_reply(std::string_view bytes) {
  std::string body;
  for (const std::string_view line : split_lines(bytes)) {
    auto decoded = decode_admin_line(line);
    if (!decoded) return std::nullopt;
    if (auto* end = std::get_if<AdminReply>(&*decoded)) {
      end->body = std::move(body);
      return std::move(*end);
    }
    body.append(std::get<std::string>(*decoded)).push_back('\n');
  }
  return std::nullopt;
}

}  // namespace quorv
