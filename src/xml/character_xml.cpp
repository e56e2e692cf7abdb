/*
 * Lays down the XML form of a character, with one description per record type that serves both the
 * writer and the reader. The player's description is the outermost: it nests the base, the sub
 * character, the counters, the daily quest and the contribution, and io.element() finds the
 * description of each by its type. Two plain overloads near the end tie the shared template to
 * XmlOut and XmlIn. Renaming an element here changes what is written and what is recognised on
 * reading, so files already saved would lose that value.
 */
#include "xml/character_xml.h"

#include <string>

#include "base/text.h"
#include "xml/xml.h"
#include "xml/xml_fields.h"
#include "xml/xml_in.h"
#include "xml/xml_out.h"

namespace quorv {
namespace {

// "true" / "false" in any ASCII case, else any non-zero number.
bool read_accepted(const std::string* text) {
  if (text == nullptr) return false;
  // Only this copy is trimmed and upper-cased, so " True " matches; the number below is read from
  // the original text.
  const std::string word = ascii_upper(trim(*text));
  if (word == "TRUE") return true;
  if (word == "FALSE") return false;
  // Read at 64 bits, so 4294967296 counts as non-zero instead of being cut to 0 by a narrower
  // type.
  return number_as<std::int64_t>(text, NumberKind::i64) != 0;
}

constexpr Flag kAccepted{"true", "false", read_accepted};

// Five `count` elements, each with its place in `index` and its `value`.
template <typename Io, typename Counts>
void counts(Io& io, std::string_view name, Counts& list) {
  io.element(name, [&] {
    io.places("count", list, {"index"}, Written::always, [&](auto& count) {
      // With a body of its own, each `count` has to handle its place itself; doing so first puts
      // `index` ahead of `value`.
      io.place();
      io.attribute("value", count, kU32);
    });
  });
}

}  // namespace

// The descriptions stay in the namespace of the records: the visitors find
// them by the record's type.

template <typename Io>
void describe(Io& io, Is<PlayerBase> auto& v) {
  io.value("name", v.name);
  io.value("capeInfo", v.capeInfo);
  io.value("info", v.info);
  io.value("questInfo", v.questInfo);
  io.value("guildIndex", v.guildIndex);
  io.value("classInfo", v.classInfo);
  io.value("affectInfo", v.affectInfo);
  io.value("gold", v.gold);
  io.value("experience", v.experience, kI64);
  io.element("lastPosition", v.lastPosition);
  io.element("baseStatus", v.baseStatus);
  io.element("currentStatus", v.currentStatus);
  item_list(io, "equips", v.equips, Written::always);
  // Unlike the equips above, empty inventory places are not written, so a gap in the file stands
  // for an empty place.
  item_list(io, "inventory", v.inventory, Written::unless_empty);
  io.value("learn", v.learn, kU32);
  io.value("secLearn", v.secLearn, kU32);
  io.value("statusPoint", v.statusPoint, kU32);
  io.value("masterPoint", v.masterPoint, kU32);
  io.value("skillPoint", v.skillPoint, kU32);
  io.value("critical", v.critical);
  io.value("saveMana", v.saveMana);
  skillbar(io, "skillbar1", v.skillbar1);
  io.value("guildMemberType", v.guildMemberType);
}

template <typename Io>
void describe(Io& io, Is<SubCharacter> auto& v) {
  // `status` is used twice, as an attribute for subStatus and as a child element for the status
  // record; XML keeps the two apart.
  io.attribute("status", v.subStatus);
  io.element("status", v.status);
  io.element("equips", [&] { io.places("equip", v.equips, {"index"}, Written::always); });
  io.value("experience", v.experience, kI64);
  io.value("learn", v.learn, kU32);
  io.value("secLearn", v.secLearn, kU32);
  skillbar(io, "skillbar", v.skillbar);
  affects(io, v.affects, {.attribute = "skillIndex", .kind = NumberKind::u64, .skip_unplaced = true});
  io.value("questInfo", v.questInfo, kI64OrU64);
  io.value("soul", v.soul);
}

template <typename Io>
void describe(Io& io, Is<Counters> auto& v) {
  io.element("pvm", [&] {
    io.attribute("mob", v.pvmMob);
    io.attribute("death", v.pvmDeath);
    io.attribute("boss", v.pvmBoss);
  });
  // `death` appears under both `pvm` and `pvp`; the enclosing element is what separates the two
  // counters.
  io.element("pvp", [&] {
    io.attribute("kill", v.pvpKill);
    io.attribute("death", v.pvpDeath);
  });
}

// Written with the dates first, unlike the binary order.
template <typename Io>
void describe(Io& io, Is<DailyQuest> auto& v) {
  io.attribute("questId", v.questId);
  io.attribute("accepted", v.accepted, kAccepted);
  io.element("lastUpdate", v.lastUpdate);
  io.element("battlePass", v.battlePass);
  counts(io, "mobCount", v.mobCount);
  counts(io, "itemCount", v.itemCount);
}

template <typename Io>
void describe(Io& io, Is<Contribution> auto& v) {
  io.attribute("dayOfYear", v.dayOfYear);
  io.attribute("points", v.points);
  io.attribute("limit", v.limit);
  // Each number is the text of its `value` element, not an attribute as in counts(), and no index
  // is named, so the order of the elements is what places them.
  io.element("count", [&] { io.sequence("value", v.count, [&](auto& count) { io.content(count); }); });
}

template <typename Io>
void describe_player(Io& io, Is<Player> auto& v) {
  io.place();
  // The base gets an element of its own while the other fields sit beside it. This keeps equal
  // names apart: `info` inside `player` is the base's, `info` next to it is the player's.
  io.element("player", v.base);
  affects(io, v.affects, {"skillIndex"});
  // `info` is unsigned 64-bit and written as such; reading it as signed only
  // would turn every value above 2^63-1 into 0 on the way back.
  io.value("info", v.info, kI64OrU64);
  io.value("hallEnter", v.hallEnter, kU32);
  io.value("fame", v.fame, kU32);
  io.value("pesaEnter", v.pesaEnter);
  io.value("citizen", v.citizen);
  io.value("soul", v.soul, kU32);
  io.value("hold", v.hold, kI64);
  skillbar(io, "skillbar2", v.skillbar2);
  io.value("mortalSlot", v.mortalSlot);
  io.value("rvrPoints", v.rvrPoints);
  io.element("saude", v.saude);
  io.element("escritura", v.escritura);
  io.element("revigorante", v.revigorante);
  io.element("lastKickOut", v.lastKickOut);
  io.element("sub", v.sub);
  io.element("nightmares", [&] {
    // No index is named here, so dropping or reordering a `nightmare` element would shift the ones
    // after it.
    io.sequence("nightmare", v.nightmares, [&](auto& nightmare) { describe(io, nightmare); });
  });
  io.element("counters", v.counters);
  io.element("insignia", [&] {
    io.attribute("insignia1", v.insignia1, kI64);
    io.attribute("insignia2", v.insignia2, kI64);
  });
  io.element("daily", v.daily);
  // The element name is spelled so in every file already written.
  io.element("contribuition", v.contribution);
}

// The template is visible only in this source file. These two overloads give other files something
// to link against and instantiate it for both directions; the writer's takes a const player, the
// reader's a mutable one.
void describe(XmlOut& io, const Player& player) { describe_player(io, player); }
void describe(XmlIn& io, Player& player) { describe_player(io, player); }

Player read_character(const XmlElement& mob_element) {
  // Value-initialised, so a field that the description does not reach is zero and not
  // indeterminate.
  Player player{};
  XmlIn in(&mob_element);
  // The element's name is not checked and no failure is reported, so the caller must pass an
  // element that really holds a character.
  describe(in, player);
  return player;
}

}  // namespace quorv
