// Logging accounts in and out through the real binary: the login rules and
// their refusals, accounts already online, the name swap, the relog key,
// master login and a game server that goes away.
#include <sodium.h>

#include <ctime>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "config/master_verifier.h"
#include "records/layout.h"
#include "wire/opcodes.h"
#include "support/account_requests.h"
#include "support/sample_account.h"

namespace quorv::testing {
namespace {

// Offsets count from the start of the whole frame, header included. The kLoginOk pair is read from
// the AccountLoginOk reply, the kInfo ones from AccountInfo. The six 32-bit fields of the ban date
// fill bytes 100 to 123, so the ban type follows at 124.
constexpr std::size_t kLoginOkStorageGold = 1960;
constexpr std::size_t kLoginOkUsername = 1964;
constexpr std::size_t kInfoBanType = 124;
constexpr std::size_t kInfoMasterLogin = 128;
constexpr std::size_t kInfoBanDate = 100;

// The two replies of an accepted login, in the order they must arrive. Tests compare whole opcode
// lists against it, so an extra or a missing frame fails as well.
const std::vector<std::uint16_t> kAccepted{opcode::AccountLoginOk, opcode::AccountInfo};

// A date as the server reads it: local time, second 0.
DateTime local_date(int days_from_now) {
  // A day counts as 86,400 seconds, so the result keeps the present time of day unless the clocks
  // change in between. A negative count gives a past date.
  const std::time_t when = std::time(nullptr) + static_cast<std::time_t>(days_from_now) * 86'400;
  std::tm local{};
  localtime_r(&when, &local);
  // std::tm counts months from 0 and years from 1900, while DateTime takes both as written: tm_mon
  // 0 and tm_year 124 become month 1 of 2024.
  return DateTime{local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min, 0};
}

// The year in the form loginLockYear is compared in: 2024 is 124.
int local_years_since_1900_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year;
}

// Builds an account that is not yet stored anywhere; put_account does that. The adjustment runs
// after the password is set, so it can override anything, and an empty one is skipped.
Account account_with(std::string_view name, std::string_view password,
                     const std::function<void(Account&)>& adjust = {}) {
  Account account = sample_account(name, 1);
  account.password.set(password);
  if (adjust) adjust(account);
  return account;
}

// One server process serves the whole suite, so accounts that a test leaves online stay online for
// the tests after it. That is why each test brings account names of its own, and why frames left
// unread on a shared connection must be taken off with pending() before the next exchange there is
// judged.
class LoginTest : public SharedServerTest<LoginTest> {
 protected:
  // Three game server connections, used as slot(0) to slot(2). The slot number is also the server
  // slot that logs, kicks and the channel number refer to.
  static void SetUpTestSuite() { start_suite(3); }

  static std::vector<ReceivedFrame> login(int server_slot, std::uint16_t client, std::string_view name,
                                          std::string_view password, std::string_view key = {},
                                          std::uint32_t force = 0) {
    // Returns the frames the server answered with, possibly none. The defaults give a plain
    // password login: no relog key, and no request to kick whoever holds the account.
    return exchange(slot(server_slot), opcode::AccountLogin, client, login_body(name, password, key, force));
  }
};

TEST_F(LoginTest, EachRuleAnswersInItsOrder) {
  // Read once so that every lock case uses the same year. With 124 for the current year, a flagged
  // lock of 124 blocks, one of 123 has run out, and 129 without the flag has no effect.
  const int year = local_years_since_1900_now();
  struct Case {
    std::string what;
    std::optional<Account> account;  // written before the login
    std::string name;
    std::string password;
    std::vector<std::uint16_t> answer;
  };
  // Each case sets up one reason for its answer and uses its own account, because an accepted one
  // stays online. A leading #, @ or _ belongs to the stored password itself: it changes only what
  // a wrong password is answered with, and "#pw" typed in full still logs in.
  const Case cases[] = {
      {"reserved name", std::nullopt, "com1", "pw", {opcode::AccountNotFound}},
      {"reserved name, lower case", std::nullopt, "lpt9", "pw", {opcode::AccountNotFound}},
      {"no such account", std::nullopt, "NOBODY", "pw", {opcode::AccountNotFound}},
      {"login lock this year", account_with("LOCKED", "pw", [&](Account& a) {
         a.loginLockYear = year;
         a.loginLockFlag = 1;
       }), "LOCKED", "pw", {opcode::AccountBlocked}},
      {"login lock of last year has run out", account_with("OLDLOCK", "pw", [&](Account& a) {
         a.loginLockYear = year - 1;
         a.loginLockFlag = 1;
       }), "OLDLOCK", "pw", kAccepted},
      {"lock year without flag", account_with("NOFLAG", "pw", [&](Account& a) { a.loginLockYear = year + 5; }),
       "NOFLAG", "pw", kAccepted},
      {"ban type 2 until the day after tomorrow", account_with("BANTWO", "pw", [](Account& a) {
         // Two days ahead keeps the ban in force at whatever time of day the test runs. Type 2
         // answers AccountBanned, while type 1 below answers AccountBlocked for the same date.
         a.banType = 2;
         a.banDate = local_date(2);
       }), "BANTWO", "pw", {opcode::AccountBanned}},
      {"ban type 1 until the day after tomorrow", account_with("BANONE", "pw", [](Account& a) {
         a.banType = 1;
         a.banDate = local_date(2);
       }), "BANONE", "pw", {opcode::AccountBlocked}},
      {"ban with day 0 is no ban", account_with("BANNODAY", "pw", [](Account& a) {
         // Everything but the day describes a ban thirty days ahead, so only the zero day can
         // explain why this login gets in. The day must be cleared after the date is assigned, or
         // the assignment would overwrite it.
         a.banType = 2;
         a.banDate = local_date(30);
         a.banDate.day = 0;
       }), "BANNODAY", "pw", kAccepted},
      {"# password, wrong", account_with("HASHPW", "#pw"), "HASHPW", "x", {opcode::AccountBanned}},
      {"@ password, wrong", account_with("ATPW", "@pw"), "ATPW", "x", {opcode::AccountBlocked}},
      {"_ password, wrong", account_with("UNDERPW", "_pw"), "UNDERPW", "x", {opcode::AccountNotFound}},
      {"# password, right", account_with("HASHOK", "#pw"), "HASHOK", "#pw", kAccepted},
      {"wrong password", account_with("PLAIN", "pw"), "PLAIN", "nope", {opcode::PasswordWrong}},
      {"password is compared whole", account_with("PREFIX", "pw"), "PREFIX", "pw2", {opcode::PasswordWrong}},
      {"right password", account_with("RIGHT", "pw"), "RIGHT", "pw", kAccepted},
  };
  // Incremented before use, so the cases log in as clients 101, 102 and so on, each on an entry of
  // its own.
  std::uint16_t client = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases without an account log in under a name for which this test writes no files.
    if (c.account) put_account(*server_, *c.account);
    const auto frames = login(0, ++client, c.name, c.password);
    EXPECT_EQ(opcodes_of(frames), c.answer);
    for (const ReceivedFrame& frame : frames) {
      EXPECT_EQ(frame.client_id(), client);
      // A single opcode means a refusal here, and a refusal is a bare header with no body.
      // Accepted logins answer with two frames and are not measured.
      if (c.answer.size() == 1) {
        EXPECT_EQ(frame.size(), kHeaderSize);
      }
    }
  }
}

TEST_F(LoginTest, AcceptedLoginCarriesTheCorrectedAccount) {
  // The files hold the name in another case than the login uses.
  Account mixed = account_with("mixed", "pw", [](Account& a) { a.storageGold = 0x80000005u; });
  // The image is written straight to its path, so that folder MIXED can hold an account whose
  // username is "mixed". The login spells it a third way, and the reply must still carry MIXED.
  const auto bytes = encode_account(mixed);
  server_->write_file("account/M/MIXED/Account.bin", std::string(bytes.begin(), bytes.end()));
  const auto frames = login(0, 200, "MiXeD", "pw");
  ASSERT_EQ(opcodes_of(frames), kAccepted);
  EXPECT_EQ(text_at(frames[0].bytes, kLoginOkUsername, 16), "MIXED");
  // 0x80000005 has its top bit set and reads as -2147483643 in a signed field. The reply must show
  // 0, not that number.
  EXPECT_EQ(i32_at(frames[0].bytes, kLoginOkStorageGold), 0) << "negative storage gold";

  // A ban whose day has passed is lifted in the online copy.
  put_account(*server_, account_with("BANOVER", "pw", [](Account& a) {
    a.banType = 2;
    a.banDate = local_date(-1);
  }));
  const auto lifted = login(0, 201, "BANOVER", "pw");
  ASSERT_EQ(opcodes_of(lifted), kAccepted);
  EXPECT_EQ(i32_at(lifted[1].bytes, kInfoBanType), 0);
  // Fields 0 to 5 lie at offsets 100, 104 and so on up to 120. Lifting a ban clears the whole date
  // along with the type.
  for (std::size_t field = 0; field < 6; ++field) EXPECT_EQ(i32_at(lifted[1].bytes, kInfoBanDate + 4 * field), 0);
  EXPECT_EQ(i32_at(lifted[1].bytes, kInfoMasterLogin), 0);
}

TEST_F(LoginTest, MarkedCharactersTradeNamesAtLogin) {
  Account account = account_with("SWAP", "pw", [](Account& a) {
    // Slots 0 and 3 carry item 774 and slot 2 carries 775. Slots 3 and 2 trade names, while slot 0
    // keeps both its name and its mark.
    a.characters[0].base.equips[13].itemId = 774;
    a.characters[2].base.equips[13].itemId = 775;
    a.characters[3].base.equips[13].itemId = 774;  // the last one marked 774 trades
  });
  put_account(*server_, account);
  ASSERT_EQ(opcodes_of(login(0, 300, "SWAP", "pw")), kAccepted);
  // Read while the account is still online and without any save from the game server, so the login
  // itself must have stored the trade.
  const auto stored = stored_account(*server_, "SWAP");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->characters[3].base.name, account.characters[2].base.name);
  EXPECT_EQ(stored->characters[2].base.name, account.characters[3].base.name);
  // Both marks are used up by the trade.
  EXPECT_EQ(stored->characters[3].base.equips[13], Item{});
  EXPECT_EQ(stored->characters[2].base.equips[13], Item{});
  EXPECT_EQ(stored->characters[0].base.name, account.characters[0].base.name);
  EXPECT_EQ(stored->characters[0].base.equips[13].itemId, 774);
}

TEST_F(LoginTest, AccountOnlineElsewhereIsRefusedOrKicked) {
  put_account(*server_, account_with("TWICE", "pw"));
  // The holder from here on is client 5 on server slot 0. The logins below come from server slot
  // 1.
  ASSERT_EQ(opcodes_of(login(0, 5, "TWICE", "pw")), kAccepted);

  EXPECT_EQ(opcodes_of(login(1, 7, "TWICE", "pw", {}, 0)), std::vector<std::uint16_t>{opcode::AccountInUse});
  EXPECT_TRUE(pending(slot(0)).empty()) << "no kick without the force flag";

  // With the force flag the asker is still refused, but with another opcode, and a kick goes to
  // the connection that holds the account.
  EXPECT_EQ(opcodes_of(login(1, 7, "TWICE", "pw", {}, 1)), std::vector<std::uint16_t>{opcode::AccountInUseKicked});
  const auto at_holder = pending(slot(0));
  ASSERT_EQ(opcodes_of(at_holder), std::vector<std::uint16_t>{opcode::AccountKick});
  // The kick names the holder's client, 5, and not the asker's, 7, because the holder's game
  // server has to find its own player.
  EXPECT_EQ(at_holder[0].client_id(), 5);
  // The name takes 16 bytes from offset 12, so it ends at 28 and four more bytes complete the
  // frame.
  EXPECT_EQ(at_holder[0].size(), 32);
  EXPECT_EQ(text_at(at_holder[0].bytes, 12, 16), "TWICE");

  // The kick only asks; the account stays where it was until logged out.
  EXPECT_EQ(opcodes_of(login(1, 8, "TWICE", "pw")), std::vector<std::uint16_t>{opcode::AccountInUse});
  // A logout is never answered on success, so an empty exchange is the expected result. The login
  // refused a moment ago then passes.
  EXPECT_TRUE(exchange(slot(0), opcode::AccountLogout, 5).empty());
  EXPECT_EQ(opcodes_of(login(1, 8, "TWICE", "pw")), kAccepted);
}

TEST_F(LoginTest, EntryZeroIsAnEntryLikeAnyOther) {
  put_account(*server_, account_with("ZERO", "pw"));
  // Client 0 must not be mistaken for "nobody": the account has to count as online, and a kick has
  // to reach its holder with client id 0.
  ASSERT_EQ(opcodes_of(login(0, 0, "ZERO", "pw")), kAccepted);
  EXPECT_EQ(opcodes_of(login(1, 3, "ZERO", "pw")), std::vector<std::uint16_t>{opcode::AccountInUse});
  EXPECT_EQ(opcodes_of(login(1, 3, "ZERO", "pw", {}, 1)), std::vector<std::uint16_t>{opcode::AccountInUseKicked});
  const auto kicked = pending(slot(0));
  ASSERT_EQ(opcodes_of(kicked), std::vector<std::uint16_t>{opcode::AccountKick});
  EXPECT_EQ(kicked[0].client_id(), 0);
  // The same entry logging in again is already done.
  EXPECT_TRUE(login(0, 0, "ZERO", "pw").empty());
}

TEST_F(LoginTest, EveryServerSlotHasEntries) {
  put_account(*server_, account_with("SLOTTWO", "pw"));
  ASSERT_EQ(opcodes_of(login(2, 9, "SLOTTWO", "pw")), kAccepted);
  // Both sides use client number 9, so an entry is told apart by its server slot as well as by its
  // client. The kick must arrive at slot 2, not back at the asker.
  EXPECT_EQ(opcodes_of(login(0, 9, "SLOTTWO", "pw", {}, 1)), std::vector<std::uint16_t>{opcode::AccountInUseKicked});
  const auto kicked = pending(slot(2));
  ASSERT_EQ(opcodes_of(kicked), std::vector<std::uint16_t>{opcode::AccountKick});
  EXPECT_EQ(kicked[0].client_id(), 9);
}

TEST_F(LoginTest, RelogKeyWorksOnceAndPutsThePlayerBackInHisCharacter) {
  const Account account = account_with("RELOG", "pw");
  put_account(*server_, account);
  ASSERT_EQ(opcodes_of(login(0, 20, "RELOG", "pw")), kAccepted);
  // Selects character 3. The answer may hold other frames too, so only the presence of
  // CharacterInfo is checked.
  ASSERT_TRUE(find_opcode(exchange(slot(0), opcode::CharacterLogin, 20, character_login_body(3)),
                          opcode::CharacterInfo));

  // Both arguments come back inside the key: 1 as its leading "*1" and 7 as its last number.
  const auto issued = exchange(slot(0), opcode::TempkeyRequest, 20, tempkey_body(1, 7));
  ASSERT_EQ(opcodes_of(issued), std::vector<std::uint16_t>{opcode::TempkeyIssued});
  // 80 bytes are the 12 of the header, 16 of the account name and 52 of the key field.
  EXPECT_EQ(issued[0].size(), 80);
  EXPECT_EQ(text_at(issued[0].bytes, 12, 16), "RELOG");
  const std::string key(text_at(issued[0].bytes, 28, 52));
  // The form is "*1", eight numbers from 100 to 999 and the 7 that was asked for, such as "*1 111
  // 222 333 444 555 666 777 888 7". That is 36 characters, which fit the field.
  EXPECT_TRUE(std::regex_match(key, std::regex(R"(\*1( [1-9][0-9]{2}){8} 7)"))) << key;

  // The key reaches the files with the next save of the account.
  SaveBody quit{};
  // The save names the character that was logged in, 3, and not the 7 given for the key.
  quit.slot = 3;
  quit.player = account.characters[3];
  quit.accountName = account.username;
  quit.cash = account.cash;
  ASSERT_EQ(opcodes_of(exchange(slot(0), opcode::CharacterSaveQuit, 20, save_body(quit))),
            std::vector<std::uint16_t>{opcode::CharacterSaveQuitDone});
  ASSERT_EQ(stored_account(*server_, "RELOG")->tempkey.text(), key);

  // Another game server takes the player over with the key alone.
  pending(slot(1));  // the announcement of the first character login
  // The password is wrong on purpose, so only the key can let this login in. No AccountLogout was
  // sent for client 20 and the force flag is 0: the save and quit above is the last that slot 0
  // sends for the account.
  const auto relogged = login(1, 21, "RELOG", "not the password", key);
  // A login by key goes on to the character without being asked: the two usual frames are followed
  // by the character's own, with no CharacterLogin from the client.
  ASSERT_EQ(opcodes_of(relogged), (std::vector<std::uint16_t>{opcode::AccountLoginOk, opcode::AccountInfo,
                                                                opcode::CharacterInfo, opcode::CharacterData,
                                                                opcode::FriendPresence}));
  EXPECT_EQ(player_at(relogged[2], 12).base.name, account.characters[3].base.name) << "character 3 is shown";
  EXPECT_EQ(i32_at(relogged[2].bytes, 1904), static_cast<std::int32_t>(account.cash));
  // The number from the key is passed on unchanged, although the character shown is number 3.
  EXPECT_EQ(u16_at(relogged[3].bytes, 1056), 7);
  EXPECT_EQ(text_at(relogged[4].bytes, 12, 16), account.characters[3].base.name.text());
  EXPECT_EQ(i32_at(relogged[4].bytes, 28), 1);
  EXPECT_EQ(i32_at(relogged[4].bytes, 32), 2) << "channel = server slot 1 + 1";
  EXPECT_TRUE(stored_account(*server_, "RELOG")->tempkey.empty()) << "the used key is written down";

  // The selected character is 7 as given: a save for slot 7 is refused.
  exchange(slot(1), opcode::CharacterSave, 21, save_of(account, 7));
  // The refusal is reported on the server's standard output. That arrives apart from the
  // connection, so the test waits for it.
  EXPECT_TRUE(server_->wait_for_stdout("RELOG - err, savemob1. Slot 7\n"));

  // The second use finds no key and falls back to the password.
  EXPECT_TRUE(exchange(slot(1), opcode::AccountLogout, 21).empty());
  // The key was emptied when it was used, so the same login is now judged by its password, which
  // is wrong.
  EXPECT_EQ(opcodes_of(login(1, 21, "RELOG", "not the password", key)),
            std::vector<std::uint16_t>{opcode::PasswordWrong});
}

TEST_F(LoginTest, WrongRelogKeyIsWipedWithoutAnswer) {
  put_account(*server_, account_with("WRONGKEY", "pw", [](Account& a) {
    // Differs from the key sent below only in its first number, 111 against 999.
    a.tempkey.set("*1 111 222 333 444 555 666 777 888 0");
  }));
  // The right password does not help: a key that differs from the stored one ends the login before
  // the password counts, and the client hears nothing.
  EXPECT_TRUE(login(0, 40, "WRONGKEY", "pw", "*1 999 222 333 444 555 666 777 888 0").empty());
  EXPECT_TRUE(stored_account(*server_, "WRONGKEY")->tempkey.empty());
  // The right password still works; the wiped key cannot be tried again.
  EXPECT_EQ(opcodes_of(login(0, 40, "WRONGKEY", "pw", "*1 111 222 333 444 555 666 777 888 0")), kAccepted);
}

TEST_F(LoginTest, TempkeyRequestIgnoresBadKindsAndClientZero) {
  put_account(*server_, account_with("KEYLESS", "pw"));
  ASSERT_EQ(opcodes_of(login(0, 50, "KEYLESS", "pw")), kAccepted);
  // Kinds 3 and 0 lie just outside the two that are accepted, 1 and 2.
  EXPECT_TRUE(exchange(slot(0), opcode::TempkeyRequest, 50, tempkey_body(3, 0)).empty());
  EXPECT_TRUE(exchange(slot(0), opcode::TempkeyRequest, 50, tempkey_body(0, 0)).empty());
  // When the suite runs in order, entry 0 of this slot still holds the account ZERO from an
  // earlier test. The silence is then due to the client number, not to a missing login.
  EXPECT_TRUE(exchange(slot(0), opcode::TempkeyRequest, 0, tempkey_body(1, 0)).empty());
  // A valid request from the same client comes last and is answered, so the earlier silence was
  // not for want of a login.
  EXPECT_EQ(opcodes_of(exchange(slot(0), opcode::TempkeyRequest, 50, tempkey_body(2, 0))),
            std::vector<std::uint16_t>{opcode::TempkeyIssued});
}

// Runs last in the suite: it ends the session of a fourth server slot.
TEST_F(LoginTest, GameServerGoingAwayLogsItsAccountsOutWithoutSaving) {
  put_account(*server_, account_with("GONE", "pw"));
  // A connection of its own, because closing one of the shared slots would take it away from the
  // other tests.
  auto leaving = connect_open(*server_);
  ASSERT_TRUE(leaving);
  ASSERT_EQ(opcodes_of(exchange(*leaving, opcode::AccountLogin, 1, login_body("GONE", "pw"))), kAccepted);
  ASSERT_FALSE(exchange(*leaving, opcode::CharacterLogin, 1, character_login_body(0)).empty());
  ASSERT_FALSE(exchange(*leaving, opcode::TempkeyRequest, 1, tempkey_body(1, 0)).empty());
  // Taken after the key was issued. The key is so far only in the online copy, so it must be lost
  // with the connection and not turn up in the files.
  const Account before = *stored_account(*server_, "GONE");
  // Closes the connection without any logout or save.
  leaving.reset();
  // Removes the frame that would otherwise be counted among the answers to the logins below.
  pending(slot(0));  // the announcement of its character login

  // Until the session notices the close the account is still in use.
  std::vector<std::uint16_t> answer;
  // Pauses for up to 100 times 20 ms, two seconds in all. Only AccountInUse is retried; any other
  // answer ends the loop and is judged below.
  for (int attempt = 0; attempt < 100; ++attempt) {
    answer = opcodes_of(login(0, 60, "GONE", "pw"));
    if (answer != std::vector<std::uint16_t>{opcode::AccountInUse}) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(answer, kAccepted);
  EXPECT_EQ(*stored_account(*server_, "GONE"), before);
}

// A date as the server reads it, this many minutes from the current minute.
DateTime local_minute(int minutes_from_now) {
  const std::time_t now = std::time(nullptr);
  // Rounds down to the full minute before adding: at second 125 the base is 120, and two minutes
  // from it is 240.
  const std::time_t when = now - now % 60 + static_cast<std::time_t>(minutes_from_now) * 60;
  std::tm local{};
  localtime_r(&when, &local);
  return DateTime{local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min, 0};
}

// A ban keeps the player out until the minute of its date, its last day
// included, and is lifted (in the online copy) only once that minute came.
TEST_F(LoginTest, BanHoldsToTheMinuteOfItsDate) {
  struct Case {
    std::string name;
    DateTime date;
    std::vector<std::uint16_t> answer;
    std::int32_t banTypeAfter;  // in the online copy, for a login that got in
  };
  // 60 * 24 * 30 minutes are thirty days, so apart from its zero day the date lies well ahead.
  DateTime day_zero = local_minute(60 * 24 * 30);
  day_zero.day = 0;
  // The nearest future date is two minutes off, not one. Built at 12:00:59 it is 12:02, still 61
  // seconds away, whereas 12:01 could come before the login does. An offset of 0 shows that a ban
  // is over as soon as its minute begins.
  const Case cases[] = {
      {"BANTOMORROW", local_date(1), {opcode::AccountBanned}, 0},  // what ImportBan "until tomorrow" writes
      {"BANNEXTMIN", local_minute(2), {opcode::AccountBanned}, 0},
      {"BANTHISMIN", local_minute(0), kAccepted, 0},
      {"BANLASTMIN", local_minute(-1), kAccepted, 0},
      {"BANDAYZERO", day_zero, kAccepted, 2},  // never in force, and left as it is
  };
  std::uint16_t client = 400;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_account(*server_, account_with(c.name, "pw", [&](Account& a) {
      a.banType = 2;
      a.banDate = c.date;
    }));
    const auto frames = login(0, ++client, c.name, "pw");
    ASSERT_EQ(opcodes_of(frames), c.answer);
    if (c.answer == kAccepted) {
      // A ban that was never in force is not lifted either: day zero keeps type 2 in the reply,
      // while the expired bans show 0.
      EXPECT_EQ(i32_at(frames[1].bytes, kInfoBanType), c.banTypeAfter) << "a ban whose minute came is lifted";
      ASSERT_TRUE(exchange(slot(0), opcode::AccountLogout, client).empty());
    } else {
      EXPECT_EQ(stored_account(*server_, c.name)->banType, 2u) << "a ban in force stays in the files";
    }
  }
}

// Closing prefixes are an operator's doing, not a player's typing error.
TEST_F(LoginTest, ClosedAccountIsLoggedAsClosed) {
  // Both accounts get the same wrong password, so only the leading # of the stored one can make
  // the results differ.
  put_account(*server_, account_with("CLOSEDLOG", "#closed"));
  put_account(*server_, account_with("TYPOLOG", "pw"));
  ASSERT_EQ(opcodes_of(login(0, 450, "CLOSEDLOG", "x")), std::vector<std::uint16_t>{opcode::AccountBanned});
  ASSERT_EQ(opcodes_of(login(0, 451, "TYPOLOG", "x")), std::vector<std::uint16_t>{opcode::PasswordWrong});
  // The log tells "conta fechada", a closed account, from "senha errada", a wrong password. Its
  // lines may be written after the answer was sent, hence the wait.
  EXPECT_TRUE(server_->wait_for_log("login conta=CLOSEDLOG slot=0 cliente=450 resultado=conta fechada"))
      << server_->log_text();
  EXPECT_TRUE(server_->wait_for_log("login conta=TYPOLOG slot=0 cliente=451 resultado=senha errada"));
}

// Needs a server of its own, since a master password applies to every account and would change
// what the other suite tests.
class MasterLoginTest : public SharedServerTest<MasterLoginTest> {
 protected:
  static void SetUpTestSuite() {
    // libsodium must be initialised before the verifier is made in this process. It returns 0 the
    // first time, 1 when that was already done and -1 on failure.
    ASSERT_GE(sodium_init(), 0);
    start_suite(1, [](ServerProcess& server) {
      server.write_file("senhamestre.txt", MasterVerifier::make("Mestre-2024").line() + "\n");
    });
  }
};

TEST_F(MasterLoginTest, MasterPasswordPassesPasswordAndBan) {
  put_account(*server_, account_with("BANNED", "secret", [](Account& a) {
    a.banType = 2;
    a.banDate = local_date(2);
  }));
  // The lower-case name finds BANNED, and the master password stands in for "secret".
  const auto master = exchange(slot(0), opcode::AccountLogin, 1, login_body("banned", "Mestre-2024"));
  ASSERT_EQ(opcodes_of(master), kAccepted);
  EXPECT_EQ(i32_at(master[1].bytes, kInfoMasterLogin), 1);
  EXPECT_EQ(i32_at(master[1].bytes, kInfoBanType), 2) << "a master login leaves the ban alone";
  // The account must be offline again, or the logins below would meet an online account instead of
  // the ban.
  ASSERT_TRUE(exchange(slot(0), opcode::AccountLogout, 1).empty());

  // The owner's own password does not get past the ban.
  EXPECT_EQ(opcodes_of(exchange(slot(0), opcode::AccountLogin, 1, login_body("BANNED", "secret"))),
            std::vector<std::uint16_t>{opcode::AccountBanned});
  // One character too many matches neither the master password nor the account's own. The answer
  // is still the ban and not PasswordWrong, so the ban is judged first.
  EXPECT_EQ(opcodes_of(exchange(slot(0), opcode::AccountLogin, 1, login_body("BANNED", "Mestre-2024x"))),
            std::vector<std::uint16_t>{opcode::AccountBanned});

  put_account(*server_, account_with("OWNER", "pw"));
  const auto own = exchange(slot(0), opcode::AccountLogin, 2, login_body("OWNER", "pw"));
  ASSERT_EQ(opcodes_of(own), kAccepted);
  // The flag marks how this login got in, not whether the server has a master password.
  EXPECT_EQ(i32_at(own[1].bytes, kInfoMasterLogin), 0);
}

}  // namespace
}  // namespace quorv::testing
