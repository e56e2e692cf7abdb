// The second password check dispatched in-process.
#include <gtest/gtest.h>

#include "wire/opcodes.h"
#include "support/request_harness.h"

namespace quorv::testing {
namespace {

// Each table row puts one account online in memory, sends a single TokenCheck request and checks
// three results: the reply frame, the token held online and what reached the store. A row is
// either a comparison that leaves the token alone or a change that must also be saved.
constexpr int kIndex = 1004;  // server slot 1, client 4

// The copy has no bound of its own, so bytes must hold at most 16 characters.
TextField<16> token(std::string_view bytes) {
  TextField<16> field;
  std::copy(bytes.begin(), bytes.end(), field.bytes.begin());
  return field;
}

TEST(TokenCheck, Cases) {
  using namespace std::string_view_literals;
  const struct {
    const char* why;
    std::string_view stored;
    bool master;
    // Rows with an embedded zero need the sv suffix: a plain literal would end at the zero and
    // lose "tail" or "zz".
    std::string_view typed;
    std::int32_t mode;
    bool ok;
    std::string_view stored_after;
    bool saved;
  } cases[] = {
      {"master login passes anything", "secret", true, "wrong", 0, true, "secret", false},
      {"empty stored takes the token", "", false, "first\0tail"sv, 0, true, "first\0tail"sv, true},
      {"first six bytes decide", "abcdefgh", false, "abcdefXY", 0, true, "abcdefgh", false},
      {"sixth byte differs", "abcdefgh", false, "abcdeZgh", 0, false, "abcdefgh", false},
      {"equal up to the zero byte", "abc", false, "abc\0zz"sv, 0, true, "abc", false},
      {"typed longer than stored", "abc", false, "abcd", 0, false, "abc", false},
      {"typed shorter than stored", "abcd", false, "abc", 0, false, "abcd", false},
      {"mode 1 replaces", "oldtoken", false, "new", 1, true, "new", true},
  };
  for (const auto& c : cases) {
    // A new harness for each row keeps a token saved by one case out of the next.
    RequestHarness h;
    h.open({1});
    Account account{};
    account.username.set("TOKENER");
    account.token = token(c.stored);
    h.put_online(kIndex, account, 0, c.master);

    h.send(1, opcode::TokenCheck, kIndex % 1000, Body().text(c.typed, 16).i32(c.mode));

    const auto frames = h.take(1);
    // Stops the whole test on a wrong count, since frames[0] is read below.
    ASSERT_EQ(frames.size(), 1u) << c.why;
    EXPECT_EQ(frame_client_id(frames[0]), kIndex % 1000) << c.why;
    if (c.ok) {
      EXPECT_EQ(frame_opcode(frames[0]), opcode::TokenOk) << c.why;
      EXPECT_EQ(frames[0].size(), 32u) << c.why;
    } else {
      EXPECT_EQ(frame_opcode(frames[0]), opcode::TokenWrong) << c.why;
      EXPECT_EQ(frames[0].size(), 12u) << c.why;
    }
    EXPECT_EQ(h.world().online[kIndex].account.token, token(c.stored_after)) << c.why;
    // The test never stores TOKENER itself, so finding it here means the request saved it.
    const auto saved = h.world().store.load_account("TOKENER");
    EXPECT_EQ(saved.is_found(), c.saved) << c.why;
    if (saved) {
      EXPECT_EQ(saved->token, token(c.stored_after)) << c.why;
    }
  }
}

}  // namespace
}  // namespace quorv::testing
