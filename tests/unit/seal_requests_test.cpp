// Sealing a character and opening it again, dispatched in-process against a
// scratch working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <tuple>

#include "world/sealing.h"
#include "wire/opcodes.h"
#include "support/request_harness.h"
#include "support/sample_account.h"

namespace quorv::testing {
namespace {

constexpr int kOwner = 1003;   // server slot 1, client 3
constexpr int kOpener = 1007;  // server slot 1, client 7
constexpr int kSlot = 1;

// The body is 4 + 4 + 14 + 16 = 38 bytes, so with the 12-byte header the frame is 50 bytes long
// and the name starts at frame offset 34.
Body seal_open(std::uint32_t place, std::string_view name) {
  Body b;
  b.zeros(4).u32(place).zeros(14).text(name, 16);
  return b;
}

// A character whose every summary source differs from the others.
Player sealable(std::string_view name) {
  // The values are chosen so that each rule of sealing and opening leaves a trace: a field left at
  // zero here could not show whether it was cleared or merely never set.
  Player p{};
  p.base.name.set(name);
  p.base.classInfo = 2;
  // Bits 7 and 15 compete for skill entry 0. Bits 24, 27 and 31 each have an entry of their own,
  // at 1 + (bit - 24), holding 96 + (bit - 24): bit 27 gives skill 99 in entry 4.
  p.base.learn = (1u << 15) | (1u << 7) | (1u << 24) | (1u << 27) | (1u << 31);
  p.base.baseStatus.level = 0x10063;  // only the low 16 bits reach the summary
  p.base.baseStatus.str = 11;
  p.base.baseStatus.int_ = 12;
  p.base.baseStatus.des = 13;
  p.base.baseStatus.con = 14;
  p.base.equips[0] = Item{21, 0, 0, 21, 1, 0, 0};
  p.base.gold = 5000;
  p.base.guildIndex = 40;
  p.base.guildMemberType = 2;
  // The three items straddle a boundary: sealing keeps place 59 and empties 60 and 61.
  p.base.inventory[59] = Item{500, 0, 0, 0, 0, 0, 0};
  p.base.inventory[60] = Item{501, 0, 0, 0, 0, 0, 0};
  p.base.inventory[61] = Item{502, 0, 0, 0, 0, 0, 0};
  p.hallEnter = 3;
  p.fame = 900;
  p.pesaEnter = -1;
  p.saude = p.escritura = p.revigorante = p.daily.battlePass = p.lastKickOut = {1, 2, 2030, 4, 5, 6};
  p.contribution.points = 77;
  p.contribution.limit = 9;
  p.mortalSlot = 2;
  p.rvrPoints = 15;
  return p;
}

// Checks the pure conversion without store or network: first the summary, then the character copy
// with the parts that do not travel in a seal removed.
TEST(Sealing, SummaryAndStrippedCharacter) {
  const Player character = sealable("Hero");
  const Seal seal = seal_of(character);
  EXPECT_EQ(seal.face, 21);
  EXPECT_EQ(seal.evolution, 1);
  EXPECT_EQ(seal.level, 0x63);
  EXPECT_EQ(std::tie(seal.STR, seal.INT, seal.DEX, seal.CON), std::make_tuple(11, 12, 13, 14));
  // Class 2 with bit 15 as its highest tier gives 2 * 24 + 15 = 63. Unlearnt entries hold -1 here,
  // in memory; they disappear once the seal goes through its file.
  const std::array<std::int16_t, 9> skills{2 * 24 + 15, 96, -1, -1, 99, -1, -1, -1, 103};
  EXPECT_EQ(seal.skills, skills);
  EXPECT_EQ(std::tie(seal.cape, seal.unk3, seal.quest), std::make_tuple(0, 0, 0));

  // Starting from the full character and clearing fields one by one means that everything not
  // named below must survive sealing, among it the gold, lastKickOut, contribution.limit and
  // rvrPoints.
  Player expected = character;
  expected.base.guildIndex = 0;
  expected.base.guildMemberType = 0;
  expected.base.inventory[60] = expected.base.inventory[61] = Item{};
  expected.hallEnter = expected.fame = 0;
  expected.pesaEnter = 0;
  expected.saude = expected.escritura = expected.revigorante = expected.daily.battlePass = DateTime{};
  expected.contribution.points = 0;
  EXPECT_EQ(seal.character, expected);
}

// Entry 0 is class * 24 plus the highest tier bit, or -1 when nothing is learnt. With class 3,
// bits 7 and 15 together give 72 + 15 = 87, not 79.
TEST(Sealing, SkillZeroTakesTheHighestTierAndMarkThreeDropsTheMortalSlot) {
  const struct {
    std::uint32_t learn;
    std::int16_t skill0;
  } tiers[] = {{0, -1}, {1u << 7, 3 * 24 + 7}, {(1u << 7) | (1u << 15), 3 * 24 + 15}, {(1u << 23) | 1u, 3 * 24 + 23}};
  for (const auto& t : tiers) {
    Player p = sealable("Hero");
    p.base.classInfo = 3;
    p.base.learn = t.learn;
    EXPECT_EQ(seal_of(p).skills[0], t.skill0) << t.learn;
  }
  // Marks 2, 3 and 4 surround the threshold: 2 keeps mortalSlot at 2, while 3 and above turn it
  // into -1.
  for (const std::uint8_t mark : {2, 3, 4}) {
    Player p = sealable("Hero");
    p.base.equips[0].efv1 = mark;
    EXPECT_EQ(seal_of(p).character.mortalSlot, mark >= 3 ? -1 : 2) << int(mark);
  }
}

TEST(Sealing, ItemCarriesTheNumberInTwoEffectValues) {
  EXPECT_EQ(seal_item(301), (Item{3443, 59, 1, 59, 45, 0, 0}));
  // The number is split into a high and a low byte, so 255 (0, 255) and 256 (1, 0) test the carry
  // between them and 65535 is the largest number that fits.
  for (const std::int32_t number : {0, 1, 255, 256, 301, 65535}) EXPECT_EQ(seal_number(seal_item(number)), number);
}

class SealRequests : public ::testing::Test {
 protected:
  // lastSeal starts at 300, so the first seal created in a test is number 301. The name has to be
  // in the store's index beforehand, or the tests could not see sealing release it.
  void SetUp() override {
    h.open({0, 1});
    h.world().lastSeal = 300;
    h.world().sapphire = 9;
    Account owner = sample_account("OWNER", 1);
    owner.characters[kSlot] = sealable("Hero");
    ASSERT_TRUE(h.world().store.register_character_name("OWNER", "Hero"));
    h.put_online(kOwner, owner, kSlot);
  }

  // This refers to the live online entry, so it shows what a handler changed. Copy the character
  // first if its state before a request is needed.
  const Account& owner() { return h.world().online[kOwner].account; }
  // Changes an online entry the way a handler would.
  void change(int index, const std::function<void(EntryFields)>& change) { h.world().online.edit(index, change); }

  // The opener plays slot 0 with the seal item of `number` at place 10 and
  // has slot 2 free.
  const Account& put_opener(std::int32_t number) {
    // Putting the opener online again replaces the whole account, which lets a loop start each
    // case from the same state.
    Account opener = sample_account("OPENER", 2);
    opener.characters[0].base.inventory[10] = seal_item(number);
    opener.characters[2] = Player{};
    return h.put_online(kOpener, opener, 0).account;
  }

  // Taking the frames also empties the slot's queue, so a test that calls this first sees only the
  // replies to its later requests.
  std::vector<Frame> create_seal() {
    h.send(1, opcode::SealCreate, kOwner % 1000);
    return h.take(1);
  }

  void expect_create_fail(std::string_view why) {
    const auto frames = h.take(1);
    // A failed ASSERT returns from this helper alone; the calling test goes on with its next case.
    ASSERT_EQ(frames.size(), 1u) << why;
    EXPECT_EQ(frames[0].size(), 12u) << why;
    EXPECT_EQ(frame_opcode(frames[0]), opcode::CharacterCreateFail) << why;
  }

  RequestHarness h;
};

TEST_F(SealRequests, CreateSealsTheCharacterAndHandsOutItsItem) {
  // A copy, because the request empties this slot in the live account.
  const Player character = owner().characters[kSlot];
  const auto frames = create_seal();

  EXPECT_EQ(h.world().lastSeal, 301);
  // The new number is written to disk together with the unrelated Sapphire value, which must come
  // through unchanged.
  EXPECT_EQ(h.dir().read("Config.txt"), "Sapphire 9\r\nLastSeal 301\r\n");
  const auto seal = h.world().store.load_seal(301);
  ASSERT_TRUE(seal);
  EXPECT_EQ(seal->character, seal_of(character).character);
  // The file leaves out skills not learnt, so the learnt ones move up.
  const std::array<std::int16_t, 9> skills{2 * 24 + 15, 96, 99, 103, 0, 0, 0, 0, 0};
  EXPECT_EQ(seal->skills, skills);

  EXPECT_TRUE(owner().characters[kSlot].empty());
  const auto saved = h.world().store.load_account("OWNER");
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->characters[kSlot].empty());
  EXPECT_FALSE(saved->characters[0].empty());
  // Registering the name for another account can succeed only if sealing removed its index entry.
  EXPECT_TRUE(h.world().store.register_character_name("OTHER", "Hero")) << "the name is free again";

  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frame_opcode(frames[0]), opcode::CharacterDeleteOk);
  EXPECT_EQ(frames[0].size(), 920u);
  EXPECT_EQ(frame_opcode(frames[1]), opcode::SealCreated);
  EXPECT_EQ(i32_at(frames[1], 12), kSlot);
  EXPECT_EQ(frame_opcode(frames[2]), opcode::ItemDelivery);
  EXPECT_EQ(text_at(frames[2], 16, 16), "OWNER");
  // The item is the last 8 bytes, after the 12-byte header, 4 more bytes and the 16-byte account
  // name. Its index is little-endian: 0x0D73 is 3443.
  const Frame item(frames[2].begin() + 32, frames[2].end());
  EXPECT_EQ(item, (Frame{0x73, 0x0D, 59, 1, 59, 45, 0, 0}));  // 3443, seal 301 = 1 * 256 + 45
  for (const auto& frame : frames) EXPECT_EQ(frame_client_id(frame), kOwner % 1000);
  // Slot 0 is open too, so a reply sent to more than the requesting server would show up here.
  EXPECT_TRUE(h.take(0).empty());
}

TEST_F(SealRequests, CreateKeepsTheIndexEntryOfANameAnotherSlotStillUses) {
  // Slot 3 of the same account now bears the name as well, so freeing it would let another account
  // take a name still in use.
  change(kOwner, [](EntryFields owner) { owner.account.characters[3].base.name.set("Hero"); });
  create_seal();
  EXPECT_FALSE(h.world().store.register_character_name("OTHER", "Hero"));
}

TEST_F(SealRequests, CreateNeedsAChosenCharacter) {
  const struct {
    const char* why;
    std::int32_t selected;
    bool empty_slot;
  } cases[] = {{"none chosen", -1, false}, {"beyond the slots", 4, false}, {"chosen slot is empty", kSlot, true}};
  // The cases share one online entry and nothing refills the slot, so the case that clears it has
  // to come last.
  for (const auto& c : cases) {
    change(kOwner, [&](EntryFields owner) {
      owner.selectedCharacter = c.selected;
      if (c.empty_slot) clear_slot(owner.account, kSlot);
    });
    EXPECT_TRUE(create_seal().empty()) << c.why;
    // A refused request must not use up a seal number, nor leave a seal directory or Config.txt
    // behind, as checked after the loop.
    EXPECT_EQ(h.world().lastSeal, 300) << c.why;
  }
  EXPECT_FALSE(std::filesystem::exists(h.dir().path() / "seal"));
  EXPECT_FALSE(std::filesystem::exists(h.dir().path() / "Config.txt"));
}

TEST_F(SealRequests, InfoAnswersTheSummaryOrMinusOne) {
  create_seal();
  // No player is online as client 5: the summary is answered for a seal number alone, and the
  // reply carries the client id of the request.
  h.send(1, opcode::SealInfo, 5, Body().i32(301));
  h.send(1, opcode::SealInfo, 5, Body().i32(302));
  const auto frames = h.take(1);
  ASSERT_EQ(frames.size(), 2u);
  ASSERT_EQ(frames[0].size(), 56u);
  EXPECT_EQ(frame_client_id(frames[0]), 5);
  EXPECT_EQ(i32_at(frames[0], 12), 301);
  EXPECT_EQ(u16_at(frames[0], 16), 21);     // face
  EXPECT_EQ(u16_at(frames[0], 18), 0x63);   // level
  EXPECT_EQ(u16_at(frames[0], 36), 2 * 24 + 15);
  // The negative answer keeps the same opcode but ends after the number, so its length of 16
  // instead of 56 tells it apart as well as the -1.
  EXPECT_EQ(frames[1].size(), 16u);
  EXPECT_EQ(frame_opcode(frames[1]), opcode::SealInfo);
  EXPECT_EQ(i32_at(frames[1], 12), -1);
}

// A damaged seal answers as a missing one, but the store tells the two apart
// so the operator hears of the damage.
TEST_F(SealRequests, DamagedSealIsAFailureNotAnAbsence) {
  // The file exists but its XML breaks off, which must read as failed. Number 304 has no file at
  // all and reads as absent.
  h.dir().write("seal/303.xml", "<seal>cut sho");
  EXPECT_TRUE(h.world().store.load_seal(303).failed());
  EXPECT_TRUE(h.world().store.load_seal(304).is_absent());
  h.send(1, opcode::SealInfo, 5, Body().i32(303));
  const auto frames = h.take(1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(i32_at(frames[0], 12), -1);
}

TEST_F(SealRequests, OpenPutsTheSealedCharacterIntoTheFirstFreeSlot) {
  const Player character = owner().characters[kSlot];
  create_seal();
  const Account& opener = put_opener(301);

  h.send(1, opcode::SealOpen, kOpener % 1000, seal_open(10, "New-Hero9"));

  const auto frames = h.take(1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frame_opcode(frames[0]), opcode::CharacterCreateOk);
  EXPECT_EQ(frames[0].size(), 920u);
  EXPECT_TRUE(opener.characters[0].base.inventory[10].empty());
  // Opening clears more than sealing did: gold, lastKickOut and rvrPoints are still in the seal
  // and go to zero only here. The name comes from the request, not from the seal.
  Player expected = seal_of(character).character;
  expected.base.name.set("New-Hero9");
  expected.base.gold = 0;
  expected.revigorante = expected.lastKickOut = DateTime{};
  expected.rvrPoints = 0;
  EXPECT_EQ(opener.characters[2], expected);
  const auto saved = h.world().store.load_account("OPENER");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->characters[2], expected);
  EXPECT_FALSE(h.world().store.register_character_name("OTHER", "New-Hero9")) << "the new name is taken";
  // The seal file outlives the opening; what is used up is the item in the inventory.
  EXPECT_TRUE(std::filesystem::exists(h.dir().path() / "seal" / "301.xml"));
}

// Each of these refusals is answered with the failure frame and must leave the opener's account
// exactly as it was. Each case breaks one condition and keeps the others valid, so the reason for
// the refusal is clear.
TEST_F(SealRequests, OpenRefusals) {
  create_seal();
  ASSERT_TRUE(h.world().store.register_character_name("SOMEONE", "Taken"));
  const struct {
    const char* why;
    std::string_view name;
    Item item;
    bool full;
  } cases[] = {
      {"no free slot", "Fine", seal_item(301), true},
      {"space in the name", "Bad Name", seal_item(301), false},
      {"non-ASCII letter", "Jos\xC3\xA9", seal_item(301), false},
      {"ordinary item naming the seal", "Fine", Item{412, 59, 1, 59, 45, 0, 0}, false},
      {"name already taken", "Taken", seal_item(301), false},
  };
  for (const auto& c : cases) {
    const Account& opener = put_opener(301);
    change(kOpener, [&](EntryFields writable) {
      writable.account.characters[0].base.inventory[10] = c.item;
      // Slot 2 is the opener's only free slot, so filling it leaves no room.
      if (c.full) writable.account.characters[2] = sealable("Filler");
    });
    const Account before = opener;
    h.send(1, opcode::SealOpen, kOpener % 1000, seal_open(10, c.name));
    expect_create_fail(c.why);
    EXPECT_EQ(opener, before) << c.why;
  }
  EXPECT_FALSE(h.world().store.load_account("OPENER")) << "nothing was saved";
}

// Unlike the refusals above, these requests get no answer at all.
TEST_F(SealRequests, OpenIgnoresBadPlacesUnchosenCharactersAndMissingSeals) {
  create_seal();
  // Only seal 301 was created, so the item at place 10 points to a seal that does not exist. The
  // second request below asks for inventory place 64 instead.
  const Account& opener = put_opener(302);
  h.send(1, opcode::SealOpen, kOpener % 1000, seal_open(10, "Fine"));
  h.send(1, opcode::SealOpen, kOpener % 1000, seal_open(64, "Fine"));
  change(kOpener, [](EntryFields writable) {
    writable.selectedCharacter = -1;
    // With a valid item in place, the missing selection is the only thing that can stop this
    // request.
    writable.account.characters[0].base.inventory[10] = seal_item(301);
  });
  h.send(1, opcode::SealOpen, kOpener % 1000, seal_open(10, "Fine"));
  EXPECT_TRUE(h.take(1).empty());
  EXPECT_TRUE(opener.characters[2].empty());
  // The name is still free, so none of the ignored requests left it reserved.
  EXPECT_TRUE(h.world().store.register_character_name("OTHER", "Fine"));
}

}  // namespace
}  // namespace quorv::testing
