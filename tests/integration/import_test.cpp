// The import folders of the real binary: files dropped into its working
// directory while it runs change the accounts on disk, or reach the game
// server of a player who is online, within the passes that take them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "wire/opcodes.h"
#include "support/account_requests.h"
#include "support/import_drop.h"
#include "support/sample_account.h"

namespace quorv::testing {
namespace {

using Opcodes = std::vector<std::uint16_t>;

// Item files are taken every tenth pass, a pass a second.
constexpr auto kItemWait = 25s;

// Calling this again with the same name and tag rebuilds the account as it was first stored, so a
// test can apply the expected edits to a fresh copy and compare.
Account account_named(std::string_view name, int tag) {
  Account account = sample_account(name, tag);
  account.password.set("pw");
  return account;
}

// The frames a client receives until `wanted` of them have matched, each
// matched frame at most once, in the order of `wanted`; those not seen stay
// empty.
std::vector<std::optional<ReceivedFrame>> receive_all(
    GameClient& client, const std::vector<std::function<bool(const ReceivedFrame&)>>& wanted,
    std::chrono::seconds timeout) {
  std::vector<std::optional<ReceivedFrame>> found(wanted.size());
  // One deadline covers the whole call. Each receive gets just the time still left, so a stream of
  // unrelated frames cannot stretch the wait beyond the timeout.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t missing = wanted.size();
  while (missing > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    const auto frame = client.receive(left);
    // A receive that yields nothing ends the search early. The caller gets the partly filled
    // result and must check an entry before dereferencing it.
    if (!frame) break;
    // A frame fills the first open entry it matches, and the break keeps it from filling a second,
    // so two identical predicates need two frames. Arrival order does not matter, and a frame that
    // matches no open entry is dropped.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (!found[i] && wanted[i](*frame)) {
        found[i] = *frame;
        --missing;
        break;
      }
    }
  }
  return found;
}

std::function<bool(const ReceivedFrame&)> frame_of(std::uint16_t opcode) {
  return [opcode](const ReceivedFrame& f) { return f.opcode() == opcode; };
}

std::function<bool(const ReceivedFrame&)> notice(std::string text) {
  // The text is captured by value because the predicate outlives this call's argument. The body
  // must equal it exactly; a longer notice containing it does not match.
  return [text](const ReceivedFrame& f) { return f.opcode() == opcode::TextNotice && f.body_text() == text; };
}

TEST(ImportTest, DroppedFilesChangeTheStoredAccounts) {
  ServerProcess server;
  put_account(server, account_named("BOB", 1));
  put_account(server, account_named("CAT", 2));
  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();

  // The password has 13 characters and is expected to be stored as its first 12, "Secret_Pass1";
  // the trailing 7 becomes the access value.
  drop(server, "ImportUser/joe.txt", "joe Secret_Pass14 7\n");
  drop(server, "ImportUser/ann.TXT", "ann pw");
  drop(server, "ImportPass/cat.txt", "cat newpass TOKEN99");
  drop(server, "ImportBan/bob.txt", "bob 3 1/2/2030");
  drop(server, "ImportItem/bob.txt", "bob 412 1 2 3 4 5 6");
  drop(server, "ImportCash/cat.txt", "cat 250");
  // The negative amount must be refused as a whole: CAT's cash is later expected to be up by 250,
  // not by 245.
  drop(server, "ImportCash/bad.txt", "cat -5");
  drop(server, "ImportUser/bob.txt", "bob other");

  // ann.TXT is absent here because its upper-case extension means it is expected to stay; waiting
  // for it would run into the timeout.
  const char* const taken[] = {"ImportUser/joe.txt", "ImportPass/cat.txt", "ImportBan/bob.txt", "ImportItem/bob.txt",
                               "ImportCash/cat.txt", "ImportCash/bad.txt", "ImportUser/bob.txt"};
  // A file moved to an err folder also counts as gone from its place, so this wait covers accepted
  // and refused files alike. It must come before the account checks, which would otherwise race
  // with the import.
  ASSERT_TRUE(eventually(
      [&] {
        for (const char* file : taken) {
          if (exists(server, file)) return false;
        }
        return true;
      },
      kItemWait));
  EXPECT_TRUE(exists(server, "ImportCash/err/bad.txt"));
  EXPECT_TRUE(exists(server, "ImportUser/err/bob.txt")) << "an existing account is not replaced";
  EXPECT_TRUE(exists(server, "ImportUser/ann.TXT"));
  EXPECT_FALSE(stored_account(server, "ANN"));

  const auto joe = stored_account(server, "JOE");
  ASSERT_TRUE(joe);
  EXPECT_EQ(joe->password.raw(), "Secret_Pass1");
  EXPECT_EQ(joe->access, 7u);

  // Comparing the whole account also shows that nothing else changed. The seven-character TOKEN99
  // is expected back as the six characters TOKEN9.
  Account cat = account_named("CAT", 2);
  cat.password.set("newpass");
  cat.token.set("TOKEN9");
  cat.cash += 250;
  EXPECT_EQ(stored_account(server, "CAT"), cat);

  const auto bob = stored_account(server, "BOB");
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->banType, 3u);
  // The date in the file reads day first: 1/2/2030 is day 1, month 2.
  EXPECT_EQ((std::array{bob->banDate.day, bob->banDate.month, bob->banDate.year}), (std::array{1, 2, 2030}));
  EXPECT_EQ(bob->storageItems[0], (Item{412, 1, 2, 3, 4, 5, 6}));
  // Still the old password, so the refused ImportUser/bob.txt, which carried "other", left the
  // existing account alone.
  EXPECT_EQ(bob->password.raw(), "pw");

  // The 12 bytes a player types are the whole stored password.
  auto client = connect_open(server);
  ASSERT_TRUE(client);
  // Logging in with all 13 characters still succeeds against the 12 stored.
  EXPECT_EQ(opcodes_of(exchange(*client, opcode::AccountLogin, 1, login_body("JOE", "Secret_Pass14"))),
            (Opcodes{opcode::AccountLoginOk, opcode::AccountInfo}));
}

TEST(ImportTest, OnlinePlayersAreReachedOnTheirSlot) {
  ServerProcess server;
  put_account(server, account_named("BOB", 1));
  put_account(server, account_named("CAT", 2));
  ASSERT_TRUE(server.start_and_wait()) << server.stderr_text();
  std::array<std::unique_ptr<GameClient>, 3> slots;  // server slots 0, 1 and 2
  // Connections are opened one at a time and checked before the next, since the slot numbers
  // follow from this order.
  for (auto& slot : slots) {
    slot = connect_open(server);
    ASSERT_TRUE(slot);
  }
  // BOB plays on slot 2 as client 5; CAT sits in entry 0 without a character.
  ASSERT_TRUE(
      find_opcode(exchange(*slots[2], opcode::AccountLogin, 5, login_body("BOB", "pw")), opcode::AccountLoginOk));
  ASSERT_TRUE(
      find_opcode(exchange(*slots[2], opcode::CharacterLogin, 5, character_login_body(0)), opcode::CharacterInfo));
  ASSERT_TRUE(
      find_opcode(exchange(*slots[0], opcode::AccountLogin, 0, login_body("CAT", "pw")), opcode::AccountLoginOk));

  drop(server, "ImportCash/bob.txt", "bob 250");
  drop(server, "ImportItem/bob.txt", "bob 412 1 2 3 4 5 6");
  drop(server, "ImportCash/cat.txt", "cat 7");
  drop(server, "ImportBan/cat.txt", "cat 1 5/6/2031");
  drop(server, "ImportPass/cat.txt", "cat newpw");
  drop(server, "ImportItem/cat.txt", "cat 413 0 0 0 0 0 0");

  // Reading from slot 2's own connection proves the routing, and the client id checked below
  // proves the player. The long wait is needed for the item file.
  const auto to_bob = receive_all(*slots[2],
                                  {frame_of(opcode::CashDelivery), notice("Enviado pela Quorv 250"),
                                   frame_of(opcode::ItemDelivery), notice("Recebido o item atraves da Quorv 412")},
                                  kItemWait);
  for (const auto& frame : to_bob) {
    // This must stay an assertion that stops the test, because the lines after the loop
    // dereference these entries unchecked.
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->client_id(), 5);
  }
  EXPECT_EQ(text_at(to_bob[0]->bytes, 16, 16), "BOB");
  EXPECT_EQ(i32_at(to_bob[0]->bytes, 32), 250);
  EXPECT_EQ(u16_at(to_bob[2]->bytes, 32), 412);

  // None of these four frames comes from an item file, so the wait can be shorter than kItemWait.
  const auto to_cat =
      receive_all(*slots[0],
                  {frame_of(opcode::CashDelivery), notice("Enviado pela Quorv 7"), frame_of(opcode::BanNotice),
                   notice("A conta estava online. Nao e possivel trocar a senha.")},
                  5s);
  for (const auto& frame : to_cat) {
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->client_id(), 0);
  }
  EXPECT_EQ(text_at(to_cat[2]->bytes, 12, 16), "CAT");
  EXPECT_EQ(i32_at(to_cat[2]->bytes, 28), 1);

  // A handled file goes once its save is durable, which may come a moment
  // after the delivery has reached the game server.
  EXPECT_TRUE(eventually(
      [&] {
        // The two files left out of this condition, CAT's password and item, must still be there
        // afterwards.
        return !exists(server, "ImportBan/cat.txt") && !exists(server, "ImportCash/cat.txt") &&
               !exists(server, "ImportCash/bob.txt") && !exists(server, "ImportItem/bob.txt");
      },
      5s));
  EXPECT_TRUE(exists(server, "ImportPass/cat.txt")) << "the password waits for the logout";
  EXPECT_TRUE(exists(server, "ImportItem/cat.txt")) << "the item waits for a character or the logout";
  // Read after the ban file has gone, which is when its save is durable; reading earlier could
  // miss the new ban type.
  const auto cat = stored_account(server, "CAT");
  ASSERT_TRUE(cat);
  EXPECT_EQ(cat->password.raw(), "pw");
  // The item must not slip into storage while CAT is online without a character, unlike BOB's in
  // the offline test, which went straight to storage entry 0.
  EXPECT_EQ(cat->storageItems, account_named("CAT", 2).storageItems);
  EXPECT_EQ(cat->banType, 1u);
}

}  // namespace
}  // namespace quorv::testing
