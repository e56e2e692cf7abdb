// Message bodies: every builder's length, header and field places, and every
// request decoder's offsets and its behaviour on short frames.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "wire/frame.h"
#include "wire/character_list.h"
#include "records/layout.h"
#include "wire/opcodes.h"
#include "wire/replies.h"
#include "wire/requests.h"
#include "support/byte_fixtures.h"

namespace quorv {
namespace {

using testing::Bytes;
using testing::encoded;
using testing::put_le;

// Puts the value together from its least significant byte up, whatever the byte order of the
// machine: 0xF5, 0x01 with width 2 gives 0xF5 + 0x100 = 501. at() throws past the frame's end, so
// a frame that is too short fails the test.
std::uint64_t le_at(const Bytes& f, std::size_t off, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{f.at(off + i)} << (8 * i);
  return v;
}
std::uint16_t u16_at(const Bytes& f, std::size_t off) { return static_cast<std::uint16_t>(le_at(f, off, 2)); }
std::uint32_t u32_at(const Bytes& f, std::size_t off) { return static_cast<std::uint32_t>(le_at(f, off, 4)); }
// Reading unsigned first and converting afterwards gives back negative values: FE FF FF FF becomes
// -2.
std::int32_t i32_at(const Bytes& f, std::size_t off) { return static_cast<std::int32_t>(u32_at(f, off)); }
std::int64_t i64_at(const Bytes& f, std::size_t off) { return static_cast<std::int64_t>(le_at(f, off, 8)); }
// Iterators are not bounds-checked here, so off + len must lie within the frame; tests rely on the
// frame having its full length.
Bytes slice(const Bytes& f, std::size_t off, std::size_t len) {
  return Bytes(f.begin() + static_cast<std::ptrdiff_t>(off), f.begin() + static_cast<std::ptrdiff_t>(off + len));
}
bool all_zero(const Bytes& f, std::size_t off, std::size_t len) {
  for (std::size_t i = off; i < off + len; ++i) {
    if (f.at(i) != 0) return false;
  }
  return true;
}

// Overwrites in place and does not grow the frame, which must already be long enough.
void put_bytes(Bytes& f, std::size_t off, const Bytes& b) { std::copy(b.begin(), b.end(), f.begin() + off); }
// Writes no terminator; the zeros the frame was filled with serve as one.
void put_str(Bytes& f, std::size_t off, std::string_view s) { put_bytes(f, off, Bytes(s.begin(), s.end())); }

template <std::size_t N>
TextField<N> text_field(std::string_view s) {
  TextField<N> t;
  t.set(s);
  return t;
}

// Zero-pads a short text to n bytes and cuts a long one, which is the form a text field has in a
// frame. With n no longer than the text it yields just a prefix to compare.
Bytes str_bytes(std::string_view s, std::size_t n) {
  Bytes b(n, 0);
  std::copy_n(s.begin(), std::min(n, s.size()), b.begin());
  return b;
}

// ---------------------------------------------------------------------------
// Builders

Player sample_player() {
  // Fields left out stay zero through the value initialisation, so the expected values below come
  // from the lines here alone.
  Player p{};
  p.base.name.set("Knight");
  p.base.gold = 4321;
  p.base.lastPosition = {2100, 2107};
  p.base.equips[0] = {17, 0, 0, 17, 2, 0, 0};
  for (std::uint8_t i = 0; i < 16; ++i) p.skillbar2[i] = static_cast<std::uint8_t>(i + 1);
  // First and last entry are both filled, so a wrong entry size or a wrong start shows at one of
  // the two ends.
  p.affects[0] = {9, 8, 700, 123456};
  p.affects[31] = {31, 1, 2, 0xA0B0C0D0};
  p.rvrPoints = -9;
  return p;
}

Account sample_account() {
  Account a{};
  a.username.set("HERO");
  a.username.bytes[10] = 0x7A;  // a byte after the text: "as stored" must keep it
  a.cash = 777;
  a.banType = 2;
  a.banDate = {10, 11, 2031, 13, 14, 15};
  a.access = 3;
  a.storageGold = 0x01020304;
  // The two ends of the storage, for the same reason as the affects of the player.
  a.storageItems[0] = {501, 1, 2, 3, 4, 5, 6};
  a.storageItems[127] = {502, 7, 8, 9, 10, 11, 12};
  // Slot 1 rather than 0, so that code ignoring the slot number would pick up an empty character.
  a.characters[1] = sample_player();
  a.blockPassword.set("1234");
  a.blockPassword.bytes[15] = 0x55;
  a.blockStatus = -2;
  a.unique = -5;
  // The pattern reads differently backwards and when shifted, which gives away a wrong order.
  a.dailyReceived = {true, false, true, false, false, false, true};
  a.weekyear = 23;
  a.waterDay = 4;
  a.waterTotal = 9;
  a.divina = {1, 2, 3, 4, 5, 6};
  a.sephira = {7, 8, 9, 10, 11, 12};
  a.singleGift = 0x1122334455667788ull;
  return a;
}

Seal sample_seal() {
  Seal s{};
  // Mostly distinct values, with a few negative ones, so that swapped fields and lost signs show
  // up in the summary check.
  s.number = 301;
  s.face = 21, s.level = 400, s.STR = -1, s.INT = 5, s.DEX = 6, s.CON = 7;
  s.evolution = 2, s.cape = 8, s.unk3 = 9;
  s.skills = {55, -1, 96, 97, 98, 99, 100, 101, 102};
  s.quest = -3;
  return s;
}

// One built frame with what its header must say; length counts the whole frame, the 12 header
// bytes included.
struct BuiltCase {
  const char* name;
  Frame frame;
  Opcode opcode;
  std::uint16_t client;
  std::size_t length;
};

// The lengths follow from the bodies: an account kick is 12 + 16 for the name + 4 = 32, the server
// table 12 + 10 * 20 = 212, the guild list 12 + 40 * 128 = 5132. Builders that take no client id
// must leave 0 there. A text notice has no fixed length and grows with its text, counted in bytes,
// so accented letters may count more than once.
TEST(Replies, EveryBuilderHasItsOpcodeClientAndLength) {
  const Account account = sample_account();
  const std::array<TextField<16>, kFriends> friends{};
  const std::array<std::uint8_t, kFriends> channels{};
  const BuiltCase cases[] = {
      {"CharacterSaveQuitDone", build_header_only(Opcode::CharacterSaveQuitDone, 17), Opcode::CharacterSaveQuitDone, 17,
       12},
      {"TokenWrong", build_header_only(Opcode::TokenWrong, 999), Opcode::TokenWrong, 999, 12},
      {"EventReset", build_header_only(Opcode::EventReset, 0), Opcode::EventReset, 0, 12},
      {"AccountLoginOk", build_account_login_ok(301, account), Opcode::AccountLoginOk, 301, 1988},
      {"AccountInfo", build_account_info(302, account, true), Opcode::AccountInfo, 302, 136},
      {"CharacterInfo", build_character_info(303, account, 1, 0), Opcode::CharacterInfo, 303, 1928},
      {"CharacterData", build_character_data(304, account.characters[1], 1), Opcode::CharacterData, 304, 1728},
      {"CharacterCreateOk", build_character_create_ok(305, account), Opcode::CharacterCreateOk, 305, 920},
      {"CharacterDeleteOk", build_character_delete_ok(306, account), Opcode::CharacterDeleteOk, 306, 920},
      {"AccountKick", build_account_kick(5, account.username), Opcode::AccountKick, 5, 32},
      {"TempkeyIssued", build_tempkey_issued(307, account.username, text_field<52>("*1 2")), Opcode::TempkeyIssued, 307,
       80},
      {"ServerInfoTable", build_server_info_table(ServerEntries{}), Opcode::ServerInfoTable, 0, 212},
      {"GuildList", build_guild_list(308, {}), Opcode::GuildList, 308, 5132},
      {"SapphireChange", build_sapphire_change(1), Opcode::SapphireChange, 0, 16},
      {"FriendListStatusReply", build_friend_list_status_reply(309, friends, channels), Opcode::FriendListStatusReply,
       309, 556},
      {"FriendPresence", build_friend_presence(text_field<16>("Knight"), 1, 3), Opcode::FriendPresence, 0, 36},
      {"NoticeBroadcast", build_notice_broadcast(7, text_field<96>("hi")), Opcode::NoticeBroadcast, 7, 108},
      {"EventClaimed", build_event_claimed(10), Opcode::EventClaimed, 0, 16},
      {"CashDelivery", build_cash_delivery(310, "HERO", 50), Opcode::CashDelivery, 310, 36},
      {"ItemDelivery", build_item_delivery(311, "HERO", Item{3443}), Opcode::ItemDelivery, 311, 40},
      {"BanNotice", build_ban_notice(312, "HERO", 2, DateTime{}), Opcode::BanNotice, 312, 56},
      {"SealInfo", build_seal_info(313, sample_seal()), Opcode::SealInfo, 313, 56},
      {"SealInfo missing", build_seal_info(314, std::nullopt), Opcode::SealInfo, 314, 16},
      {"SealCreated", build_seal_created(315, 2), Opcode::SealCreated, 315, 16},
      {"ValueTable1Set", build_value_table1_set(9, 10), Opcode::ValueTable1Set, 0, 24},
      {"ValueTable2Set", build_value_table2_set(9, 10), Opcode::ValueTable2Set, 0, 24},
      {"TokenOk", build_token_ok(316), Opcode::TokenOk, 316, 32},
      {"ShopPurchased", build_shop_purchased(317, 1, 2), Opcode::ShopPurchased, 317, 20},
      {"TextNotice", build_text_notice(318, "Enviado informações do personagem"), Opcode::TextNotice, 318,
       12 + std::strlen("Enviado informações do personagem")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops the test on a wrong length, because the header reads after it presume a complete
    // frame.
    ASSERT_EQ(c.frame.size(), c.length);
    EXPECT_EQ(frame_opcode(c.frame), c.opcode);
    EXPECT_EQ(frame_client_id(c.frame), c.client);
    // Unfinished: size, key selector, checksum and reserved word still zero.
    EXPECT_TRUE(all_zero(c.frame, 0, 4));
    EXPECT_TRUE(all_zero(c.frame, 8, 4));
  }
}

// The parts follow without gaps: 12 header bytes, 20 zero bytes, the list of 904 from 32, 128
// items of 8 bytes from 936, the gold at 1960, the name at 1964 and 8 zero bytes up to 1988.
TEST(Replies, AccountLoginOkPlacesListStorageAndName) {
  const Account account = sample_account();
  const Frame f = build_account_login_ok(1, account);
  EXPECT_TRUE(all_zero(f, 12, 20));
  EXPECT_EQ(slice(f, 32, 904), encoded(build_character_list(account)));
  // Names in the list begin 16 bytes in and take 16 bytes each, so slot 1 is found at 32 + 16 + 16
  // = 64.
  EXPECT_EQ(slice(f, 32 + 16 + 16, 6), str_bytes("Knight", 6));  // slot 1's name inside the list
  EXPECT_EQ(u16_at(f, 936), 501);
  // The item number is two bytes, low byte first: 501 is 0x01F5. Six single bytes follow it.
  EXPECT_EQ(slice(f, 936, 8), (Bytes{0xF5, 0x01, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(u16_at(f, 936 + 127 * 8), 502);
  EXPECT_EQ(u32_at(f, 1960), 0x01020304u);
  EXPECT_EQ(slice(f, 1964, 16), Bytes(account.username.bytes.begin(), account.username.bytes.end()));
  // The name travels with its full 16 bytes, including the one sample_account planted behind the
  // text.
  EXPECT_EQ(f.at(1964 + 10), 0x7A);
  EXPECT_TRUE(all_zero(f, 1980, 8));
}

TEST(Replies, AccountInfoFieldOrder) {
  const Account account = sample_account();
  // Both values of the flag are built, since it must change the word at 128 and nothing else
  // checked here.
  for (const bool master : {false, true}) {
    SCOPED_TRACE(master);
    const Frame f = build_account_info(1, account, master);
    EXPECT_EQ(u32_at(f, 12), 3u);
    EXPECT_EQ(i64_at(f, 16), -5);
    // Seven flags take one byte each, and a zero byte fills them up to eight.
    EXPECT_EQ(slice(f, 24, 8), (Bytes{1, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(i32_at(f, 32), 23);
    EXPECT_EQ(i32_at(f, 36), 4);
    EXPECT_EQ(i32_at(f, 40), 9);
    // A date is six 32-bit numbers, 24 bytes: the first one runs from 44 to 67 and the next starts
    // at 68.
    EXPECT_EQ(i32_at(f, 44), 1);  // divina day
    EXPECT_EQ(i32_at(f, 64), 6);  // divina second
    EXPECT_EQ(i32_at(f, 68), 7);  // sephira day
    EXPECT_EQ(i32_at(f, 88), 12);
    EXPECT_EQ(static_cast<std::uint64_t>(i64_at(f, 92)), 0x1122334455667788ull);
    EXPECT_EQ(slice(f, 100, 24), encoded(account.banDate));
    // The year is the third number of the date, so it lies at 100 + 2 * 4 = 108.
    EXPECT_EQ(i32_at(f, 108), 2031);
    EXPECT_EQ(u32_at(f, 124), 2u);
    EXPECT_EQ(u32_at(f, 128), master ? 1u : 0u);
    EXPECT_EQ(u32_at(f, 132), 777u);
  }
}

TEST(Replies, CharacterInfoCarriesCashPlaceAndBlock) {
  const Account account = sample_account();
  // The cash word comes from the caller and not from the account: the account holds 777, yet
  // passing 0 must send 0.
  const Frame login = build_character_info(1, account, 1, 0);
  const Frame relog = build_character_info(1, account, 1, static_cast<std::int32_t>(account.cash));
  // The encoded player takes 1892 bytes, which puts the cash at 12 + 1892 = 1904, the block
  // password at 1908 and its status at 1924.
  EXPECT_EQ(slice(login, 12, 1892), encode_player(account.characters[1]));
  EXPECT_EQ(slice(login, 12, 6), str_bytes("Knight", 6));
  EXPECT_EQ(i32_at(login, 1904), 0);
  EXPECT_EQ(i32_at(relog, 1904), 777);
  EXPECT_EQ(slice(login, 1908, 16), Bytes(account.blockPassword.bytes.begin(), account.blockPassword.bytes.end()));
  EXPECT_EQ(login.at(1908 + 15), 0x55);
  EXPECT_EQ(i32_at(login, 1924), -2);
}

// Checks the whole frame of 1728 bytes, gaps included, so that a field that moves is caught at its
// new place as well as its old one. The base record of 824 bytes from 16 ends at 840, and 32
// affects of 8 bytes from 1112 end at 1368.
TEST(Replies, CharacterDataOffsets) {
  const Player p = sample_player();
  const Frame f = build_character_data(1, p, 7);
  // The position is sent on its own ahead of the base record, which holds lastPosition as well.
  EXPECT_EQ(u16_at(f, 12), 2100);
  EXPECT_EQ(u16_at(f, 14), 2107);
  EXPECT_EQ(slice(f, 16, 824), encoded(p.base));
  EXPECT_EQ(slice(f, 16, 6), str_bytes("Knight", 6));
  EXPECT_TRUE(all_zero(f, 840, 216));
  EXPECT_EQ(u16_at(f, 1056), 7);
  EXPECT_TRUE(all_zero(f, 1058, 4));
  EXPECT_EQ(slice(f, 1062, 16), Bytes(p.skillbar2.begin(), p.skillbar2.end()));
  EXPECT_TRUE(all_zero(f, 1078, 34));
  // Two single bytes, then 700 as BC 02 and 123456 as 40 E2 01 00.
  EXPECT_EQ(slice(f, 1112, 8), (Bytes{9, 8, 0xBC, 0x02, 0x40, 0xE2, 0x01, 0x00}));
  // The last affect starts at 1112 + 31 * 8 = 1360, and its 32-bit value lies 4 bytes further on.
  EXPECT_EQ(u32_at(f, 1112 + 31 * 8 + 4), 0xA0B0C0D0u);
  EXPECT_TRUE(all_zero(f, 1368, 360));
  // A relog slot outside 0..3 goes out as its low 16 bits.
  EXPECT_EQ(u16_at(build_character_data(1, p, -1), 1056), 0xFFFF);
}

// Both replies have the same body: a zero word at 12, then the full character list, which ends at
// 16 + 904 = 920.
TEST(Replies, CharacterListRepliesFollowAZeroWord) {
  const Account account = sample_account();
  for (const Frame& f : {build_character_create_ok(1, account), build_character_delete_ok(1, account)}) {
    EXPECT_EQ(u32_at(f, 12), 0u);
    EXPECT_EQ(slice(f, 16, 904), encoded(build_character_list(account)));
  }
}

TEST(Replies, NamesAndKeys) {
  const Account account = sample_account();
  // The stored form includes the byte behind the text, so comparing with it proves that the field
  // is sent as kept in the account.
  const Bytes stored(account.username.bytes.begin(), account.username.bytes.end());

  const Frame kick = build_account_kick(5, account.username);
  EXPECT_EQ(slice(kick, 12, 16), stored);
  EXPECT_EQ(u32_at(kick, 28), 0u);

  const std::string key = "*1 123 456 789 100 200 300 400 500 7";
  const Frame issued = build_tempkey_issued(1, account.username, text_field<52>(key));
  EXPECT_EQ(slice(issued, 12, 16), stored);
  // The key field is 52 bytes wide, and what the key does not fill must be zero.
  EXPECT_EQ(slice(issued, 28, 52), str_bytes(key, 52));
  const std::string full(52, '9');  // a key filling the field has no terminator
  EXPECT_EQ(slice(build_tempkey_issued(1, account.username, text_field<52>(full)), 28, 52), str_bytes(full, 52));

  // The two numbers pass through as given, in the order of the arguments.
  const Frame presence = build_friend_presence(text_field<16>("Knight"), 2, 0);
  EXPECT_EQ(slice(presence, 12, 16), str_bytes("Knight", 16));
  EXPECT_EQ(i32_at(presence, 28), 2);
  EXPECT_EQ(i32_at(presence, 32), 0);
}

// Behind the client id at 12 come 30 names of 16 bytes from 16, then 30 status bytes from 496 and
// 30 channel bytes from 526, up to 556. A status of 1 goes with a friend who is online and 2 with
// one who is not or with an empty place.
TEST(Replies, FriendListStatusReplyMarksEmptyPlacesOffline) {
  std::array<TextField<16>, kFriends> friends{};
  std::array<std::uint8_t, kFriends> channels{};
  friends[0].set("Alice");
  channels[0] = 2;             // online on server slot 1
  friends[1].bytes[5] = 0x41;  // empty place (first byte 0) with stray bytes
  // A channel on an empty place must not count: the reply still says status 2 and channel 0.
  channels[1] = 3;
  friends[29].set("Bob");  // not online
  friends[29].bytes[10] = 0x42;  // stray byte behind the name's end
  const Frame f = build_friend_list_status_reply(42, friends, channels);

  // The client id appears a second time in the body, in addition to the header.
  EXPECT_EQ(u32_at(f, 12), 42u);
  EXPECT_EQ(slice(f, 16, 16), str_bytes("Alice", 16));
  EXPECT_EQ(f.at(496), 1);
  EXPECT_EQ(f.at(526), 2);

  // The stray byte must not go out; a place whose first byte is 0 is sent as 16 zero bytes.
  EXPECT_TRUE(all_zero(f, 16 + 16, 16));
  EXPECT_EQ(f.at(497), 2);
  EXPECT_EQ(f.at(527), 0);

  // Names are cut clean at their end here, unlike the account names in other replies, which keep
  // the bytes behind the text.
  EXPECT_EQ(slice(f, 16 + 29 * 16, 16), str_bytes("Bob", 16));
  EXPECT_EQ(f.at(496 + 29), 2);
  EXPECT_EQ(f.at(526 + 29), 0);

  // The untouched places between the two ends must read as offline too, not as zero.
  for (std::size_t i = 2; i < 29; ++i) {
    EXPECT_EQ(f.at(496 + i), 2) << i;
    EXPECT_EQ(f.at(526 + i), 0) << i;
  }
}

// Takes a notice from the received frame to the one sent out. The body of 20 bytes is shorter than
// the 96-byte text field and has no terminator, so decoding must accept it and the rest, 32 to
// 107, must be zero.
TEST(Replies, NoticeBroadcastFromReceivedBody) {
  Bytes request(12 + 20, 0);
  put_str(request, 12, "ABCDEFGHIJKLMNOPQRST");
  const auto notice = decode_notice_broadcast(request);
  ASSERT_TRUE(notice);
  const Frame f = build_notice_broadcast(4, notice->text);
  ASSERT_EQ(f.size(), 108u);
  EXPECT_EQ(frame_client_id(f), 4);
  EXPECT_EQ(slice(f, 12, 20), str_bytes("ABCDEFGHIJKLMNOPQRST", 20));
  EXPECT_TRUE(all_zero(f, 32, 76));
}

TEST(Replies, SealInfoForms) {
  const Frame f = build_seal_info(1, sample_seal());
  EXPECT_EQ(i32_at(f, 12), 301);
  // Nineteen 16-bit numbers from 16 on: nine from face to unk3, a zero, then the nine skills. They
  // end at 16 + 38 = 54, where the quest follows.
  const std::int16_t summary[] = {21, 400, -1, 5, 6, 7, 2, 8, 9, 0, 55, -1, 96, 97, 98, 99, 100, 101, 102};
  for (std::size_t i = 0; i < std::size(summary); ++i) {
    EXPECT_EQ(static_cast<std::int16_t>(u16_at(f, 16 + 2 * i)), summary[i]) << i;
  }
  EXPECT_EQ(static_cast<std::int16_t>(u16_at(f, 54)), -3);

  const Frame missing = build_seal_info(1, std::nullopt);
  // A seal that does not exist gets a shorter reply, with -1 in place of the number and no
  // summary.
  ASSERT_EQ(missing.size(), 16u);
  EXPECT_EQ(i32_at(missing, 12), -1);
}

// Each guild takes 128 bytes at 12 + 128 * id: the name in 16, three texts of 32 each, then
// kingdom, fame, citizen and value as 32-bit words. The id decides the place, so missing ids leave
// gaps.
TEST(Replies, GuildListCutsTextsAndWidensKingdom) {
  std::map<std::uint32_t, Guild> guilds;
  // A kingdom above 127 shows whether the single byte is widened unsigned: 200 must become C8 00
  // 00 00, without a sign spread into the upper bytes.
  guilds[0] = Guild{.fame = -4,
                    .kingdom = 200,
                    .citizen = 5,
                    .guildValue = 6,
                    .name = "TwentyCharacterName!",
                    .sub1 = std::string(40, 's'),
                    .sub2 = "two",
                    .sub3 = ""};
  guilds[39] = Guild{.fame = 1, .name = "Last"};
  // Id 40 has no place, as the table holds ids 0 to 39; the frame must neither grow nor be written
  // past its end.
  guilds[40] = Guild{.name = "Beyond"};
  const Frame f = build_guild_list(9, guilds);
  ASSERT_EQ(f.size(), 5132u);

  EXPECT_EQ(slice(f, 12, 16), str_bytes("TwentyCharacterName!", 16));
  // A text of 40 letters fills the field's 32 bytes completely, leaving no room for a terminator.
  EXPECT_EQ(slice(f, 28, 32), Bytes(32, 's'));
  EXPECT_EQ(slice(f, 60, 32), str_bytes("two", 32));
  EXPECT_TRUE(all_zero(f, 92, 32));
  EXPECT_EQ(slice(f, 124, 4), (Bytes{200, 0, 0, 0}));
  EXPECT_EQ(i32_at(f, 128), -4);
  EXPECT_EQ(i32_at(f, 132), 5);
  EXPECT_EQ(i32_at(f, 136), 6);

  // Ids absent from the map must come out as zero bytes.
  for (std::size_t id = 1; id < 39; ++id) EXPECT_TRUE(all_zero(f, 12 + 128 * id, 128)) << id;
  // Place 39 starts at 5004. Its fame is 16 + 3 * 32 + 4 = 116 bytes in, after the name, the texts
  // and the kingdom.
  const std::size_t last = 12 + 128 * 39;
  EXPECT_EQ(slice(f, last, 16), str_bytes("Last", 16));
  EXPECT_EQ(i32_at(f, last + 116), 1);
}

TEST(Replies, DeliveriesAndBan) {
  const Item item{3443, 59, 1, 59, 45, 0, 0};
  // A negative amount must pass unchanged, which a field treated as unsigned or clamped at zero
  // would not allow.
  const Frame cash = build_cash_delivery(1, "HERO", -50);
  const Frame delivered = build_item_delivery(1, "AVERYLONGACCOUNTNAME", item);
  const Frame ban = build_ban_notice(1, "HERO", 2, DateTime{1, 2, 2030, 3, 4, 5});

  EXPECT_EQ(u32_at(cash, 12), 0u);
  EXPECT_EQ(slice(cash, 16, 16), str_bytes("HERO", 16));
  EXPECT_EQ(i32_at(cash, 32), -50);

  EXPECT_EQ(u32_at(delivered, 12), 0u);
  // The account name of 20 letters is cut to the field's 16, with no terminator.
  EXPECT_EQ(slice(delivered, 16, 16), str_bytes("AVERYLONGACCOUNT", 16));
  // 3443 is 0x0D73, so the low byte 73 comes first.
  EXPECT_EQ(slice(delivered, 32, 8), (Bytes{0x73, 0x0D, 59, 1, 59, 45, 0, 0}));

  EXPECT_EQ(slice(ban, 12, 16), str_bytes("HERO", 16));
  EXPECT_EQ(u32_at(ban, 28), 2u);
  EXPECT_EQ(i32_at(ban, 32), 1);
  // The date starts at 32, so the year lies at 40 and the second at 52.
  EXPECT_EQ(i32_at(ban, 40), 2030);
  EXPECT_EQ(i32_at(ban, 52), 5);
}

TEST(Replies, SmallBodies) {
  ServerEntries entries{};
  // The first and last byte of ten entries of 20 bytes mark both ends of the table; the last one
  // lands at 12 + 199 = 211.
  entries[0][0] = 0xAA;
  entries[9][19] = 0xBB;
  const Frame table = build_server_info_table(entries);
  EXPECT_EQ(table.at(12), 0xAA);
  EXPECT_EQ(table.at(12 + 9 * 20 + 19), 0xBB);

  struct Word {
    const char* name;
    Frame frame;
    std::size_t offset;
    std::int32_t value;
  };
  // Negative numbers test the sign, and -70000 does not fit 16 bits, so a value cut to a short
  // would be noticed.
  const Word words[] = {
      {"SapphireChange", build_sapphire_change(-3), 12, -3},
      {"EventClaimed", build_event_claimed(4), 12, 4},
      {"SealCreated", build_seal_created(1, 3), 12, 3},
      {"ShopPurchased shop", build_shop_purchased(1, 9, -1), 12, 9},
      {"ShopPurchased entry", build_shop_purchased(1, 9, -1), 16, -1},
      {"ValueTable1Set index", build_value_table1_set(65534, -70000), 12, 65534},
      {"ValueTable1Set value", build_value_table1_set(65534, -70000), 16, -70000},
      {"ValueTable2Set zero", build_value_table2_set(1, 5), 20, 0},
      {"TokenOk", build_token_ok(1), 28, 0},
  };
  for (const auto& w : words) EXPECT_EQ(i32_at(w.frame, w.offset), w.value) << w.name;
  EXPECT_TRUE(all_zero(build_token_ok(1), 12, 20));

  const Frame notice = build_text_notice(1, "Recebido pedido para entrar no jogo");
  // The slice runs to the end of the frame, so this also shows that no terminator or padding
  // follows the 35 bytes of text.
  EXPECT_EQ(slice(notice, 12, notice.size() - 12), str_bytes("Recebido pedido para entrar no jogo", 35));
}

// ---------------------------------------------------------------------------
// Request decoders

// A frame of `length` bytes whose byte i holds i mod 251, so a field read
// from the wrong offset shows up as a wrong value.
Bytes patterned(std::size_t length) {
  Bytes f(length);
  // With 256 as the divisor, offsets 256 apart would hold equal bytes; with 251, byte 0 holds 0
  // and byte 256 holds 5.
  for (std::size_t i = 0; i < length; ++i) f[i] = static_cast<std::uint8_t>(i % 251);
  return f;
}

// The decoder has to succeed from needed on, even where the request's minimum is larger.
struct DecoderCase {
  const char* name;
  std::function<bool(FrameBytes)> decodes;
  std::size_t needed;   // shortest frame holding every field read
  std::size_t minimum;  // the request's minimum frame length
};

// The decoders return different types, so this wraps each one into a function that only tells
// whether it succeeded. T is deduced from the decoder passed in.
template <typename T>
std::function<bool(FrameBytes)> by(std::optional<T> (*decode)(FrameBytes)) {
  return [decode](FrameBytes f) { return decode(f).has_value(); };
}

TEST(Requests, EveryDecoderIsSafeForEveryShortLength) {
  const DecoderCase cases[] = {
      {"AccountLogin", by(decode_account_login), 100, 116},
      {"CharacterCreateBlank", by(decode_character_create_blank), 36, 36},
      {"CharacterCreate", by(decode_character_create), 44, 44},
      {"CharacterLogin", by(decode_character_login), 16, 32},
      {"CharacterDelete", by(decode_character_delete), 44, 44},
      {"CharacterSave", by(decode_save_body), 3608, 3608},
      {"SubCharacterCreate", by(decode_sub_character_create), 36, 52},
      {"TempkeyRequest", by(decode_tempkey_request), 20, 20},
      {"GuildCreate", by(decode_guild_create), 40, 40},
      {"GuildSetValue", by(decode_guild_set_value), 24, 24},
      {"GuildSetText", by(decode_guild_set_text), 34, 34},
      {"ShopPurchase", by(decode_shop_purchase), 20, 20},
      {"ShopSetStock", by(decode_shop_set_stock), 24, 24},
      {"ServerInfoReport", by(decode_server_info_report), 32, 32},
      {"SapphireChange", by(decode_sapphire_change), 16, 16},
      {"ServerStatusReport", by(decode_server_status_report), 20, 20},
      {"NoticeBroadcast", by(decode_notice_broadcast), 12, 12},
      {"EventClaim", by(decode_event_claim), 12, 12},
      {"SealOpen", by(decode_seal_open), 50, 50},
      {"SealInfo", by(decode_seal_info), 16, 16},
      {"ValueTableSet", by(decode_value_table_set), 20, 20},
      {"TokenCheck", by(decode_token_check), 32, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A field read beyond the minimum would make a frame of the permitted length undecodable.
    ASSERT_LE(c.needed, c.minimum);
    for (std::size_t length = 0; length <= c.minimum; ++length) {
      // Exactly sized, so a read past the end leaves the allocation.
      const Bytes frame = patterned(length);
      // Tests the boundary from both sides. An account login must fail at 99 bytes and succeed
      // from 100 on, although its minimum is 116.
      EXPECT_EQ(c.decodes(frame), length >= c.needed) << "length " << length;
    }
  }
}

// The password lies at 12 in 12 bytes, the name at 24 in 16, the relog key at 40 in 52, and the
// force word at 96.
TEST(Requests, AccountLoginFields) {
  Bytes f(116, 0);
  put_str(f, 12, "abc");
  // The password occupies 12 to 23, and byte 15 is its terminator. The x at 16 must not make the
  // decoded password differ from abc.
  f[16] = 'x';  // after the terminator: not part of the text
  put_str(f, 24, "PlayerOne");
  put_str(f, 40, "*1 100 200 300 400 500 600 700 800 2");
  // A conspicuous value in the word just before force: reading four bytes too early would give it
  // instead of 1.
  put_le(f, 92, 0xFFFFFFFF, 4);
  put_le(f, 96, 1, 4);
  const auto q = decode_account_login(f);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->password, text_field<12>("abc"));
  EXPECT_EQ(q->name, text_field<16>("PlayerOne"));
  EXPECT_EQ(q->relogKey, text_field<52>("*1 100 200 300 400 500 600 700 800 2"));
  EXPECT_EQ(q->force, 1u);
}

// Unlike the login fields, the name of a new character keeps its 16 bytes untouched, including
// what lies behind the terminator.
TEST(Requests, RawNamesAreKeptAsReceived) {
  Bytes f(44, 0);
  put_le(f, 12, static_cast<std::uint32_t>(-1), 4);
  put_str(f, 16, "Mage");
  f[25] = 0xA1;  // beyond the text, still part of the stored bytes
  put_le(f, 32, 17, 4);
  put_le(f, 36, 0x1234, 4);
  put_le(f, 40, static_cast<std::uint32_t>(-1), 4);
  const auto q = decode_character_create(f);
  ASSERT_TRUE(q);
  // All bits set must come back as -1, not as a large positive slot.
  EXPECT_EQ(q->slot, -1);
  EXPECT_EQ(slice(f, 16, 16), Bytes(q->name.bytes.begin(), q->name.bytes.end()));
  EXPECT_EQ(q->face, 17u);
  EXPECT_EQ(q->classInfo, 0x1234u);
  EXPECT_EQ(q->mortalSlot, -1);
}

// Works out what patterned holds at an offset, independently of the decoders: pat32(12) joins 0C
// 0D 0E 0F to 0x0F0E0D0C.
std::uint32_t pat32(std::size_t off) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<std::uint8_t>((off + i) % 251)} << (8 * i);
  return v;
}
// Keeps the low half, which in little-endian order is the two bytes at off and off + 1.
std::uint16_t pat16(std::size_t off) { return static_cast<std::uint16_t>(pat32(off)); }
template <std::size_t N>
std::array<std::uint8_t, N> pat_bytes(std::size_t off) {
  std::array<std::uint8_t, N> b;
  for (std::size_t i = 0; i < N; ++i) b[i] = static_cast<std::uint8_t>((off + i) % 251);
  return b;
}

// One frame of 64 bytes is long enough for every decoder used here, and since its bytes give away
// their offset, a comparison with the pattern checks the place of a field. Signed fields are
// converted to unsigned first, to compare bit for bit.
TEST(Requests, SmallLayoutsReadTheirOffsets) {
  const Bytes f = patterned(64);
  const auto blank = decode_character_create_blank(f);
  ASSERT_TRUE(blank);
  EXPECT_EQ(static_cast<std::uint32_t>(blank->slot), pat32(12));
  EXPECT_EQ(blank->name.bytes, pat_bytes<16>(16));
  EXPECT_EQ(blank->classId, pat32(32));

  const auto del = decode_character_delete(f);
  ASSERT_TRUE(del);
  EXPECT_EQ(del->password.bytes, pat_bytes<12>(32));

  const auto sub = decode_sub_character_create(f);
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->classId, pat32(16));
  EXPECT_EQ(sub->learn, pat32(20));
  // The word at 24 lies between learn and faceGroup and is not checked; faceGroup must come from
  // 28.
  EXPECT_EQ(sub->faceGroup, pat32(28));
  EXPECT_EQ(sub->slot, pat32(32));

  const auto tempkey = decode_tempkey_request(f);
  ASSERT_TRUE(tempkey);
  EXPECT_EQ(static_cast<std::uint32_t>(tempkey->kind), pat32(12));
  EXPECT_EQ(static_cast<std::uint32_t>(tempkey->slotValue), pat32(16));

  const auto create = decode_guild_create(f);
  ASSERT_TRUE(create);
  EXPECT_EQ(create->name.bytes, pat_bytes<16>(12));
  // The kingdom is a single byte, so it equals its own offset, 28. The citizen word starts at 32,
  // not right behind it.
  EXPECT_EQ(create->kingdom, 28);
  EXPECT_EQ(static_cast<std::uint32_t>(create->citizen), pat32(32));
  EXPECT_EQ(create->guildId, pat32(36));

  const auto value = decode_guild_set_value(f);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->selector, pat32(12));
  EXPECT_EQ(static_cast<std::uint32_t>(value->value), pat32(16));
  EXPECT_EQ(value->guildId, pat32(20));

  const auto text = decode_guild_set_text(f);
  ASSERT_TRUE(text);
  // This request uses 16-bit fields, which puts the text at 16 and the clear word straight behind
  // it at 32.
  EXPECT_EQ(static_cast<std::uint16_t>(text->guildId), pat16(12));
  EXPECT_EQ(text->selector, pat16(14));
  EXPECT_EQ(text->text.bytes, pat_bytes<16>(16));
  EXPECT_EQ(text->clear, pat16(32));

  const auto stock = decode_shop_set_stock(f);
  ASSERT_TRUE(stock);
  EXPECT_EQ(static_cast<std::uint32_t>(stock->shop), pat32(12));
  EXPECT_EQ(static_cast<std::uint32_t>(stock->entry), pat32(16));
  EXPECT_EQ(static_cast<std::uint32_t>(stock->avaible), pat32(20));

  const auto purchase = decode_shop_purchase(f);
  ASSERT_TRUE(purchase);
  EXPECT_EQ(static_cast<std::uint32_t>(purchase->entry), pat32(16));

  // From here on the results are dereferenced directly; the frame is longer than any of these
  // decoders needs.
  EXPECT_EQ(decode_server_info_report(f)->entry, pat_bytes<20>(12));
  EXPECT_EQ(static_cast<std::uint32_t>(decode_sapphire_change(f)->mode), pat32(12));
  EXPECT_EQ(decode_server_status_report(f)->marker, pat32(12));
  EXPECT_EQ(decode_server_status_report(f)->statusWord, pat32(16));
  EXPECT_EQ(decode_seal_open(f)->place, pat32(16));
  // The name starts at 34, off any four-byte boundary, and ends at 50, the shortest length this
  // decoder accepts.
  EXPECT_EQ(decode_seal_open(f)->name.bytes, pat_bytes<16>(34));
  EXPECT_EQ(static_cast<std::uint32_t>(decode_seal_info(f)->number), pat32(12));
  EXPECT_EQ(decode_value_table_set(f)->index, pat32(12));
  EXPECT_EQ(static_cast<std::uint32_t>(decode_value_table_set(f)->value), pat32(16));
  EXPECT_EQ(decode_token_check(f)->token.bytes, pat_bytes<16>(12));
  EXPECT_EQ(static_cast<std::uint32_t>(decode_token_check(f)->mode), pat32(28));
  EXPECT_EQ(static_cast<std::uint32_t>(decode_character_login(f)->slot), pat32(12));
}

TEST(Requests, PaddedBodies) {
  struct Case {
    std::size_t body;
    std::size_t kept;
  };
  // An empty body, a short one, one that fills the 96-byte field exactly and one that overflows
  // it: the first three are kept whole, the last is cut to 96.
  for (const Case c : {Case{0, 0}, Case{5, 5}, Case{96, 96}, Case{200, 96}}) {
    SCOPED_TRACE(c.body);
    Bytes f(12 + c.body, 'n');
    const auto notice = decode_notice_broadcast(f);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text.raw(), std::string(c.kept, 'n'));
  }

  // Three bytes arrive for a field of 16; the zero in the middle is data and must not end the
  // copy, and the other 13 bytes are filled with zero.
  Bytes claim_frame(12, 0);
  for (std::uint8_t b : {1, 0, 3}) claim_frame.push_back(b);
  const auto claim = decode_event_claim(claim_frame);
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->claim, (std::array<std::uint8_t, 16>{1, 0, 3}));
  std::array<std::uint8_t, 16> nines;
  nines.fill(9);
  EXPECT_EQ(decode_event_claim(Bytes(12 + 30, 9))->claim, nines);  // cut at 16
}

// A save frame with a distinctive value in every field of the body.
Bytes sample_save_frame(const Player& player) {
  // 3608 bytes is the shortest frame the decoder accepts. The fields below follow the order of the
  // layout, and zeros remain wherever nothing is written.
  Bytes f(3608, 0);
  put_le(f, 12, static_cast<std::uint32_t>(-7), 4);
  // The player's 1892 bytes reach from 16 to 1907, directly before the storage.
  put_bytes(f, 16, encode_player(player));
  put_bytes(f, 1908, encoded(Item{601, 1, 2, 3, 4, 5, 6}));
  // The last of 128 items, at 1908 + 1016 = 2924; the storage gold follows at 2932.
  put_bytes(f, 1908 + 127 * 8, encoded(Item{602, 0, 0, 0, 0, 0, 9}));
  put_le(f, 2932, 0xCAFE, 4);
  put_bytes(f, 2936, Bytes{11, 12, 13, 14});
  for (std::size_t i = 0; i < 16; ++i) f[2940 + i] = static_cast<std::uint8_t>(100 + i);
  put_str(f, 2956, "HERO");
  f[2965] = 'z';  // past the text's end
  put_le(f, 2972, 1, 4);
  put_str(f, 2976, "Alice");
  // The last of 30 friends, at 2976 + 464 = 3440, ends where the block password begins.
  put_str(f, 2976 + 29 * 16, "Zed");
  put_str(f, 3456, "blk");
  put_le(f, 3472, static_cast<std::uint32_t>(-3), 4);
  put_le(f, 3476, 12345, 4);
  // Converted to 64 bits before writing, so that the sign fills all eight bytes.
  put_le(f, 3480, static_cast<std::uint64_t>(-99), 8);
  put_le(f, 3488, 2, 4);
  put_bytes(f, 3492, encoded(DateTime{1, 2, 2030, 4, 5, 6}));
  put_le(f, 3516, 2100, 2);
  put_le(f, 3518, 2200, 2);
  // All ones in 16 bits, which must be read as -1. The different word behind it would spoil a
  // 32-bit read.
  put_le(f, 3520, 0xFFFF, 2);
  put_le(f, 3522, 0xEEEE, 2);  // not read
  put_le(f, 3524, 0x0102030405060708ull, 8);
  put_bytes(f, 3532, Bytes{0, 2, 0, 1, 0, 0, 255, 0x77});  // the eighth byte is not read
  put_le(f, 3540, 51, 4);
  put_le(f, 3544, 6, 4);
  put_le(f, 3548, 70, 4);
  put_bytes(f, 3552, encoded(DateTime{7, 8, 2031, 9, 10, 11}));
  put_bytes(f, 3576, encoded(DateTime{12, 1, 2032, 13, 14, 15}));
  // The top bit is set, so the value survives only as an unsigned 64-bit number. It ends at 3608
  // and is the last field.
  put_le(f, 3600, 0xF0E0D0C0B0A09080ull, 8);
  return f;
}

// Compares the decoded body with what sample_save_frame wrote, field by field in the same order,
// so the two have to be changed together.
TEST(Requests, SaveBodyFieldsAtTheirOffsets) {
  const Player player = sample_player();
  const Bytes f = sample_save_frame(player);
  const auto b = decode_save_body(f);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->slot, -7);
  // The whole player is compared, so encode_player and the decoder must agree on every field the
  // sample fills.
  EXPECT_EQ(b->player, player);
  EXPECT_EQ(b->storageItems[0], (Item{601, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(b->storageItems[127], (Item{602, 0, 0, 0, 0, 0, 9}));
  // An item between the two that were filled must stay empty.
  EXPECT_EQ(b->storageItems[1], Item{});
  EXPECT_EQ(b->storageGold, 0xCAFEu);
  EXPECT_EQ(b->skillbar1, (std::array<std::uint8_t, 4>{11, 12, 13, 14}));
  EXPECT_EQ(b->skillbar2[0], 100);
  EXPECT_EQ(b->skillbar2[15], 115);
  // The byte planted behind the text must not make the name differ.
  EXPECT_EQ(b->accountName, text_field<16>("HERO"));
  EXPECT_EQ(b->offline, 1u);
  EXPECT_EQ(b->friends[0], text_field<16>("Alice"));
  EXPECT_EQ(b->friends[29], text_field<16>("Zed"));
  EXPECT_TRUE(b->friends[1].empty());
  EXPECT_EQ(b->blockPassword, text_field<16>("blk"));
  EXPECT_EQ(b->blockStatus, -3);
  EXPECT_EQ(b->cash, 12345u);
  EXPECT_EQ(b->insignia, -99);
  EXPECT_EQ(b->banType, 2u);
  EXPECT_EQ(b->banDate, (DateTime{1, 2, 2030, 4, 5, 6}));
  EXPECT_EQ(b->position, (Position{2100, 2200}));
  EXPECT_EQ(b->charslot, -1);
  EXPECT_EQ(b->unique, 0x0102030405060708);
  // Any nonzero byte counts as true: the frame holds 0, 2, 0, 1, 0, 0, 255.
  EXPECT_EQ(b->dailyReceived, (std::array<bool, kDailyFlags>{false, true, false, true, false, false, true}));
  EXPECT_EQ(b->weekyear, 51);
  EXPECT_EQ(b->waterDay, 6);
  EXPECT_EQ(b->waterTotal, 70);
  EXPECT_EQ(b->divina, (DateTime{7, 8, 2031, 9, 10, 11}));
  EXPECT_EQ(b->sephira, (DateTime{12, 1, 2032, 13, 14, 15}));
  EXPECT_EQ(b->singleGift, 0xF0E0D0C0B0A09080ull);
}

TEST(Requests, SaveBodyNeedsItsLastField) {
  const Bytes full = sample_save_frame(sample_player());
  // One byte short, 3607, cuts into the last field, and the decoder must then refuse the whole
  // body instead of returning part of it.
  EXPECT_FALSE(decode_save_body(Bytes(full.begin(), full.end() - 1)));
  Bytes longer = full;
  longer.resize(4000, 0xEE);  // bytes after the layout are ignored
  const auto b = decode_save_body(longer);
  ASSERT_TRUE(b);
  // The last field must still come from its fixed offset, not from the end of the longer frame,
  // where the filler 0xEE is.
  EXPECT_EQ(b->singleGift, 0xF0E0D0C0B0A09080ull);
}

}  // namespace
}  // namespace quorv
