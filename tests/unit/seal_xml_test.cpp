/*
 * Checks how a seal is written to XML and read back. Writing is compared with literal text;
 * reading is fed small hand-made documents, most of them wrapped by a helper that supplies the
 * seal element. The two directions are not exact mirrors: the seal number comes from the caller
 * instead of the file, and skills of -1 are dropped on reading, so later ones move up. Values
 * outside their range are handled differently for skills and for the plain numbers.
 */
#include "xml/seal_xml.h"

#include <gtest/gtest.h>

#include <string>

namespace quorv {
namespace {

Seal read_inner(std::string_view inner, std::int32_t number = 1) {
  const auto seal = read_seal_xml("<seal>" + std::string(inner) + "</seal>", number);
  // A failed read is reported here and then replaced by an empty Seal, so the remaining cases of
  // the calling test still run.
  EXPECT_TRUE(seal) << inner;
  return seal.value_or(Seal{});
}

std::string skills_of(const Seal& seal) {
  std::string out;
  // Each value is followed by a comma, the last one too, which is why the expected strings end in
  // one.
  for (const std::int16_t skill : seal.skills) out += std::to_string(skill) + ",";
  return out;
}

TEST(SealXml, WritesValuesSkillsAndCharacter) {
  Seal seal{};
  seal.number = 77;  // not part of the file
  // Each field gets its own value, so two elements swapped by the writer or the reader cannot go
  // unnoticed.
  seal.CON = 1, seal.STR = 2, seal.DEX = 3, seal.INT = 4, seal.face = 5;
  seal.level = -6, seal.quest = 7, seal.evolution = 8, seal.cape = 9, seal.unk3 = 10;
  // The other six entries become 0, not -1, and are written out like learnt skills.
  seal.skills = {5, -1, 7};
  seal.character.base.name.set("Ann");
  seal.character.base.gold = 12;
  const std::string text = write_seal_xml(seal);

  const std::string head =
      "<seal>\n"
      "  <CON>1</CON>\n"
      "  <STR>2</STR>\n"
      "  <DEX>3</DEX>\n"
      "  <INT>4</INT>\n"
      "  <face>5</face>\n"
      "  <level>-6</level>\n"
      "  <quest>7</quest>\n"
      "  <evolution>8</evolution>\n"
      "  <cape>9</cape>\n"
      "  <unk3>10</unk3>\n"
      "  <skills>\n"
      "    <skill index=\"0\" value=\"5\"/>\n"
      "    <skill index=\"1\" value=\"-1\"/>\n"
      "    <skill index=\"2\" value=\"7\"/>\n"
      "    <skill index=\"3\" value=\"0\"/>\n"
      "    <skill index=\"4\" value=\"0\"/>\n"
      "    <skill index=\"5\" value=\"0\"/>\n"
      "    <skill index=\"6\" value=\"0\"/>\n"
      "    <skill index=\"7\" value=\"0\"/>\n"
      "    <skill index=\"8\" value=\"0\"/>\n"
      "  </skills>\n"
      "  <mob>\n"
      "    <player>\n"
      "      <name>Ann</name>\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_TRUE(text.ends_with("    </contribuition>\n  </mob>\n</seal>\n"));
  // The character's element is written without an index attribute.
  EXPECT_EQ(text.find("<mob index"), std::string::npos);

  const auto back = read_seal_xml(text, 42);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->number, 42);
  EXPECT_EQ(skills_of(*back), "5,7,0,0,0,0,0,0,0,");  // the -1 gives up its entry
  Seal expected = seal;
  expected.number = 42;
  // Reading closes the gap left by -1: {5, -1, 7} comes back as {5, 7}, with zeros behind.
  expected.skills = {5, 7};
  EXPECT_TRUE(*back == expected);
}

// The index attribute only decides whether an entry counts, not where it goes. A number outside 0
// to 8 drops the entry, while a missing or unreadable index is accepted. In the second case index
// 8 therefore lands in the third place, behind 3 and 4.
TEST(SealXml, SkillsFillEntriesInDocumentOrder) {
  const struct {
    std::string_view skills;
    std::string_view expected;
  } cases[] = {
      {R"(<skill index="12" value="3"/><skill index="-1" value="4"/><skill index="0" value="5"/>)",
       "5,0,0,0,0,0,0,0,0,"},
      {R"(<skill value="3"/><skill index="x" value="4"/><skill index="8" value="6"/>)", "3,4,6,0,0,0,0,0,0,"},
      {R"(<skill index="5" value="-1"/><skill value="65535"/><skill value="131071"/><skill value="65536"/>)",
       "0,0,0,0,0,0,0,0,0,"},  // all ones in the low 16 bits: skipped; 65536 is stored as 0
      {R"(<skill value="40000"/><skill value=" -2 "/><skill value="q"/><skill/><other value="9"/>)",
       "-25536,-2,0,0,0,0,0,0,0,"},
      {R"(<skill value="1"/><skill value="2"/><skill value="3"/><skill value="4"/><skill value="5"/>)"
       R"(<skill value="6"/><skill value="7"/><skill value="8"/><skill value="9"/><skill value="10"/>)",
       "1,2,3,4,5,6,7,8,9,"},
  };
  // Skill values keep their low 16 bits as a signed number: 40000 becomes 40000 - 65536 = -25536.
  // After nine stored skills the rest is ignored.
  for (const auto& c : cases) {
    EXPECT_EQ(skills_of(read_inner("<skills>" + std::string(c.skills) + "</skills>")), c.expected) << c.skills;
  }
  // Only the first skills element is read; the second does not add to it.
  EXPECT_EQ(skills_of(read_inner(R"(<skills><skill value="1"/></skills><skills><skill value="2"/></skills>)")),
            "1,0,0,0,0,0,0,0,0,");
}

// Here an out-of-range number gives 0 instead of wrapping as a skill does, so 32767 is kept and
// 32768 is not. Surrounding spaces and a plus sign are accepted, and the first of two equal
// elements wins.
TEST(SealXml, ValuesAreStrictSixteenBitNumbers) {
  const struct {
    std::string_view element;
    std::int16_t expected;
  } cases[] = {
      {"<CON>40000</CON>", 0},   {"<CON>abc</CON>", 0},   {"<CON> -12 </CON>", -12},
      {"<CON>+12</CON>", 12},    {"<CON>-32768</CON>", -32768}, {"<CON>32767</CON>", 32767},
      {"<CON>32768</CON>", 0},   {"<CON></CON>", 0},      {"<CON>3</CON><CON>4</CON>", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(read_inner(c.element).CON, c.expected) << c.element;
  // The elements stand in a different order from the one the writer uses, since they are found by
  // name.
  const Seal seal = read_inner("<unk3>-1</unk3><cape>2</cape><quest>3</quest><face>4</face>");
  EXPECT_EQ(seal.unk3, -1);
  EXPECT_EQ(seal.cape, 2);
  EXPECT_EQ(seal.quest, 3);
  EXPECT_EQ(seal.face, 4);
}

TEST(SealXml, FindsTheSealElement) {
  const auto as_root = read_seal_xml("<seal><level>3</level></seal>", -3);
  ASSERT_TRUE(as_root);
  EXPECT_EQ(as_root->level, 3);
  EXPECT_EQ(as_root->number, -3);

  const auto as_child =
      read_seal_xml("<file><other/><seal><level>4</level></seal><seal><level>5</level></seal></file>", 9);
  ASSERT_TRUE(as_child);
  EXPECT_EQ(as_child->level, 4);
  EXPECT_EQ(as_child->number, 9);

  // The element must be the root or a direct child of it, and its name is case-sensitive. Empty,
  // unclosed or malformed text also gives no seal.
  for (const std::string_view text :
       {"<file><inner><seal/></inner></file>", "<Seal/>", "", "<seal>", "<seal>&</seal>"}) {
    EXPECT_FALSE(read_seal_xml(text, 1)) << text;
  }
}

TEST(SealXml, CharacterIsTheFirstMob) {
  // A seal without a mob element is still valid and holds a default character.
  const Seal none = read_inner("<level>2</level>");
  EXPECT_TRUE(none.character == Player{});

  const Seal seal = read_inner(
      "<mob index=\"3\"><player><name>Zed</name><capeInfo>300</capeInfo></player><pesaEnter>-1</pesaEnter></mob>"
      "<mob><player><name>Other</name></player></mob>");
  EXPECT_EQ(seal.character.base.name.raw(), "Zed");
  // capeInfo keeps only the low 8 bits: 300 - 256 = 44.
  EXPECT_EQ(seal.character.base.capeInfo, 44);
  EXPECT_EQ(seal.character.pesaEnter, -1);
}

}  // namespace
}  // namespace quorv
