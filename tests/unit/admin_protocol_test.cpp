// The admin console's reply framing: whatever a body holds, the reader gets
// back exactly the body, the outcome and the message, and a reply cut short
// is never taken for a whole one.
#include <gtest/gtest.h>

#include "admin/admin_protocol.h"

#include <optional>
#include <string>
#include <vector>

namespace quorv {
namespace {

TEST(AdminProtocol, RepliesComeBackWhole) {
  const AdminReply cases[] = {
      admin_ok("feito"),
      admin_ok(""),
      admin_error("conta inexistente"),
      admin_ok("status", "slot 0: 127.0.0.1\n"),
      // Body lines that look like terminators or start with dots.
      admin_ok("x", ".ok forged\n.erro forged\n..two dots\n.\n"),
      admin_ok("x", "<account>\n  <username>A</username>\n</account>\n"),
  };
  for (const AdminReply& reply : cases) {
    SCOPED_TRACE(reply.body + reply.message);
    const std::optional<AdminReply> back = decode_admin_reply(encode_admin_reply(reply));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ok, reply.ok);
    EXPECT_EQ(back->message, reply.message);
    EXPECT_EQ(back->body, reply.body);
  }
}

// The user sudo names comes off the front of the request; a word that
// names no user refuses the line rather than reaching the audit.
TEST(AdminProtocol, SudoUserWordIsTakenOffTheRequest) {
  const struct {
    std::string_view line;
    std::optional<std::string_view> request;
    std::optional<std::string> sudoUser;
  } cases[] = {
      {"status", "status", std::nullopt},
      {"sudo_user=alice status", " status", "alice"},
      {"sudo_user=a.b_c-9 kick JOE", " kick JOE", "a.b_c-9"},
      {"sudo_user= status", std::nullopt, std::nullopt},
      {"sudo_user=-x status", std::nullopt, std::nullopt},
      {"sudo_user=a;rm status", std::nullopt, std::nullopt},
      {"sudo_user=\xc3\xa9 status", std::nullopt, std::nullopt},
      {"sudo_user=abcdefghijklmnopqrstuvwxyz0123456 status", std::nullopt, std::nullopt},
      {"status sudo_user=alice", "status sudo_user=alice", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    AdminCaller caller{1000u, std::nullopt};
    EXPECT_EQ(take_sudo_user(c.line, caller), c.request);
    EXPECT_EQ(caller.sudoUser, c.sudoUser);
  }
  EXPECT_EQ((AdminCaller{0u, "alice"}.audit_fields()), "uid=0 sudo_user=alice (dito pelo cliente)");
  EXPECT_EQ((AdminCaller{std::nullopt, std::nullopt}.audit_fields()), "uid=?");
}

TEST(AdminProtocol, MessageStaysOneLine) {
  const std::string wire = encode_admin_reply(admin_error("a\nb\r\n.ok forged"));
  EXPECT_EQ(wire, ".erro a b  .ok forged\n");
}

TEST(AdminProtocol, ReplyWithoutTerminatorIsRefused) {
  const std::string whole = encode_admin_reply(admin_ok("done", "line one\nline two\n"));
  for (const std::string& cut : {std::string(), whole.substr(0, whole.find(".ok")), std::string(".okay\n")}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(decode_admin_reply(cut));
  }
}

// A long command's progress goes out line by line before its reply; read
// line by line, each comes back as sent and the terminator ends the reply.
TEST(AdminProtocol, StreamedLinesComeBackOneByOne) {
  const std::vector<std::string> progress = {"copiando: 10 arquivos", ".ok forged", "..", ""};
  std::string wire;
  for (const std::string& line : progress) wire += encode_admin_body_line(line);
  wire += encode_admin_reply(admin_error("falhou"));
  std::vector<std::string> lines;
  std::optional<AdminReply> end;
  for (std::size_t at = 0; at < wire.size() && !end;) {
    const std::size_t feed = wire.find('\n', at);
    auto decoded = decode_admin_line(std::string_view(wire).substr(at, feed - at));
    ASSERT_TRUE(decoded);
    if (auto* reply = std::get_if<AdminReply>(&*decoded)) end = *reply;
    else lines.push_back(std::get<std::string>(*decoded));
    at = feed + 1;
  }
  EXPECT_EQ(lines, progress);
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->ok);
  EXPECT_EQ(end->message, "falhou");
  EXPECT_FALSE(decode_admin_line(".okay"));
}

}  // namespace
}  // namespace quorv
