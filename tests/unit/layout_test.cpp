/*
 * Pins the byte layout of the game records to offsets written out by hand, so a field that moves
 * in the encoder or the decoder fails a test. The first layout tests hand a table of offsets and
 * setters to check_layout, which compares both directions. Later tests work on whole account
 * images: padding, flag bytes, short and long input, and the character list built from an account.
 * The last group writes template files to a temporary folder and checks how their size decides the
 * way they load. The literal offsets matter: ones derived from the record code would shift along
 * with it and hide a change.
 */
#include "records/layout.h"

#include "wire/character_list.h"
#include "config/class_templates.h"
#include "support/byte_fixtures.h"
#include "support/sample_account.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorv {
namespace {

using testing::Bytes;
using testing::encoded;
using testing::put_le;

// Up to eight characters of text as the little-endian number of their bytes.
constexpr std::uint64_t text_le(std::string_view s) {
  std::uint64_t v = 0;
  // The first character becomes the lowest byte, so put_le writes the text back in reading order:
  // "Hero" gives 0x6F726548. The cast to unsigned char keeps a byte above 0x7F from being
  // sign-extended over the higher characters.
  for (std::size_t i = 0; i < s.size(); ++i) v |= std::uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
  return v;
}

// One field of a layout: where it lands, and how to set it in the record.
template <typename R>
struct FieldAt {
  std::size_t offset;
  std::size_t width;
  // Holds the raw bits expected in the bytes, so a negative field is listed in two's complement:
  // -1 in four bytes is 0xFFFFFFFF.
  std::uint64_t value;
  // A plain function pointer, so the lambdas in the tables cannot capture anything. That is why
  // each one repeats its value instead of reading it from the entry; the two must be kept equal by
  // hand.
  void (*set)(R&);
};

// Sets every listed field, builds the expected bytes by hand, and checks the
// encoder against them and the decoder back from them.
template <typename R, typename Decode>
void check_layout(std::size_t size, const std::vector<FieldAt<R>>& fields, Decode decode) {
  // A field missing from the list keeps its initial value, and since the expected bytes start as
  // zeros it must encode as zero. Padding between fields is checked the same way.
  R record{};
  Bytes expected(size, 0);
  for (const FieldAt<R>& f : fields) {
    f.set(record);
    put_le(expected, f.offset, f.value, f.width);
  }
  EXPECT_EQ(encoded(record), expected);
  // The decoder reads the hand-built bytes, not the encoder's output, so the same mistake made in
  // both directions cannot cancel out.
  ByteCursor c(expected);
  std::optional<R> back = decode(c);
  // Stops before the empty optional is dereferenced. A failed ASSERT returns only from this
  // helper, so the calling test still runs its next check_layout.
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, record);
  // The cursor must end exactly at the record size, trailing padding included, or the next record
  // in a larger image would start at the wrong byte.
  EXPECT_EQ(c.position(), size);
}

TEST(ByteCursor, StaysFailedAfterAShortRead) {
  const Bytes two = {0x01, 0x02};
  ByteCursor c(two);
  // Four bytes are asked for and two exist, so the read yields zero and marks the cursor as failed
  // instead of returning a partial number.
  EXPECT_EQ(c.u32(), 0u);
  EXPECT_FALSE(c.ok());
  EXPECT_EQ(c.u8(), 0u);  // the two bytes are still there, but must not be read
  EXPECT_EQ(c.remaining(), 0u);
}

TEST(SmallRecordLayout, DateTimeItemAffect) {
  // Six four-byte numbers in the order day, month, year, hour, minute, second. Setting the last
  // one to -1 shows that a negative value keeps all 32 bits.
  check_layout<DateTime>(kDateTimeSize,
                         {
                             {0, 4, 1, [](DateTime& v) { v.day = 1; }},
                             {4, 4, 12, [](DateTime& v) { v.month = 12; }},
                             {8, 4, 2024, [](DateTime& v) { v.year = 2024; }},
                             {12, 4, 23, [](DateTime& v) { v.hour = 23; }},
                             {16, 4, 58, [](DateTime& v) { v.minute = 58; }},
                             {20, 4, 0xFFFFFFFF, [](DateTime& v) { v.second = -1; }},
                         },
                         decode_date_time);
  // An item takes eight bytes: a two-byte id, then three pairs of single bytes. The item arrays in
  // the larger records step by this size.
  check_layout<Item>(kItemSize,
                     {
                         {0, 2, 0x1234, [](Item& v) { v.itemId = 0x1234; }},
                         {2, 1, 1, [](Item& v) { v.ef0 = 1; }},
                         {3, 1, 2, [](Item& v) { v.efv0 = 2; }},
                         {4, 1, 3, [](Item& v) { v.ef1 = 3; }},
                         {5, 1, 4, [](Item& v) { v.efv1 = 4; }},
                         {6, 1, 5, [](Item& v) { v.ef2 = 5; }},
                         {7, 1, 0xFE, [](Item& v) { v.efv2 = 0xFE; }},
                     },
                     decode_item);
  check_layout<Affect>(kAffectSize,
                       {
                           {0, 1, 7, [](Affect& v) { v.index = 7; }},
                           {1, 1, 8, [](Affect& v) { v.master = 8; }},
                           {2, 2, 0xBEEF, [](Affect& v) { v.value = 0xBEEF; }},
                           {4, 4, 0xDEADBEEF, [](Affect& v) { v.time = 0xDEADBEEF; }},
                       },
                       decode_affect);
}

TEST(StatusLayout, EveryField) {
  // Bytes 14 and 15 are padding that brings maxHp to 16. The four mastery entries take two bytes
  // each, so checking the first at 40 and the last at 40 + 3 * 2 = 46 fixes both the start and the
  // spacing of the array.
  check_layout<Status>(kStatusSize,
                       {
                           {0, 4, 0x01020304, [](Status& v) { v.level = 0x01020304; }},
                           {4, 4, 0x0A0B, [](Status& v) { v.defense = 0x0A0B; }},
                           {8, 4, 0x0C0D, [](Status& v) { v.attack = 0x0C0D; }},
                           {12, 1, 0x11, [](Status& v) { v.merchant = 0x11; }},
                           {13, 1, 0x12, [](Status& v) { v.move = 0x12; }},
                           {16, 4, 0xFFFFFFFE, [](Status& v) { v.maxHp = -2; }},
                           {20, 4, 0x2122, [](Status& v) { v.maxMp = 0x2122; }},
                           {24, 4, 0x2324, [](Status& v) { v.curHp = 0x2324; }},
                           {28, 4, 0x2526, [](Status& v) { v.curMp = 0x2526; }},
                           {32, 2, 0x3132, [](Status& v) { v.str = 0x3132; }},
                           {34, 2, 0x3334, [](Status& v) { v.int_ = 0x3334; }},
                           {36, 2, 0x3536, [](Status& v) { v.des = 0x3536; }},
                           {38, 2, 0x3738, [](Status& v) { v.con = 0x3738; }},
                           {40, 2, 0x4142, [](Status& v) { v.mastery[0] = 0x4142; }},
                           {46, 2, 0x4748, [](Status& v) { v.mastery[3] = 0x4748; }},
                       },
                       decode_status);
}

TEST(PlayerBaseLayout, EveryFieldGroup) {
  using B = PlayerBase;
  // For nested records and arrays the table lists a few members near the edges. With a status at
  // 44 of 48 bytes, mastery[3] lands at 44 + 46 = 90 and the next status starts at 92. With 18
  // items from 140, the last byte is 140 + 17 * 8 + 7 = 283. Bytes 28 to 31 are padding before the
  // eight-byte experience.
  check_layout<B>(kPlayerBaseSize,
                  {
                      {0, 4, text_le("Hero"), [](B& v) { v.name.set("Hero"); }},
                      {16, 1, 0x16, [](B& v) { v.capeInfo = 0x16; }},
                      {17, 1, 0x17, [](B& v) { v.info = 0x17; }},
                      {18, 2, 0x1819, [](B& v) { v.guildIndex = 0x1819; }},
                      {20, 1, 0x20, [](B& v) { v.classInfo = 0x20; }},
                      {21, 1, 0x21, [](B& v) { v.affectInfo = 0x21; }},
                      {22, 2, 0x2223, [](B& v) { v.questInfo = 0x2223; }},
                      {24, 4, 0xFFFFFFFB, [](B& v) { v.gold = -5; }},
                      {32, 8, 0x0102030405060708, [](B& v) { v.experience = 0x0102030405060708; }},
                      {40, 2, 0x4041, [](B& v) { v.lastPosition.x = 0x4041; }},
                      {42, 2, 0x4243, [](B& v) { v.lastPosition.y = 0x4243; }},
                      {44, 4, 0x4445, [](B& v) { v.baseStatus.level = 0x4445; }},
                      {90, 2, 0x9091, [](B& v) { v.baseStatus.mastery[3] = 0x9091; }},
                      {92, 4, 0x9293, [](B& v) { v.currentStatus.level = 0x9293; }},
                      {130, 2, 0x1301, [](B& v) { v.currentStatus.con = 0x1301; }},
                      {140, 2, 0x1401, [](B& v) { v.equips[0].itemId = 0x1401; }},
                      {283, 1, 0x83, [](B& v) { v.equips[17].efv2 = 0x83; }},
                      {284, 2, 0x2841, [](B& v) { v.inventory[0].itemId = 0x2841; }},
                      {795, 1, 0x95, [](B& v) { v.inventory[63].efv2 = 0x95; }},
                      {796, 4, 0x79600001, [](B& v) { v.learn = 0x79600001; }},
                      {800, 4, 0x80000002, [](B& v) { v.secLearn = 0x80000002; }},
                      {804, 2, 0x0804, [](B& v) { v.statusPoint = 0x0804; }},
                      {806, 2, 0x0806, [](B& v) { v.masterPoint = 0x0806; }},
                      {808, 2, 0x0808, [](B& v) { v.skillPoint = 0x0808; }},
                      {810, 1, 0x10, [](B& v) { v.critical = 0x10; }},
                      {811, 1, 0x11, [](B& v) { v.saveMana = 0x11; }},
                      {812, 1, 0x12, [](B& v) { v.skillbar1[0] = 0x12; }},
                      {815, 1, 0x15, [](B& v) { v.skillbar1[3] = 0x15; }},
                      {816, 1, 0x16, [](B& v) { v.guildMemberType = 0x16; }},
                      {817, 1, 0x17, [](B& v) { v.reservedBytes[0] = 0x17; }},
                      {819, 1, 0x19, [](B& v) { v.reservedBytes[2] = 0x19; }},
                      {820, 4, 0x82082182, [](B& v) { v.reservedInt = static_cast<std::int32_t>(0x82082182); }},
                  },
                  decode_player_base);
}

TEST(PlayerLayout, EveryFieldGroupAfterTheBase) {
  using P = Player;
  // Eight-byte fields do not all lie on multiples of eight: hold is at 1100, sub.experience at
  // 1340 and insignia1 at 1700. Their places therefore cannot be worked out from natural
  // alignment. The dates take 24 bytes each, which puts reservedDate2.second at 1132 + 24 + 20 =
  // 1176.
  check_layout<P>(
      kPlayerSize,
      {
          {0, 4, text_le("Mage"), [](P& v) { v.base.name.set("Mage"); }},
          {820, 4, 0x0820, [](P& v) { v.base.reservedInt = 0x0820; }},
          {824, 1, 0x24, [](P& v) { v.affects[0].index = 0x24; }},
          {1076, 4, 0x10761076, [](P& v) { v.affects[31].time = 0x10761076; }},
          {1080, 8, 0x1080108110821083, [](P& v) { v.info = 0x1080108110821083; }},
          {1088, 4, 0x1088, [](P& v) { v.hallEnter = 0x1088; }},
          {1092, 4, 0x1092, [](P& v) { v.fame = 0x1092; }},
          {1096, 1, 0xFF, [](P& v) { v.pesaEnter = -1; }},
          {1097, 1, 0x97, [](P& v) { v.citizen = 0x97; }},
          {1098, 1, 0x98, [](P& v) { v.soul = 0x98; }},
          {1100, 8, 0xFFFFFFFFFFFFFFFE, [](P& v) { v.hold = -2; }},
          {1108, 1, 0x08, [](P& v) { v.skillbar2[0] = 0x08; }},
          {1123, 1, 0x23, [](P& v) { v.skillbar2[15] = 0x23; }},
          {1124, 4, 0x1124, [](P& v) { v.reservedA = 0x1124; }},
          {1128, 4, 0x1128, [](P& v) { v.mortalSlot = 0x1128; }},
          {1132, 4, 0x1132, [](P& v) { v.reservedDate1.day = 0x1132; }},
          {1176, 4, 0x1176, [](P& v) { v.reservedDate2.second = 0x1176; }},
          {1180, 4, 0x1180, [](P& v) { v.saude.day = 0x1180; }},
          {1212, 4, 0x1212, [](P& v) { v.escritura.year = 0x1212; }},
          {1248, 4, 0x1248, [](P& v) { v.revigorante.second = 0x1248; }},
          {1252, 4, 0x1252, [](P& v) { v.sub.subStatus = 0x1252; }},
          {1256, 4, 0x1256, [](P& v) { v.sub.status.level = 0x1256; }},
          {1302, 2, 0x1302, [](P& v) { v.sub.status.mastery[3] = 0x1302; }},
          {1304, 2, 0x1304, [](P& v) { v.sub.equips[0].itemId = 0x1304; }},
          {1319, 1, 0x19, [](P& v) { v.sub.equips[1].efv2 = 0x19; }},
          {1320, 1, 0x20, [](P& v) { v.sub.skillbar[0] = 0x20; }},
          {1339, 1, 0x39, [](P& v) { v.sub.skillbar[19] = 0x39; }},
          {1340, 8, 0x1340134113421343, [](P& v) { v.sub.experience = 0x1340134113421343; }},
          {1348, 4, 0x1348, [](P& v) { v.sub.learn = 0x1348; }},
          {1352, 4, 0x1352, [](P& v) { v.sub.secLearn = 0x1352; }},
          {1356, 1, 0x56, [](P& v) { v.sub.affects[0].index = 0x56; }},
          {1608, 4, 0x1608, [](P& v) { v.sub.affects[31].time = 0x1608; }},
          {1612, 8, 0x1612161316141615, [](P& v) { v.sub.questInfo = 0x1612161316141615; }},
          {1620, 1, 0x20, [](P& v) { v.sub.soul = 0x20; }},
          {1624, 4, 0x1624, [](P& v) { v.reservedInt2 = 0x1624; }},
          {1628, 2, 0x1628, [](P& v) { v.nightmares[0].x = 0x1628; }},
          {1638, 2, 0x1638, [](P& v) { v.nightmares[2].y = 0x1638; }},
          {1640, 4, 0x1640, [](P& v) { v.counters.pvmMob = 0x1640; }},
          {1644, 4, 0x1644, [](P& v) { v.counters.pvmDeath = 0x1644; }},
          {1648, 4, 0x1648, [](P& v) { v.counters.pvmBoss = 0x1648; }},
          {1652, 4, 0x1652, [](P& v) { v.counters.pvpKill = 0x1652; }},
          {1656, 4, 0x1656, [](P& v) { v.counters.pvpDeath = 0x1656; }},
          {1660, 4, 0x1660, [](P& v) { v.reservedCounters[0] = 0x1660; }},
          {1696, 4, 0x1696, [](P& v) { v.reservedCounters[9] = 0x1696; }},
          {1700, 8, 0x1700, [](P& v) { v.insignia1 = 0x1700; }},
          {1708, 8, 0x1708, [](P& v) { v.insignia2 = 0x1708; }},
          {1716, 4, 0x1716, [](P& v) { v.daily.questId = 0x1716; }},
          {1720, 4, 0x1720, [](P& v) { v.daily.mobCount[0] = 0x1720; }},
          {1736, 4, 0x1736, [](P& v) { v.daily.mobCount[4] = 0x1736; }},
          {1740, 4, 0x1740, [](P& v) { v.daily.itemCount[0] = 0x1740; }},
          {1756, 4, 0x1756, [](P& v) { v.daily.itemCount[4] = 0x1756; }},
          {1760, 1, 1, [](P& v) { v.daily.accepted = true; }},
          {1764, 4, 0x1764, [](P& v) { v.daily.lastUpdate.day = 0x1764; }},
          {1808, 4, 0x1808, [](P& v) { v.daily.battlePass.second = 0x1808; }},
          {1812, 4, 0x1812, [](P& v) { v.contribution.dayOfYear = 0x1812; }},
          {1816, 4, 0x1816, [](P& v) { v.contribution.count[0] = 0x1816; }},
          {1852, 4, 0x1852, [](P& v) { v.contribution.count[9] = 0x1852; }},
          {1856, 4, 0x1856, [](P& v) { v.contribution.points = 0x1856; }},
          {1860, 4, 0x1860, [](P& v) { v.contribution.limit = 0x1860; }},
          {1864, 4, 0x1864, [](P& v) { v.lastKickOut.day = 0x1864; }},
          {1884, 4, 0x1884, [](P& v) { v.lastKickOut.second = 0x1884; }},
          {1888, 4, 0x1888, [](P& v) { v.rvrPoints = 0x1888; }},
      },
      decode_player);
}

TEST(AccountLayout, EveryFieldGroup) {
  using A = Account;
  // The four players start at 1140 and take 1892 bytes each, so the gold of slot 1 is at 1140 +
  // 1892 + 24 = 3056 and the rvrPoints of slot 3 at 1140 + 3 * 1892 + 1888 = 8704. That is the
  // last field of the last player, and the friends follow directly at 8708.
  check_layout<A>(
      kAccountSize,
      {
          {0, 5, text_le("ADMIN"), [](A& v) { v.username.set("ADMIN"); }},
          {16, 6, text_le("secret"), [](A& v) { v.password.set("secret"); }},
          {52, 4, 0x52, [](A& v) { v.cash = 0x52; }},
          {56, 4, 0x56, [](A& v) { v.banType = 0x56; }},
          {60, 4, 0x60, [](A& v) { v.banDate.day = 0x60; }},
          {80, 4, 0x80, [](A& v) { v.banDate.second = 0x80; }},
          {84, 3, text_le("tok"), [](A& v) { v.token.set("tok"); }},
          {100, 4, 0x100, [](A& v) { v.access = 0x100; }},
          {104, 4, 0x104, [](A& v) { v.loginLockYear = 0x104; }},
          {108, 4, 0x108, [](A& v) { v.loginLockFlag = 0x108; }},
          {112, 4, 0x112, [](A& v) { v.storageGold = 0x112; }},
          {116, 2, 0x116, [](A& v) { v.storageItems[0].itemId = 0x116; }},
          {1139, 1, 0x39, [](A& v) { v.storageItems[127].efv2 = 0x39; }},
          {1140, 4, text_le("Zed!"), [](A& v) { v.characters[0].base.name.set("Zed!"); }},
          {3056, 4, 0x3056, [](A& v) { v.characters[1].base.gold = 0x3056; }},
          {8704, 4, 0x8704, [](A& v) { v.characters[3].rvrPoints = 0x8704; }},
          {8708, 3, text_le("Ann"), [](A& v) { v.friends[0].set("Ann"); }},
          {9172, 3, text_le("Bob"), [](A& v) { v.friends[29].set("Bob"); }},
          {9188, 4, text_le("1234"), [](A& v) { v.blockPassword.set("1234"); }},
          {9204, 4, 0x9204, [](A& v) { v.blockStatus = 0x9204; }},
          {9208, 8, 0x9208920992109211, [](A& v) { v.insignia = 0x9208920992109211; }},
          {9216, 2, text_le("k1"), [](A& v) { v.tempkey.set("k1"); }},
          {9268, 2, 0xFFFF, [](A& v) { v.charslot = -1; }},
          {9270, 2, 0x9270, [](A& v) { v.position.x = 0x9270; }},
          {9272, 2, 0x9272, [](A& v) { v.position.y = 0x9272; }},
          {9276, 8, 0x9276, [](A& v) { v.unique = 0x9276; }},
          {9284, 1, 1, [](A& v) { v.dailyReceived[0] = true; }},
          {9290, 1, 1, [](A& v) { v.dailyReceived[6] = true; }},
          {9292, 4, 0x9292, [](A& v) { v.weekyear = 0x9292; }},
          {9296, 4, 0x9296, [](A& v) { v.waterDay = 0x9296; }},
          {9300, 4, 0x9300, [](A& v) { v.waterTotal = 0x9300; }},
          {9304, 4, 0x9304, [](A& v) { v.divina.day = 0x9304; }},
          {9348, 4, 0x9348, [](A& v) { v.sephira.second = 0x9348; }},
          {9352, 8, 0x9352935393549355, [](A& v) { v.singleGift = 0x9352935393549355; }},
          {9360, 1, 1, [](A& v) { v.alreadyReseted = true; }},
      },
      decode_account);
}

// The character files are cut from the account image, so each slice must be
// exactly what the character's own encoder writes.
TEST(AccountLayout, CharactersLieWholeInTheAccountImage) {
  // This two-argument sample_account is a different function from the one without arguments
  // defined further down.
  const Account account = sample_account("bob", 7);
  const std::vector<std::uint8_t> image = encode_account(account);
  for (std::size_t slot = 0; slot < kCharacterSlots; ++slot) {
    const auto at = image.begin() + static_cast<std::ptrdiff_t>(kAccountCharactersAt + slot * kPlayerSize);
    EXPECT_EQ(std::vector<std::uint8_t>(at, at + kPlayerSize), encode_player(account.characters[slot])) << slot;
  }
}

// An empty account and an image of zeros stand for each other, so no field may have a non-zero
// default. Filling a short file with zeros relies on this, because the fields it lacks then read
// as empty.
TEST(AccountLayout, EmptyAccountIsAllZeroBytes) {
  const Bytes zeros(kAccountSize, 0);
  EXPECT_EQ(encode_account(Account{}), zeros);
  EXPECT_EQ(decode_account_image(zeros), Account{});
}

TEST(AccountLayout, PaddingIsDroppedAndBooleansReadAsNonZero) {
  Bytes image(kAccountSize, 0);
  // These are the gaps in the account's own fields: two bytes before unique, one after the seven
  // dailyReceived flags and three after alreadyReseted.
  std::vector<std::size_t> padding = {9274, 9275, 9291, 9361, 9362, 9363};
  for (std::size_t s = 0; s < kCharacterSlots; ++s) {
    // Each slot repeats the padding of its player. The offsets count from the start of that
    // player, so the gap in the first status of slot 0 is at 1140 + 44 + 14 = 1198.
    const std::size_t at = 1140 + 1892 * s;
    for (std::size_t off : {28, 29, 30, 31,              // PlayerBase
                            44 + 14, 44 + 15, 92 + 14, 92 + 15,  // its two Status
                            1099, 1256 + 14, 1256 + 15,  // Player, the sub's Status
                            1621, 1622, 1623, 1761, 1762, 1763}) {
      padding.push_back(at + off);
    }
  }
  // The gaps are filled with a non-zero pattern, so a decoder that reads even one of them into a
  // field makes the comparison below fail.
  for (std::size_t off : padding) image[off] = 0xAA;
  // Slot 2 starts at 1140 + 2 * 1892 = 4924, which puts its accepted flag at byte 6684.
  const std::size_t accepted_at = 1140 + 1892 * 2 + 1760;
  // The flags get values other than 1, including one with only the top bit set, to show that the
  // whole byte is tested against zero and not just its lowest bit.
  image[9360] = 2;
  image[9284 + 3] = 2;
  image[accepted_at] = 0x80;

  const Account account = decode_account_image(image);
  Account expected{};
  expected.alreadyReseted = true;
  expected.dailyReceived[3] = true;
  expected.characters[2].daily.accepted = true;
  EXPECT_EQ(account, expected);

  // Encoding does not restore the input image: the padding comes back as zeros and each set flag
  // as 1, whatever non-zero byte was read.
  Bytes rewritten(kAccountSize, 0);
  rewritten[9360] = 1;
  rewritten[9284 + 3] = 1;
  rewritten[accepted_at] = 1;
  EXPECT_EQ(encode_account(account), rewritten);
}

TEST(RecordDecode, FailsOnAShortSliceAndConsumesAWholeOne) {
  struct Case {
    const char* record;
    std::size_t size;
    // The decoders return optionals of different types. Reducing each result to a bool lets one
    // table hold them all.
    std::function<bool(ByteCursor&)> decode;
  };
  const std::vector<Case> cases = {
      {"DateTime", kDateTimeSize, [](ByteCursor& c) { return decode_date_time(c).has_value(); }},
      {"Item", kItemSize, [](ByteCursor& c) { return decode_item(c).has_value(); }},
      {"Affect", kAffectSize, [](ByteCursor& c) { return decode_affect(c).has_value(); }},
      {"Status", kStatusSize, [](ByteCursor& c) { return decode_status(c).has_value(); }},
      {"PlayerBase", kPlayerBaseSize, [](ByteCursor& c) { return decode_player_base(c).has_value(); }},
      {"Player", kPlayerSize, [](ByteCursor& c) { return decode_player(c).has_value(); }},
      {"Account", kAccountSize, [](ByteCursor& c) { return decode_account(c).has_value(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.record);
    // One byte short is the tightest failing length. The same filler decodes well at full size
    // below, so the failure comes from the length and not from the contents.
    const Bytes short_slice(k.size - 1, 0x01);
    ByteCursor short_cursor(short_slice);
    EXPECT_FALSE(k.decode(short_cursor));

    // Two records back to back: each decode moves the cursor past one.
    const Bytes two(2 * k.size, 0x01);
    ByteCursor c(two);
    EXPECT_TRUE(k.decode(c));
    EXPECT_EQ(c.position(), k.size);
    EXPECT_TRUE(k.decode(c));
    EXPECT_EQ(c.remaining(), 0u);
    // With nothing left, a third decode must fail rather than return a record of zeros.
    EXPECT_FALSE(k.decode(c));
  }
}

// Builds an account whose values differ from slot to slot, so swapped or shifted characters show
// up in a comparison. Slot 2, for example, gets the name Char2, gold 102, sub.soul 12 and
// rvrPoints 3000. The fields it does not set stay zero.
Account sample_account() {
  Account a{};
  a.username.set("PLAYER");
  a.password.set("pw");
  a.cash = 77;
  a.banType = 3;
  a.banDate = {1, 2, 2025, 4, 5, 6};
  // The text has 16 characters, as many as the field has bytes (84 to 99), which leaves no room
  // for a closing zero.
  a.token.set("0123456789abcdef");
  a.access = 9;
  a.storageGold = 1000;
  a.storageItems[5] = {413, 1, 2, 3, 4, 5, 6};
  for (std::size_t s = 0; s < kCharacterSlots; ++s) {
    Player& p = a.characters[s];
    // Adding the slot to '0' gives a single digit, which is enough for the four slots.
    p.base.name.set(std::string("Char") + static_cast<char>('0' + s));
    p.base.gold = static_cast<std::int32_t>(100 + s);
    p.sub.soul = static_cast<std::uint8_t>(10 + s);
    p.rvrPoints = static_cast<std::int32_t>(1000 * (s + 1));
  }
  a.friends[3].set("Pal");
  a.alreadyReseted = true;
  return a;
}

TEST(AccountImage, ShortFileZeroPadsAndLongFileIsCut) {
  const Account full = sample_account();
  const Bytes bytes = encode_account(full);

  // The first 100 bytes end with the token. The access value at 100 and all that follows must read
  // as zero although the full account sets some of it.
  EXPECT_EQ(decode_account_image(std::span(bytes).first(100)), account_head(full));

  Bytes longer = bytes;
  // The extra bytes are 0xFF, so any of them that reached a field would make the result differ
  // from the full account.
  longer.resize(10000, 0xFF);
  EXPECT_EQ(decode_account_image(longer), full);

  const Bytes player = encode_player(full.characters[1]);
  Player name_only{};
  name_only.base.name = full.characters[1].base.name;
  // Sixteen bytes hold just the name, which ends where capeInfo starts, so the rest of the player
  // stays at its zero value.
  EXPECT_EQ(decode_player_image(std::span(player).first(16)), name_only);
}

TEST(AccountLayout, SlotBytesEqualTheEncodedPlayer) {
  const Account account = sample_account();
  const Bytes bytes = encode_account(account);
  // The slices below take iterators at fixed offsets, so a shorter image would send them past its
  // end. The ASSERT ends the test first.
  ASSERT_EQ(bytes.size(), kAccountSize);
  for (std::size_t s = 0; s < kCharacterSlots; ++s) {
    // The start and the step are plain numbers here, so this check also catches a change in the
    // named constants that the earlier slice test uses.
    const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(1140 + 1892 * s);
    EXPECT_EQ(Bytes(at, at + kPlayerSize), encode_player(account.characters[s])) << "slot " << s;
  }
}

TEST(CharacterListLayout, FieldsRunAcrossTheFourSlots) {
  // The list is stored field by field, with four slots in each block, instead of player by player.
  // Only slots 1 and 3 are filled, so a wrong step between slots puts values where zeros are
  // expected.
  Account account{};
  PlayerBase& one = account.characters[1].base;
  one.lastPosition = {0x0102, 0x0304};
  one.currentStatus.con = 0x0506;
  one.baseStatus.con = 0x7777;  // the list shows the current status, not this
  one.equips[5].itemId = 0x0708;
  one.gold = -3;
  PlayerBase& three = account.characters[3].base;
  three.name.set("Last");
  three.lastPosition = {0x1112, 0x1314};
  three.currentStatus.level = 0x1516;
  three.equips[17].efv2 = 0x17;
  three.guildIndex = 0x1819;
  three.gold = 0x2021;
  three.experience = 0x2223242526272829;
  account.characters[3].rvrPoints = 5;  // not part of the list

  Bytes expected(kCharacterListSize, 0);
  // The two halves of lastPosition form separate blocks at 0 and 8, two bytes a slot. Slot 1
  // therefore lands at 2 and 10, and slot 3 at 6 and 14.
  put_le(expected, 2, 0x0102, 2);
  put_le(expected, 6, 0x1112, 2);
  put_le(expected, 10, 0x0304, 2);
  put_le(expected, 14, 0x1314, 2);
  // Names take 16 bytes a slot from 16, and statuses 48 a slot from 80. Slot 3's name is at 64,
  // and slot 1's con is at 80 + 48 + 38 = 166.
  put_le(expected, 16 + 48, text_le("Last"), 4);
  put_le(expected, 80 + 48 + 38, 0x0506, 2);
  put_le(expected, 80 + 144, 0x1516, 4);
  // Each slot has 18 items of eight bytes, 144 in all, starting at 272. Item 5 of slot 1 is at 272
  // + 144 + 40 = 456.
  put_le(expected, 272 + 144 + 40, 0x0708, 2);
  put_le(expected, 272 + 3 * 144 + 17 * 8 + 7, 0x17, 1);
  // Three blocks close the list: guildIndex from 848 with two bytes a slot, gold from 856 with
  // four and experience from 872 with eight. The gold of -3 appears as 0xFFFFFFFD.
  put_le(expected, 848 + 6, 0x1819, 2);
  put_le(expected, 856 + 4, 0xFFFFFFFD, 4);
  put_le(expected, 856 + 12, 0x2021, 4);
  put_le(expected, 872 + 24, 0x2223242526272829, 8);
  EXPECT_EQ(encoded(build_character_list(account)), expected);
}

TEST(CharacterList, FaceItemShownAsItsEffectOneByte) {
  struct Case {
    std::uint16_t itemId;
    std::uint16_t shown;
  };
  // The ids 22, 23, 25 and 32 are replaced by the 52 stored in the item, while 21, 26, 33 and the
  // empty 0 are shown as they are.
  for (const Case& k : std::vector<Case>{{21, 21}, {22, 52}, {23, 52}, {25, 52}, {26, 26}, {32, 52}, {33, 33}, {0, 0}}) {
    SCOPED_TRACE(k.itemId);
    Account account{};
    account.characters[2].base.equips[0] = {k.itemId, 1, 2, 52, 18, 3, 4};
    account.characters[2].base.equips[1] = {23, 0, 0, 52, 18, 0, 0};  // only place 0 is a face
    const Account before = account;

    const CharacterList list = build_character_list(account);
    // Only the id changes; the six values after it are passed on untouched. The extra parentheses
    // keep the preprocessor from splitting the macro argument at the commas inside the braces.
    EXPECT_EQ(list.equips[2][0], (Item{k.shown, 1, 2, 52, 18, 3, 4}));
    EXPECT_EQ(list.equips[2][1].itemId, 23);
    // The replacement belongs to the list alone. If it reached the account, the next save would
    // store the shown id in place of the real one.
    EXPECT_EQ(account, before);
  }
}

// Gives each test its own temporary folder with an npc folder inside, which is where the loader
// looks for the templates, and removes it all afterwards.
class ClassTemplates : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name of the
    // folder it creates.
    char pattern[] = "/tmp/quorv-layout-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::create_directories(dir_ / "npc");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(std::string_view name, const Bytes& bytes) {
    // Opening the stream empties an existing file, so a test can write the same name again in a
    // loop. The stream closes when the method returns, and the loader then finds all the bytes on
    // disk.
    std::ofstream out(dir_ / "npc" / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path dir_;
};

// The two statuses get different str values, 50 and 4, so a test can tell whether the base status
// was copied over the current one.
PlayerBase template_base(std::string_view name, std::int64_t experience) {
  PlayerBase b{};
  b.name.set(name);
  b.experience = experience;
  b.baseStatus.level = 10;
  b.baseStatus.str = 50;
  b.currentStatus.str = 4;  // level 0: unset in the old form
  b.equips[0].itemId = 7;
  return b;
}

// The encoded template cut or extended (with 0xEE) to `size` bytes.
Bytes template_file(const PlayerBase& b, std::size_t size) {
  Bytes bytes = encoded(b);
  // The filler is added only when the size grows. At 816 bytes the record is cut just before
  // guildMemberType, and at 900 it gets 76 extra bytes.
  bytes.resize(size, 0xEE);
  return bytes;
}

TEST_F(ClassTemplates, SizesDecideHowEachFileIsRead) {
  // TK and BM hold the same experience and status values and differ only in name and file size.
  // What happens to one and not to the other is therefore decided by the size.
  const PlayerBase tk = template_base("TK", 2'000'000'000);
  const PlayerBase fm = template_base("FM", 1);
  const PlayerBase bm = template_base("BM", 2'000'000'000);
  PlayerBase ht = template_base("HT", 7);
  // This field is the first byte past the old form, at 816. Finding 3 in the loaded record shows
  // that the tail is read when the file is long enough.
  ht.guildMemberType = 3;
  write("TK", template_file(tk, 816));
  write("FM", template_file(fm, 820));
  write("BM", template_file(bm, 824));
  write("HT", template_file(ht, 900));

  Warnings warnings;
  const std::vector<Player> templates = load_class_templates(dir_, warnings);

  EXPECT_EQ(warnings, Warnings{"AVISO: não foi possível ler " + (dir_ / "npc" / "FM").string() +
                               ": tem 820 bytes, esperados 824 ou mais (ou 816 na forma antiga)"});
  // The file of 820 bytes is skipped without leaving a gap, so an index is not a fixed class: BM
  // moves up to place 1 and HT to place 2.
  ASSERT_EQ(templates.size(), 3u);
  PlayerBase tk_loaded = tk;
  tk_loaded.experience = 0;
  tk_loaded.currentStatus = tk.baseStatus;
  Player expected{};
  expected.base = tk_loaded;
  EXPECT_EQ(templates[0], expected);
  expected.base = bm;  // the full form gets no corrections
  EXPECT_EQ(templates[1], expected);
  expected.base = ht;
  EXPECT_EQ(templates[2], expected);
}

TEST_F(ClassTemplates, OldFormCorrections) {
  struct Case {
    std::int64_t experience;
    std::uint32_t base_level, current_level;
    std::int64_t loaded_experience;
    bool status_copied;
  };
  // The experience is cleared only at exactly 2,000,000,000, since one less and one more are both
  // kept. The status is copied when the current level is 0 and the base level is not: the second
  // case has a current level of 3, and the third has no base level to copy.
  const std::vector<Case> cases = {
      {2'000'000'000, 10, 0, 0, true},
      {1'999'999'999, 10, 3, 1'999'999'999, false},
      {2'000'000'001, 0, 0, 2'000'000'001, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.experience);
    PlayerBase b = template_base("TK", k.experience);
    b.baseStatus.level = k.base_level;
    b.currentStatus.level = k.current_level;
    b.guildMemberType = 9;  // lies past the old form's end
    Bytes file = template_file(b, 816);
    // Bytes 28 to 31 are padding between gold and experience. Filled with 0xAA, they must not leak
    // into the experience that starts at 32.
    put_le(file, 28, 0xAAAAAAAA, 4);
    write("TK", file);

    Warnings warnings;
    const std::vector<Player> templates = load_class_templates(dir_, warnings);

    // Only TK exists in the folder, so it must be the first template. The ASSERT keeps an empty
    // result from being indexed.
    ASSERT_FALSE(templates.empty());
    const PlayerBase& loaded = templates[0].base;
    EXPECT_EQ(loaded.experience, k.loaded_experience);
    EXPECT_EQ(loaded.currentStatus, k.status_copied ? b.baseStatus : b.currentStatus);
    // The record had 9 here, but its byte was cut off with the tail, so the field falls back to
    // zero.
    EXPECT_EQ(loaded.guildMemberType, 0);
  }
}

TEST_F(ClassTemplates, MissingFilesNamedFromTheWorkingFolder) {
  std::filesystem::remove_all(dir_ / "npc");
  const std::filesystem::path previous = std::filesystem::current_path();
  // The loader is given "." so that its messages can be checked for plain names such as npc/TK,
  // without a leading "./". The working folder belongs to the whole process, so the old one is
  // saved first.
  std::filesystem::current_path(dir_);
  Warnings warnings;
  const std::vector<Player> templates = load_class_templates(".", warnings);
  // Restored before TearDown deletes the folder. Otherwise the process would be left in a folder
  // that no longer exists, and relative paths in later tests would fail.
  std::filesystem::current_path(previous);

  EXPECT_TRUE(templates.empty());
  // Each missing file gives one warning, in the order TK, FM, BM, HT, and none stops the loader
  // from trying the next. Unlike the warning for a file of the wrong size, it gives no byte count.
  EXPECT_EQ(warnings, (Warnings{"AVISO: não foi possível ler npc/TK", "AVISO: não foi possível ler npc/FM",
                                "AVISO: não foi possível ler npc/BM", "AVISO: não foi possível ler npc/HT"}));
}

}  // namespace
}  // namespace quorv
