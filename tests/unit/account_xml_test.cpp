/*
 * Pins the XML form of an account from three sides: the exact text written, what survives a round
 * trip, and how the reader treats odd input. Filler and the rich_ builders produce an account with
 * distinctive values, and without_unread_fields turns it into what a load should return. The
 * reading tests wrap small fragments with read_snippet and mob, then compare one value through a
 * getter, so each table row states a rule. The last test damages a real document at random and
 * checks that whatever is accepted can be written and parsed again.
 */
#include "xml/account_xml.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <type_traits>

#include "base/text.h"
#include "xml/xml.h"
#include "xml/xml_writer.h"

namespace quorv {
namespace {

// ---------------------------------------------------------------------------
// Fixtures

// Hands out a different non-zero value on every call, negative every other
// time for signed fields, so a field read into its neighbour shows up.
class Filler {
 public:
  // Numbers the fields in call order. The counter is cut to the field's width, so the 256th call
  // on an 8-bit field would give 0, which is replaced by 1 because a zero could not be told from a
  // field that was never read. For signed fields odd calls are negated: the third call gives -3.
  template <std::integral T>
  void operator()(T& field) {
    ++n_;
    T value = static_cast<T>(n_);
    if (value == 0) value = 1;
    if constexpr (std::is_signed_v<T>) {
      if (n_ % 2 == 1) value = static_cast<T>(-value);
    }
    field = value;
  }
  // The comma operator evaluates from left to right, so the parts of a record get consecutive
  // numbers and swapping two of them changes the result.
  void operator()(DateTime& d) {
    (*this)(d.day), (*this)(d.month), (*this)(d.year), (*this)(d.hour), (*this)(d.minute), (*this)(d.second);
  }
  void operator()(Position& p) { (*this)(p.x), (*this)(p.y); }
  void operator()(Item& i) {
    (*this)(i.itemId), (*this)(i.ef0), (*this)(i.efv0), (*this)(i.ef1), (*this)(i.efv1), (*this)(i.ef2);
    (*this)(i.efv2);
  }
  void operator()(Affect& a) { (*this)(a.index), (*this)(a.master), (*this)(a.value), (*this)(a.time); }
  void operator()(Status& s) {
    (*this)(s.level), (*this)(s.defense), (*this)(s.attack), (*this)(s.merchant), (*this)(s.move);
    (*this)(s.maxHp), (*this)(s.maxMp), (*this)(s.curHp), (*this)(s.curMp);
    (*this)(s.str), (*this)(s.int_), (*this)(s.des), (*this)(s.con), (*this)(s.mastery);
  }
  // Calls back into the overload set for each element, so it serves arrays of plain numbers as
  // well as arrays of records such as items and affects.
  template <typename T, std::size_t N>
  void operator()(std::array<T, N>& records) {
    for (T& record : records) (*this)(record);
  }

 private:
  std::uint32_t n_ = 0;
};

// Fills one character. The filler comes in by reference, so numbering runs on from one character
// to the next instead of repeating. The name is passed in and never left to chance, because a
// character without a name is an empty slot and would not be written at all.
Player rich_player(Filler& fill, std::string_view name) {
  Player p{};
  PlayerBase& b = p.base;
  b.name.set(name);
  fill(b.capeInfo), fill(b.info), fill(b.guildIndex), fill(b.classInfo), fill(b.affectInfo), fill(b.questInfo);
  fill(b.gold), fill(b.experience), fill(b.lastPosition), fill(b.baseStatus), fill(b.currentStatus);
  fill(b.equips);
  b.equips[4].itemId = 0;  // an empty equipment place is written too, effects and all
  // Only three places hold items. The others stay empty, and the writer leaves them out, so the
  // reader has to restore each item by its slot number and not by its position in the list.
  for (const std::size_t place : {0, 17, 63}) fill(b.inventory[place]);
  fill(b.learn), fill(b.secLearn), fill(b.statusPoint), fill(b.masterPoint), fill(b.skillPoint);
  fill(b.critical), fill(b.saveMana), fill(b.skillbar1), fill(b.guildMemberType), fill(b.reservedBytes);
  fill(b.reservedInt);
  fill(p.affects);
  p.info = 0xF000000000000001u;  // above the signed 64-bit range
  fill(p.hallEnter), fill(p.fame), fill(p.pesaEnter), fill(p.citizen), fill(p.soul), fill(p.hold);
  fill(p.skillbar2), fill(p.reservedA), fill(p.mortalSlot), fill(p.reservedDate1), fill(p.reservedDate2);
  fill(p.saude), fill(p.escritura), fill(p.revigorante);
  SubCharacter& s = p.sub;
  fill(s.subStatus), fill(s.status), fill(s.equips), fill(s.skillbar), fill(s.experience), fill(s.learn);
  fill(s.secLearn), fill(s.affects), fill(s.soul);
  // One below the largest unsigned 64-bit value, so a reader that goes through a signed type
  // cannot return it by a range check alone.
  s.questInfo = 0xFFFFFFFFFFFFFFFEu;
  fill(p.reservedInt2), fill(p.nightmares);
  fill(p.counters.pvmMob), fill(p.counters.pvmDeath), fill(p.counters.pvmBoss), fill(p.counters.pvpKill);
  fill(p.counters.pvpDeath), fill(p.reservedCounters), fill(p.insignia1), fill(p.insignia2);
  fill(p.daily.questId), fill(p.daily.mobCount), fill(p.daily.itemCount), fill(p.daily.lastUpdate);
  fill(p.daily.battlePass);
  p.daily.accepted = true;
  fill(p.contribution.dayOfYear), fill(p.contribution.count), fill(p.contribution.points);
  fill(p.contribution.limit), fill(p.lastKickOut), fill(p.rvrPoints);
  return p;
}

// Builds the account for the round trip and the damage test. Slot 2 is left unused, so the
// characters have a gap between them. Fields that the XML does not carry are filled on purpose:
// without_unread_fields clears them in the expected result.
Account rich_account() {
  Filler fill;
  Account a{};
  a.username.set("ALICE");
  a.password.set("s3cret");
  fill(a.cash), fill(a.banType), fill(a.banDate);
  a.token.set("tok-123");
  fill(a.access), fill(a.loginLockYear), fill(a.loginLockFlag), fill(a.storageGold);
  for (const std::size_t place : {0, 1, 64, 127}) fill(a.storageItems[place]);
  a.characters[0] = rich_player(fill, "Ann");
  a.characters[1] = rich_player(fill, "Bo");
  a.characters[3] = rich_player(fill, "Cyd");
  a.friends[0].set("Pal");
  a.blockPassword.set("1234");
  fill(a.blockStatus), fill(a.insignia);
  a.tempkey.set("temp key");
  fill(a.charslot), fill(a.position), fill(a.unique);
  // The pattern is not symmetric, so flags read in reverse order or shifted by one place would
  // differ.
  a.dailyReceived = {true, false, true, true, false, false, true};
  fill(a.weekyear), fill(a.waterDay), fill(a.waterTotal), fill(a.divina), fill(a.sephira);
  a.singleGift = UINT64_MAX;
  a.alreadyReseted = true;
  return a;
}

// What an XML load gives back of an account: every field the file does not
// carry is zero.
Account without_unread_fields(Account a) {
  // The scalar fields cleared in this function were given values by rich_account or rich_player.
  // If the reader starts to carry one of them, the round trip fails until it is removed from here.
  a.loginLockYear = a.loginLockFlag = 0;
  for (auto& name : a.friends) name.clear();
  for (Player& p : a.characters) {
    p.base.reservedBytes = {};
    p.base.reservedInt = p.reservedA = p.reservedInt2 = 0;
    p.reservedDate1 = p.reservedDate2 = {};
    p.reservedCounters = {};
  }
  return a;
}

// Wraps the fragment in the root element and reads it. A refusal is recorded with EXPECT because
// ASSERT works only in functions returning void, and the empty account returned then lets the
// remaining rows of a table run.
Account read_snippet(std::string_view inner) {
  const auto account = read_account_xml("<account>" + std::string(inner) + "</account>");
  EXPECT_TRUE(account) << inner;
  return account.value_or(Account{});
}

// Places the fragment in character slot 0, the slot that first() looks at.
std::string mob(std::string_view inner) { return "<mob index=\"0\">" + std::string(inner) + "</mob>"; }

// Gives the eight lines of a date that was never set: the opening tag, six fields indented two
// spaces deeper, and the closing tag. With the indent of two spaces and the name divina, the day
// line starts with four spaces.
std::string zero_date(std::string_view indent, std::string_view name) {
  std::string lines = std::string(indent) + "<" + std::string(name) + ">\n";
  for (const char* field : {"day", "month", "year", "hour", "minute", "second"}) {
    lines += std::string(indent) + "  <" + field + ">0</" + field + ">\n";
  }
  return lines + std::string(indent) + "</" + std::string(name) + ">\n";
}

// Every line is indented by two spaces per open element, nothing is blank and
// the text ends with a line feed.
void expect_layout(const std::string& text) {
  // An ASSERT that fails here leaves only this helper, and the calling test goes on with its own
  // checks.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::size_t depth = 0;
  for (const std::string_view line : split_lines(text)) {
    const std::size_t indent = line.find_first_not_of(' ');
    ASSERT_NE(indent, std::string_view::npos) << "blank line";
    const std::string_view tag = line.substr(indent);
    const bool closing = tag.starts_with("</");
    // A closing tag stands at the level of its opening tag, so the depth drops before the indent
    // is compared. The check for zero comes first because the unsigned depth would wrap around.
    if (closing) {
      ASSERT_GT(depth, 0u) << line;
      --depth;
    }
    ASSERT_EQ(indent, 2 * depth) << line;
    // Only a line that leaves its element open raises the depth. A line such as <cash>150</cash>
    // contains its own closing tag and changes nothing, while an <item> line counts because its
    // closing tag stands on the next line.
    if (!closing && tag.find("</") == std::string_view::npos && !tag.ends_with("/>")) ++depth;
  }
  EXPECT_EQ(depth, 0u);
}

// Counts direct children only, adding each comparison as 0 or 1. The parent is dereferenced
// without a check, so it must not be null.
std::size_t count_children(const XmlElement* parent, std::string_view name) {
  std::size_t n = 0;
  for (const XmlElement& child : parent->children) n += child.name == name;
  return n;
}

// ---------------------------------------------------------------------------
// Writing

TEST(AccountXmlWrite, SlotlessAccountExactly) {
  // No character is named, so the text has no mob element and is short enough to compare whole.
  // That pins the order of elements, the attribute order and the indentation at once. The fields
  // are assigned in a different order from the one in which they are written.
  Account a{};
  a.weekyear = 12;
  a.username.set("bob");
  a.password.set("pw");
  a.cash = 150;
  a.alreadyReseted = true;
  a.banType = 2;
  a.banDate = {1, 2, 2024, 3, 4, 5};
  a.token.set("tok");
  a.access = 1;
  a.storageGold = 7;
  a.storageItems[3] = {400, 1, 2, 3, 4, 5, 6};
  a.storageItems[5] = {0, 9, 9, 9, 9, 9, 9};  // no item: dropped despite its effects
  // Only the id is given, so the effects are zero. They are written all the same, unlike the place
  // itself, which would be left out if the id were 0.
  a.storageItems[9] = {401};
  a.blockPassword.set("b");
  a.blockStatus = -1;
  a.insignia = -2;
  a.charslot = -1;
  a.position = {5, 6};
  a.unique = 9;
  a.singleGift = UINT64_MAX;
  a.dailyReceived = {true, false, true, false, false, false, true};
  a.waterDay = 3;
  a.waterTotal = -4;

  // Elements that carry only attributes, such as item, block and position, are still expected with
  // a closing tag on a line of its own. The two dates at the end come from zero_date because the
  // account leaves them unset.
  const std::string expected =
      "<account weekyear=\"12\">\n"
      "  <username>bob</username>\n"
      "  <password>pw</password>\n"
      "  <cash>150</cash>\n"
      "  <alreadyReseted>1</alreadyReseted>\n"
      "  <ban>\n"
      "    <type>2</type>\n"
      "    <date>\n"
      "      <day>1</day>\n"
      "      <month>2</month>\n"
      "      <year>2024</year>\n"
      "      <hour>3</hour>\n"
      "      <minute>4</minute>\n"
      "      <second>5</second>\n"
      "    </date>\n"
      "  </ban>\n"
      "  <token>tok</token>\n"
      "  <access>1</access>\n"
      "  <storage>\n"
      "    <gold>7</gold>\n"
      "    <items>\n"
      "      <item itemId=\"400\" slot=\"3\" ef0=\"1\" efv0=\"2\" ef1=\"3\" efv1=\"4\" ef2=\"5\" efv2=\"6\">\n"
      "      </item>\n"
      "      <item itemId=\"401\" slot=\"9\" ef0=\"0\" efv0=\"0\" ef1=\"0\" efv1=\"0\" ef2=\"0\" efv2=\"0\">\n"
      "      </item>\n"
      "    </items>\n"
      "  </storage>\n"
      "  <block password=\"b\" status=\"-1\">\n"
      "  </block>\n"
      "  <insignia>-2</insignia>\n"
      "  <charslot>-1</charslot>\n"
      "  <position x=\"5\" y=\"6\">\n"
      "  </position>\n"
      "  <unique>9</unique>\n"
      "  <singleGift>18446744073709551615</singleGift>\n"
      "  <daily>\n"
      "    <received>1</received>\n"
      "    <received>0</received>\n"
      "    <received>1</received>\n"
      "    <received>0</received>\n"
      "    <received>0</received>\n"
      "    <received>0</received>\n"
      "    <received>1</received>\n"
      "  </daily>\n"
      "  <water>\n"
      "    <day>3</day>\n"
      "    <total>-4</total>\n"
      "  </water>\n" +
      zero_date("  ", "divina") + zero_date("  ", "sephira") + "</account>\n";
  EXPECT_EQ(write_account_xml(a), expected);

  // The text above has no tempkey element although the field exists, so an empty key is not
  // written. Once set, it must appear between the ban and the token.
  a.tempkey.set("k");
  EXPECT_NE(write_account_xml(a).find("  </ban>\n  <tempkey>k</tempkey>\n  <token>tok</token>\n"), std::string::npos);
}

TEST(AccountXmlWrite, CharacterElementLayout) {
  Account a{};
  // Using slot 1 shows that the index attribute carries the slot number and not a running count,
  // which would be 0 here.
  Player& p = a.characters[1];
  p.base.name.set("Ann");
  p.base.capeInfo = 7;
  p.base.lastPosition = {2100, 2101};
  // Equipment and inventory follow different rules. All 18 equipment places are written, empty
  // ones included, while the inventory lists only the places that hold an item, here place 5.
  p.base.equips[0] = {1};
  p.base.inventory[5] = {3000, 1, 2, 3, 4, 5, 6};
  p.base.critical = 9;
  p.base.skillbar1 = {1, 2, 12, 255};
  // The time exceeds the signed 32-bit range, so it must be printed as an unsigned number.
  p.affects[0] = {1, 2, 3, 3000000000u};
  p.pesaEnter = -1;
  p.mortalSlot = -3;
  p.sub.subStatus = -2;
  p.sub.equips[1].itemId = 9;
  p.nightmares[2] = {1, 2};
  p.counters = {1, 2, 3, 4, 5};
  p.insignia1 = -7;
  p.daily.questId = 5;
  p.daily.accepted = true;
  p.daily.mobCount[4] = 8;
  // The values are the day of the year, ten counts, the points and the limit. Only the tenth count
  // is set, so the expected text ends its list with 11.
  p.contribution = {100, {0, 0, 0, 0, 0, 0, 0, 0, 0, 11}, 3, 4};
  const std::string text = write_account_xml(a);
  expect_layout(text);

  // Each piece is searched for on its own, so the order inside a piece is pinned but the order of
  // the pieces is not. Long runs of similar elements are shown only by their first and last
  // entries, and the counts further down cover what lies between.
  const std::string fragments[] = {
      "  <access>0</access>\n"
      "  <mob index=\"1\">\n"
      "    <player>\n"
      "      <name>Ann</name>\n"
      "      <capeInfo>7</capeInfo>\n"
      "      <info>0</info>\n"
      "      <questInfo>0</questInfo>\n"
      "      <guildIndex>0</guildIndex>\n"
      "      <classInfo>0</classInfo>\n"
      "      <affectInfo>0</affectInfo>\n"
      "      <gold>0</gold>\n"
      "      <experience>0</experience>\n"
      "      <lastPosition x=\"2100\" y=\"2101\">\n"
      "      </lastPosition>\n"
      "      <baseStatus>\n"
      "        <level>0</level>\n"
      "        <defense>0</defense>\n"
      "        <attack>0</attack>\n"
      "        <merchant>0</merchant>\n"
      "        <move>0</move>\n"
      "        <maxHp>0</maxHp>\n"
      "        <maxMp>0</maxMp>\n"
      "        <curHp>0</curHp>\n"
      "        <curMp>0</curMp>\n"
      "        <str>0</str>\n"
      "        <int>0</int>\n"
      "        <des>0</des>\n"
      "        <con>0</con>\n"
      "        <mastery mastery0=\"0\" mastery1=\"0\" mastery2=\"0\" mastery3=\"0\">\n"
      "        </mastery>\n"
      "      </baseStatus>\n"
      "      <currentStatus>\n",
      "      <equips>\n"
      "        <item itemId=\"1\" slot=\"0\" ef0=\"0\" efv0=\"0\" ef1=\"0\" efv1=\"0\" ef2=\"0\" efv2=\"0\">\n"
      "        </item>\n"
      "        <item itemId=\"0\" slot=\"1\" ef0=\"0\" efv0=\"0\" ef1=\"0\" efv1=\"0\" ef2=\"0\" efv2=\"0\">\n",
      "        <item itemId=\"0\" slot=\"17\" ef0=\"0\" efv0=\"0\" ef1=\"0\" efv1=\"0\" ef2=\"0\" efv2=\"0\">\n"
      "        </item>\n"
      "      </equips>\n"
      "      <inventory>\n"
      "        <item itemId=\"3000\" slot=\"5\" ef0=\"1\" efv0=\"2\" ef1=\"3\" efv1=\"4\" ef2=\"5\" efv2=\"6\">\n"
      "        </item>\n"
      "      </inventory>\n"
      "      <learn>0</learn>\n"
      "      <secLearn>0</secLearn>\n"
      "      <statusPoint>0</statusPoint>\n"
      "      <masterPoint>0</masterPoint>\n"
      "      <skillPoint>0</skillPoint>\n"
      "      <critical>9</critical>\n"
      "      <saveMana>0</saveMana>\n"
      "      <skillbar1>\n"
      "        <sk index=\"0\">1</sk>\n"
      "        <sk index=\"1\">2</sk>\n"
      "        <sk index=\"2\">12</sk>\n"
      "        <sk index=\"3\">255</sk>\n"
      "      </skillbar1>\n"
      "      <guildMemberType>0</guildMemberType>\n"
      "    </player>\n"
      "    <affects>\n"
      "      <affect index=\"1\" master=\"2\" value=\"3\" time=\"3000000000\" skillIndex=\"0\">\n"
      "      </affect>\n"
      "      <affect index=\"0\" master=\"0\" value=\"0\" time=\"0\" skillIndex=\"1\">\n",
      "      <affect index=\"0\" master=\"0\" value=\"0\" time=\"0\" skillIndex=\"31\">\n"
      "      </affect>\n"
      "    </affects>\n"
      "    <info>0</info>\n"
      "    <hallEnter>0</hallEnter>\n"
      "    <fame>0</fame>\n"
      "    <pesaEnter>-1</pesaEnter>\n"
      "    <citizen>0</citizen>\n"
      "    <soul>0</soul>\n"
      "    <hold>0</hold>\n"
      "    <skillbar2>\n"
      "      <sk index=\"0\">0</sk>\n",
      "      <sk index=\"15\">0</sk>\n"
      "    </skillbar2>\n"
      "    <mortalSlot>-3</mortalSlot>\n"
      "    <rvrPoints>0</rvrPoints>\n" +
          zero_date("    ", "saude") + zero_date("    ", "escritura") + zero_date("    ", "revigorante") +
          zero_date("    ", "lastKickOut") +
          "    <sub status=\"-2\">\n"
          "      <status>\n"
          "        <level>0</level>\n",
      "      </status>\n"
      "      <equips>\n"
      "        <equip itemId=\"0\" index=\"0\" ef0=\"0\" efv0=\"0\" ef1=\"0\" efv1=\"0\" ef2=\"0\" efv2=\"0\">\n"
      "        </equip>\n"
      "        <equip itemId=\"9\" index=\"1\" ef0=\"0\" efv0=\"0\" ef1=\"0\" efv1=\"0\" ef2=\"0\" efv2=\"0\">\n"
      "        </equip>\n"
      "      </equips>\n"
      "      <experience>0</experience>\n"
      "      <learn>0</learn>\n"
      "      <secLearn>0</secLearn>\n"
      "      <skillbar>\n"
      "        <sk index=\"0\">0</sk>\n",
      "        <sk index=\"19\">0</sk>\n"
      "      </skillbar>\n"
      "      <affects>\n"
      "        <affect index=\"0\" master=\"0\" value=\"0\" time=\"0\" skillIndex=\"0\">\n",
      "        <affect index=\"0\" master=\"0\" value=\"0\" time=\"0\" skillIndex=\"31\">\n"
      "        </affect>\n"
      "      </affects>\n"
      "      <questInfo>0</questInfo>\n"
      "      <soul>0</soul>\n"
      "    </sub>\n"
      "    <nightmares>\n"
      "      <nightmare x=\"0\" y=\"0\">\n"
      "      </nightmare>\n"
      "      <nightmare x=\"0\" y=\"0\">\n"
      "      </nightmare>\n"
      "      <nightmare x=\"1\" y=\"2\">\n"
      "      </nightmare>\n"
      "    </nightmares>\n"
      "    <counters>\n"
      "      <pvm mob=\"1\" death=\"2\" boss=\"3\">\n"
      "      </pvm>\n"
      "      <pvp kill=\"4\" death=\"5\">\n"
      "      </pvp>\n"
      "    </counters>\n"
      "    <insignia insignia1=\"-7\" insignia2=\"0\">\n"
      "    </insignia>\n"
      "    <daily questId=\"5\" accepted=\"true\">\n" +
          zero_date("      ", "lastUpdate") + zero_date("      ", "battlePass") +
          "      <mobCount>\n"
          "        <count index=\"0\" value=\"0\">\n"
          "        </count>\n",
      "        <count index=\"4\" value=\"8\">\n"
      "        </count>\n"
      "      </mobCount>\n"
      "      <itemCount>\n"
      "        <count index=\"0\" value=\"0\">\n",
      "      </itemCount>\n"
      "    </daily>\n"
      "    <contribuition dayOfYear=\"100\" points=\"3\" limit=\"4\">\n"
      "      <count>\n"
      "        <value>0</value>\n",
      "        <value>0</value>\n"
      "        <value>11</value>\n"
      "      </count>\n"
      "    </contribuition>\n"
      "  </mob>\n"
      "  <storage>\n",
  };
  for (const std::string& fragment : fragments) EXPECT_NE(text.find(fragment), std::string::npos) << fragment;

  // Parsing the text back into a tree allows counting elements that the fragments skip. For
  // example, affects must have 32 entries, the second skill bar 16 and that of sub 20.
  const auto tree = read_xml_tree(text);
  // ASSERT is needed because the tree and the mob element are dereferenced right after their
  // checks.
  ASSERT_TRUE(tree);
  const XmlElement* m = tree->first_child("mob");
  ASSERT_NE(m, nullptr);
  const XmlElement* player = m->first_child("player");
  const XmlElement* sub = m->first_child("sub");
  EXPECT_EQ(count_children(player->first_child("equips"), "item"), 18u);
  EXPECT_EQ(count_children(player->first_child("inventory"), "item"), 1u);
  EXPECT_EQ(count_children(m->first_child("affects"), "affect"), 32u);
  EXPECT_EQ(count_children(m->first_child("skillbar2"), "sk"), 16u);
  EXPECT_EQ(count_children(sub->first_child("skillbar"), "sk"), 20u);
  EXPECT_EQ(count_children(sub->first_child("affects"), "affect"), 32u);
  EXPECT_EQ(count_children(m->first_child("daily")->first_child("itemCount"), "count"), 5u);
  EXPECT_EQ(count_children(m->first_child("contribuition")->first_child("count"), "value"), 10u);
}

TEST(AccountXmlWrite, OnlyUsedSlotsInSlotOrder) {
  Account a{};
  // The slots are named in the order 3, 0, 1, so the ascending order in the text can come only
  // from the slot numbers.
  for (const std::size_t slot : {3, 0, 1}) a.characters[slot].base.name.set("c" + std::to_string(slot));
  a.characters[2].base.gold = 99;  // nameless: an empty slot, whatever else it holds
  const std::string text = write_account_xml(a);
  const std::size_t first = text.find("<mob index=\"0\">");
  const std::size_t second = text.find("<mob index=\"1\">");
  const std::size_t fourth = text.find("<mob index=\"3\">");
  // npos is the largest value of its type, so a missing element would sort last. With the last
  // position known to be found, the two comparisons also prove that the middle element is there.
  EXPECT_NE(first, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, fourth);
  EXPECT_NE(fourth, std::string::npos);
  EXPECT_EQ(text.find("<mob index=\"2\">"), std::string::npos);

  const auto back = read_account_xml(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->characters[3].base.name.text(), "c3");
  // The gold given to the nameless slot is gone after the round trip, since the slot was never
  // written.
  EXPECT_TRUE(back->characters[2] == Player{});
  // An account without characters is written without a single mob element.
  EXPECT_EQ(write_account_xml(Account{}).find("<mob"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Round trips

TEST(AccountXmlRoundTrip, EveryCarriedFieldComesBack) {
  const Account original = rich_account();
  const std::string text = write_account_xml(original);
  expect_layout(text);
  const auto back = read_account_xml(text);
  ASSERT_TRUE(back);
  // The fields that the XML leaves out are cleared from the original first. Comparing with the
  // original itself would fail because rich_account fills them.
  const Account expected = without_unread_fields(original);
  // Comparing the two texts makes a failure readable, since the difference is printed. The record
  // comparison that follows can only say that something differs.
  EXPECT_EQ(write_account_xml(*back), write_account_xml(expected));
  EXPECT_TRUE(*back == expected);  // also the fields the text does not show
  // These two values lie above the signed 64-bit range and are checked by name, so a loss there is
  // reported directly.
  EXPECT_EQ(back->characters[0].info, 0xF000000000000001u);
  EXPECT_EQ(back->characters[0].sub.questInfo, 0xFFFFFFFFFFFFFFFEu);
}

TEST(AccountXmlRoundTrip, TextsAreEscapedAndDecoded) {
  // Each row gives the stored text, its written form and what is read back. A tab in front
  // survives because it is written as a character reference, while plain outer spaces are trimmed.
  // Spaces beside an escape are lost as well, so "a & b" comes back as "a&b". The double quote is
  // escaped but the apostrophe is not.
  const struct {
    std::string_view stored;
    std::string_view written;  // as it stands between the tags
    std::string_view read;
  } cases[] = {
      {"\tpw", "&#09;pw", "\tpw"},
      {"p&w<d>\"'", "p&amp;w&lt;d&gt;&quot;'", "p&w<d>\"'"},
      {"a\x01z\x1f", "a&#01;z&#31;", "a\x01z\x1f"},
      {" pw ", " pw ", "pw"},                            // outer spaces do not survive
      {"a & b", "a &amp; b", "a&b"},                     // nor spaces that touch an escape
      {"\xFFok", "\xEF\xBF\xBDok", "\xEF\xBF\xBDok"},    // invalid UTF-8 is written replaced
  };
  for (const auto& c : cases) {
    Account a{};
    a.password.set(c.stored);
    // The same text goes into an attribute too, so the UTF-8 check on the whole document covers
    // both places. The written form and the value read back are compared for the element only.
    a.blockPassword.set(c.stored);
    const std::string text = write_account_xml(a);
    EXPECT_NE(text.find("<password>" + std::string(c.written) + "</password>\n"), std::string::npos) << c.stored;
    // Must hold even for the row whose stored byte is not valid UTF-8, because the writer puts the
    // replacement character in its place.
    EXPECT_TRUE(is_valid_utf8(text));
    const auto back = read_account_xml(text);
    ASSERT_TRUE(back) << c.stored;
    EXPECT_EQ(back->password.raw(), c.read) << c.stored;
  }
  // In an attribute white space is kept and an escaped tab stays a tab.
  Account a{};
  // Both outer spaces survive here, whereas the same spaces around the text of an element would be
  // trimmed.
  a.blockPassword.set(" \tx ");
  const std::string text = write_account_xml(a);
  EXPECT_NE(text.find("<block password=\" &#09;x \" status=\"0\">"), std::string::npos);
  EXPECT_EQ(read_account_xml(text)->blockPassword.raw(), " \tx ");
}

TEST(AccountXmlRoundTrip, LongTextsAreCutToTheirField) {
  Account a{};
  a.username.set("ABCDEFGHIJKLMNOP");  // all 16 bytes, no terminator
  const std::string text = write_account_xml(a);
  EXPECT_NE(text.find("<username>ABCDEFGHIJKLMNOP</username>"), std::string::npos);
  // Sixteen letters fill the field to its last byte, so nothing may be lost to a terminator on the
  // way back.
  EXPECT_EQ(read_account_xml(text)->username.raw(), "ABCDEFGHIJKLMNOP");
  // With one letter more, the Q is dropped. The next case has 15 letters and a two-byte character,
  // 17 bytes together, so only the first byte of that character fits.
  EXPECT_EQ(read_snippet("<username>ABCDEFGHIJKLMNOPQ</username>").username.raw(), "ABCDEFGHIJKLMNOP");
  // A cut may fall inside a character; the bytes are kept as they are.
  EXPECT_EQ(read_snippet("<username>ABCDEFGHIJKLMNO\xC3\xA9</username>").username.raw(), "ABCDEFGHIJKLMNO\xC3");
}

// ---------------------------------------------------------------------------
// Reading rules

using Getter = std::string (*)(const Account&);

// One row of a reading table: the fragment to load, a getter that turns the value of interest into
// text, and the text expected. The getter is a plain function pointer, so the lambdas given to it
// must not capture anything.
struct ReadCase {
  std::string document_inner;
  Getter get;
  std::string expected;
};

// Each row is loaded into an account of its own, so rows cannot influence one another. The
// fragment is printed on failure, which is how a failing row is found.
void expect_reads(const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    EXPECT_EQ(c.get(read_snippet(c.document_inner)), c.expected) << c.document_inner;
  }
}

// The counterpart of mob(): getters use it to reach the character that the fragment filled.
const Player& first(const Account& a) { return a.characters[0]; }

// Reading a number takes two steps. The text must fit the range of the element's kind, otherwise
// the result is 0, and then the low bits that fit the field are kept. So 300 in the 8-bit capeInfo
// becomes 300 - 256 = 44, and 70000 in a 16-bit field becomes 70000 - 65536 = 4464, while
// 4294967296 as cash is out of range and gives 0.
TEST(AccountXmlRead, NumbersKeepTheirKindsRangeThenLowBits) {
  const Getter cash = [](const Account& a) { return xml_number(a.cash); };
  const Getter gold = [](const Account& a) { return xml_number(first(a).base.gold); };
  // The kind belongs to the element and not to the width of the field. A soul of -1 reads as 0 on
  // the character but as 255 inside sub, and -1 is 65535 for str but 0 for merchant. The time of
  // an affect accepts both signed and unsigned 32-bit values: 3000000000 is kept and -1 becomes
  // 4294967295, but 4294967296 and -2147483649 both give 0.
  expect_reads({
      {"<cash> 17 </cash>", cash, "17"},
      {"<cash>+17</cash>", cash, "17"},
      {"<cash>\n\t17\xC2\xA0</cash>", cash, "17"},
      {"<cash>-5</cash>", cash, "0"},  // unsigned kind: no sign allowed
      {"<cash>0x11</cash>", cash, "0"},
      {"<cash>1 7</cash>", cash, "0"},
      {"<cash></cash>", cash, "0"},
      {"<cash>4294967295</cash>", cash, "4294967295"},
      {"<cash>4294967296</cash>", cash, "0"},
      {"<cash>9</cash><cash>8</cash>", cash, "9"},  // the first element of a name counts
      {mob("<player><gold>-5</gold></player>"), gold, "-5"},
      {mob("<player><gold>2147483648</gold></player>"), gold, "0"},
      {mob("<player><capeInfo>300</capeInfo></player>"),
       [](const Account& a) { return xml_number(first(a).base.capeInfo); }, "44"},
      {mob("<player><baseStatus><str>-1</str></baseStatus></player>"),
       [](const Account& a) { return xml_number(first(a).base.baseStatus.str); }, "65535"},
      {mob("<player><baseStatus><merchant>-1</merchant></baseStatus></player>"),
       [](const Account& a) { return xml_number(first(a).base.baseStatus.merchant); }, "0"},
      {mob("<player><currentStatus><mastery mastery2=\"70000\"/></currentStatus></player>"),
       [](const Account& a) { return xml_number(first(a).base.currentStatus.mastery[2]); }, "4464"},
      {mob("<player><experience>-9223372036854775808</experience></player>"),
       [](const Account& a) { return xml_number(first(a).base.experience); }, "-9223372036854775808"},
      {mob("<pesaEnter>-1</pesaEnter>"), [](const Account& a) { return xml_number(first(a).pesaEnter); }, "-1"},
      {mob("<soul>-1</soul>"), [](const Account& a) { return xml_number(first(a).soul); }, "0"},
      {mob("<sub><soul>-1</soul></sub>"), [](const Account& a) { return xml_number(first(a).sub.soul); }, "255"},
      {mob("<info>-1</info>"), [](const Account& a) { return xml_number(first(a).info); }, "18446744073709551615"},
      {mob("<affects><affect skillIndex=\"0\" time=\"3000000000\"/></affects>"),
       [](const Account& a) { return xml_number(first(a).affects[0].time); }, "3000000000"},
      {mob("<affects><affect skillIndex=\"0\" time=\"4294967296\"/></affects>"),
       [](const Account& a) { return xml_number(first(a).affects[0].time); }, "0"},
      {mob("<affects><affect skillIndex=\"0\" time=\"-2147483649\"/></affects>"),
       [](const Account& a) { return xml_number(first(a).affects[0].time); }, "0"},
      {mob("<affects><affect skillIndex=\"0\" time=\"-1\"/></affects>"),
       [](const Account& a) { return xml_number(first(a).affects[0].time); }, "4294967295"},
      {mob("<daily><mobCount><count index=\"1\" value=\"-1\"/></mobCount></daily>"),
       [](const Account& a) { return xml_number(first(a).daily.mobCount[1]); }, "0"},
      {"<singleGift>18446744073709551615</singleGift>",
       [](const Account& a) { return xml_number(a.singleGift); }, "18446744073709551615"},
      {"<singleGift>-1</singleGift>", [](const Account& a) { return xml_number(a.singleGift); }, "0"},
      {"<unique>-3</unique>", [](const Account& a) { return xml_number(a.unique); }, "-3"},
      {"<ban><type>4</type><date><year>2030</year></date></ban>",
       [](const Account& a) { return xml_number(a.banType) + "/" + xml_number(a.banDate.year); }, "4/2030"},
      {mob("<player><lastPosition x=\"-1\" y=\"65536\"/></player>"),
       [](const Account& a) {
         // Both values pass the range check and are then cut to 16 bits: -1 becomes 65535, and
         // 65536 has only zeros in its low 16 bits.
         return xml_number(first(a).base.lastPosition.x) + "," + xml_number(first(a).base.lastPosition.y);
       },
       "65535,0"},
      {"<storage><items><item slot=\"2\" itemId=\"70000\" ef2=\"-1\"/></items></storage>",
       [](const Account& a) {
         // The id shows the cut to 16 bits, ef2 turns -1 into 255 in 8 bits, and ef0 has no
         // attribute in the fragment, so it reads as 0.
         const Item& i = a.storageItems[2];
         return xml_number(i.itemId) + "," + xml_number(i.ef2) + "," + xml_number(i.ef0);
       },
       "4464,255,0"},
  });
}

// Three flags are read by three different rules, so a shared helper would break some of these
// rows. The word true, for instance, sets accepted but does not set a received flag.
TEST(AccountXmlRead, FlagRules) {
  // This flag is set by any text other than 0 or nothing, so even "false" and "00" set it. Spaces
  // around a single 0 do not count, and a missing element leaves it clear.
  const Getter reseted = [](const Account& a) { return xml_number(a.alreadyReseted); };
  // The attribute is set by the word true in any mix of cases or by a number other than 0, with
  // outer spaces allowed. The number may lie beyond 32 bits, as -9000000000 shows, and other words
  // such as yes leave the flag clear.
  const Getter accepted = [](const Account& a) { return xml_number(first(a).daily.accepted); };
  // Joins the seven flags into a string. In the long row the elements 1, 0, -3, x, 2, true and 1
  // give 1010101: numbers other than 0 set a flag and words do not. The element named other takes
  // no place, and the eighth received element is dropped.
  const Getter received = [](const Account& a) {
    std::string flags;
    for (const bool flag : a.dailyReceived) flags += flag ? '1' : '0';
    return flags;
  };
  expect_reads({
      {"<alreadyReseted>false</alreadyReseted>", reseted, "1"},
      {"<alreadyReseted>0</alreadyReseted>", reseted, "0"},
      {"<alreadyReseted> 0 </alreadyReseted>", reseted, "0"},
      {"<alreadyReseted>00</alreadyReseted>", reseted, "1"},
      {"<alreadyReseted></alreadyReseted>", reseted, "0"},
      {"", reseted, "0"},
      {mob("<daily accepted=\"TRUE\"/>"), accepted, "1"},
      {mob("<daily accepted=\" True \"/>"), accepted, "1"},
      {mob("<daily accepted=\"2\"/>"), accepted, "1"},
      {mob("<daily accepted=\"-9000000000\"/>"), accepted, "1"},
      {mob("<daily accepted=\"yes\"/>"), accepted, "0"},
      {mob("<daily accepted=\"FALSE\"/>"), accepted, "0"},
      {mob("<daily accepted=\"0\"/>"), accepted, "0"},
      {mob("<daily/>"), accepted, "0"},
      {"<daily><received>1</received><received>0</received><received>-3</received><received>x</received>"
       "<other>1</other><received> 2 </received><received>true</received><received>1</received>"
       "<received>1</received></daily>",
       received, "1010101"},
      {"<daily><received>1</received></daily>", received, "1000000"},
  });
}

// Covers the two ways in which repeated elements find their place. Some carry an index, which may
// be missing, unreadable or out of range, and others are simply taken in document order until the
// array is full.
TEST(AccountXmlRead, PlacesAndSequences) {
  // Shows the four slots as one string with a dash for an empty one. An index of 7 or -1 drops the
  // character, while an unreadable or missing index puts it into slot 0, giving "A---".
  const Getter names = [](const Account& a) {
    std::string slots;
    for (const Player& p : a.characters) slots += p.empty() ? std::string("-") : p.base.name.text();
    return slots;
  };
  // Samples three places. In the row below, item 5 names slot 128 and is dropped. Item 6 has no
  // slot and goes to place 0, where item 9 with its unreadable slot later replaces it, so the
  // result is 9,8,7.
  const Getter storage = [](const Account& a) {
    std::string ids;
    for (const std::size_t place : {0, 2, 127}) ids += xml_number(a.storageItems[place].itemId) + ",";
    return ids;
  };
  // Reads places 0 and 31 of both affect lists, which differ on a missing index: the character's
  // entry falls to place 0, while the entry of sub is skipped and leaves 0 there. An index of 32
  // or -1 is skipped, and "+31" is a valid way to write 31.
  const Getter affects = [](const Account& a) {
    return xml_number(first(a).affects[0].value) + "," + xml_number(first(a).affects[31].value) + "," +
           xml_number(first(a).sub.affects[0].value) + "," + xml_number(first(a).sub.affects[31].value);
  };
  // Nightmares have no index and are taken in document order. The element with another name does
  // not use up a place, the fourth nightmare is dropped, and places without an element stay 0.
  const Getter nightmares = [](const Account& a) {
    std::string xs;
    for (const Position& n : first(a).nightmares) xs += xml_number(n.x) + ",";
    return xs;
  };
  // Ten values are kept and the eleventh is dropped. The second count element is ignored, in line
  // with the rule that the first element of a name counts.
  const Getter contribution = [](const Account& a) {
    std::string counts;
    for (const std::int32_t n : first(a).contribution.count) counts += xml_number(n) + ",";
    return counts;
  };
  // Gathers five indexed lists in one string. Entries one past the end, such as index 4 in the
  // first skill bar and index 2 in the equips of sub, are dropped without touching their
  // neighbours. The entry without an index lands in place 0, where 300 is cut to 44, and -1 in the
  // skill bar of sub becomes 255.
  const Getter bars = [](const Account& a) {
    return xml_number(first(a).base.skillbar1[3]) + "," + xml_number(first(a).skillbar2[0]) + "," +
           xml_number(first(a).sub.skillbar[19]) + "," + xml_number(first(a).sub.equips[1].itemId) + "," +
           xml_number(first(a).daily.itemCount[4]);
  };
  expect_reads({
      {"<mob index=\"7\"><player><name>x</name></player></mob>", names, "----"},
      {"<mob index=\"-1\"><player><name>x</name></player></mob>", names, "----"},
      {"<mob index=\"x\"><player><name>A</name></player></mob>", names, "A---"},
      {"<mob><player><name>A</name></player></mob>", names, "A---"},
      {"<mob index=\" 2 \"><player><name>C</name></player></mob>"
       "<mob index=\"2\"><player><name>D</name></player></mob>",
       names, "--D-"},  // the later element for a place wins
      {"<storage><items><item itemId=\"5\" slot=\"128\"/><item itemId=\"6\"/>"
       "<item itemId=\"7\" slot=\"127\"/><item itemId=\"8\" slot=\"2\"/><item itemId=\"9\" slot=\"q\"/></items>"
       "</storage>",
       storage, "9,8,7,"},
      {mob("<affects><affect value=\"1\"/><affect skillIndex=\"31\" value=\"2\"/>"
           "<affect skillIndex=\"32\" value=\"3\"/></affects>"
           "<sub><affects><affect value=\"4\"/><affect skillIndex=\"-1\" value=\"5\"/>"
           "<affect skillIndex=\"+31\" value=\"6\"/></affects></sub>"),
       affects, "1,2,0,6"},  // an unplaced affect of sub is skipped, one of the character takes place 0
      {mob("<player><skillbar1><sk index=\"3\">7</sk><sk index=\"4\">8</sk></skillbar1></player>"
           "<skillbar2><sk>300</sk></skillbar2><sub><skillbar><sk index=\"19\">-1</sk></skillbar>"
           "<equips><equip index=\"1\" itemId=\"12\"/><equip index=\"2\" itemId=\"13\"/></equips></sub>"
           "<daily><itemCount><count index=\"4\" value=\"3\"/><count index=\"5\" value=\"4\"/></itemCount></daily>"),
       bars, "7,44,255,12,3"},
      {mob("<nightmares><nightmare x=\"1\"/><other x=\"9\"/><nightmare x=\"2\"/><nightmare x=\"3\"/>"
           "<nightmare x=\"4\"/></nightmares>"),
       nightmares, "1,2,3,"},
      {mob("<nightmares><nightmare x=\"1\"/></nightmares>"), nightmares, "1,0,0,"},
      {mob("<contribuition dayOfYear=\"1\"><count><value>1</value><value>2</value><value>3</value>"
           "<value>4</value><value>5</value><value>6</value><value>7</value><value>8</value><value>9</value>"
           "<value>10</value><value>11</value></count><count><value>99</value></count></contribuition>"),
       contribution, "1,2,3,4,5,6,7,8,9,10,"},
  });
}

TEST(AccountXmlRead, TextsFollowTheTreeRules) {
  // Text inside a CDATA section does not count, so the name stays empty. An unknown entity is kept
  // as it was typed. Outer spaces are trimmed from the password element while its inner space
  // stays, and the attribute keeps its trailing tab.
  const Account a = read_snippet(
      "<username><![CDATA[BOB]]></username><token>&foo;</token><password> p w </password>"
      "<tempkey>k</tempkey><block password=\"&foo;\t\"/>");
  EXPECT_EQ(a.username.raw(), "");
  EXPECT_EQ(a.token.raw(), "&foo;");
  EXPECT_EQ(a.password.raw(), "p w");
  EXPECT_EQ(a.tempkey.raw(), "k");
  EXPECT_EQ(a.blockPassword.raw(), "&foo;\t");
}

// An account saved as XML only because its binary form could not be written
// must come back whole, so these are read like every other value.
TEST(AccountXmlRead, SlotPositionCriticalSaveManaAndLongTimesComeBack) {
  Account a{};
  a.charslot = -1;
  a.position = {7, 8};
  a.characters[0].base.name.set("Ann");
  a.characters[0].base.critical = 9;
  a.characters[0].base.saveMana = 10;
  // Both times are above the signed 32-bit maximum of 2147483647, so a reader limited to signed
  // numbers would lose them.
  a.characters[0].affects[2].time = 3000000000u;
  a.characters[0].sub.affects[5].time = UINT32_MAX;
  const std::string text = write_account_xml(a);
  // Checking the text before loading it shows whether a failure comes from the writer or from the
  // reader.
  for (const char* line : {"<charslot>-1</charslot>", "<position x=\"7\" y=\"8\">", "<critical>9</critical>",
                           "<saveMana>10</saveMana>", "time=\"3000000000\" skillIndex=\"2\"",
                           "time=\"4294967295\" skillIndex=\"5\""}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  const auto back = read_account_xml(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->charslot, -1);
  EXPECT_TRUE(back->position == (Position{7, 8}));
  EXPECT_EQ(back->characters[0].base.critical, 9);
  EXPECT_EQ(back->characters[0].base.saveMana, 10);
  EXPECT_EQ(back->characters[0].affects[2].time, 3000000000u);
  EXPECT_EQ(back->characters[0].sub.affects[5].time, UINT32_MAX);
}

TEST(AccountXmlRead, RefusesWhatIsNoAccount) {
  // The cases are an empty text, a root with another name, a root that differs only in case, an
  // unclosed root, a bare ampersand and a second root after the first.
  for (const std::string_view text : {"", "<seal/>", "<Account/>", "<account>", "<account>&</account>",
                                      "<account><cash>1</cash></account><account/>"}) {
    EXPECT_FALSE(read_account_xml(text)) << text;
  }
  // An empty root element is enough to be accepted, and everything it does not mention reads as
  // zero or empty.
  const auto bare = read_account_xml("<account/>");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(*bare == Account{});
}

// Random damage to a real document never crashes the reader, and whatever it
// accepts it writes back as a document it accepts again.
TEST(AccountXmlRead, SurvivesRandomDamage) {
  Account seed = rich_account();
  // Leaves one character, which keeps the document short and so the thousands of rounds quicker.
  seed.characters[1] = seed.characters[3] = Player{};
  const std::string original = write_account_xml(seed);
  // Pieces of markup that are likely to upset a parser when they land in the wrong spot:
  // unbalanced tags, open comments and CDATA sections, a character reference out of range, lone
  // bytes of invalid UTF-8 and a number too large for 64 bits.
  const std::string_view tokens[] = {"<", ">", "&", "/>", "</mob>", "<mob>", "<![CDATA[", "]]>", "<!--", "-->",
                                     "&#x", "&#99999999;", "&amp;", "\"", "'", "=", "\xFF", "\xC3", "<?", "?>",
                                     "<!DOCTYPE", "\r\n", "\t", "-", "99999999999999999999"};
  // The seed is fixed, so a failing round comes up again when the test is repeated with the same
  // standard library.
  std::mt19937 random(20240611);
  // Gives a value from 0 to n - 1. It must not be called with 0, because n - 1 would wrap around
  // to the largest value.
  const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  int accepted = 0, refused = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = original;
    const std::size_t mutations = 1 + below(4);
    // Between one and four changes are made to the same text. The loop ends early once the text is
    // empty, since there would be no position left to choose.
    for (std::size_t m = 0; m < mutations && !text.empty(); ++m) {
      const std::size_t at = below(text.size());
      switch (below(5)) {
        // Overwrites one byte with any value, including zero and bytes that are not valid UTF-8.
        case 0: text[at] = static_cast<char>(below(256)); break;
        case 1: text.insert(at, tokens[below(std::size(tokens))]); break;
        // Removes up to 64 bytes; erase stops at the end of the text when fewer remain.
        case 2: text.erase(at, 1 + below(64)); break;
        // Cuts the text off at the position, as an interrupted write would. Position 0 leaves it
        // empty, which the loop condition catches.
        case 3: text.resize(at); break;
        // Repeats up to 200 bytes from elsewhere in the text, which can double elements or nest
        // them oddly. substr makes a copy first, so the insertion does not read from the string it
        // is changing.
        case 4: text.insert(at, text.substr(below(text.size()), 1 + below(200))); break;
      }
    }
    const auto account = read_account_xml(text);
    // Refusing a damaged document is a proper outcome and is only counted.
    if (!account) {
      ++refused;
      continue;
    }
    ++accepted;
    // Whatever was accepted may hold strange values, yet the writer must still turn it into
    // well-formed XML with the right root. The round number in the message identifies the failing
    // input.
    const auto again = read_xml_tree(write_account_xml(*account));
    ASSERT_TRUE(again) << "round " << round;
    EXPECT_EQ(again->name, "account");
  }
  // Without these bounds the test could pass while proving nothing, either because every document
  // was refused before its values were read or because the damage was too mild to trigger a
  // refusal.
  EXPECT_GT(accepted, 100);
  EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace quorv
