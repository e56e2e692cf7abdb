#include "xml/character_xml.h"

#include "xml/account_xml.h"
#include "base/text.h"
#include "xml/xml_fields.h"

namespace quorv {
namespace {

void write_player_base(XmlWriter& out, const PlayerBase& base) {
  out.start("player");
  out.text("name", base.name.text());
  out.number("capeInfo", base.capeInfo);
  out.number("info", base.info);
  out.number("questInfo", base.questInfo);
  out.number("guildIndex", base.guildIndex);
  out.number("classInfo", base.classInfo);
  out.number("affectInfo", base.affectInfo);
  out.number("gold", base.gold);
  out.number("experience", base.experience);
  write_position(out, "lastPosition", base.lastPosition);
  write_status(out, "baseStatus", base.baseStatus);
  write_status(out, "currentStatus", base.currentStatus);
  write_item_list(out, "equips", base.equips, false);
  write_item_list(out, "inventory", base.inventory, true);
  out.number("learn", base.learn);
  out.number("secLearn", base.secLearn);
  out.number("statusPoint", base.statusPoint);
  out.number("masterPoint", base.masterPoint);
  out.number("skillPoint", base.skillPoint);
  out.number("critical", base.critical);
  out.number("saveMana", base.saveMana);
  write_skillbar(out, "skillbar1", base.skillbar1);
  out.number("guildMemberType", base.guildMemberType);
  out.end("player");
}

void write_sub(XmlWriter& out, const SubCharacter& sub) {
  out.start("sub", {{"status", xml_number(sub.subStatus)}});
  write_status(out, "status", sub.status);
  out.start("equips");
  for (std::size_t place = 0; place < sub.equips.size(); ++place) {
    write_item(out, "equip", "index", place, sub.equips[place]);
  }
  out.end("equips");
  out.number("experience", sub.experience);
  out.number("learn", sub.learn);
  out.number("secLearn", sub.secLearn);
  write_skillbar(out, "skillbar", sub.skillbar);
  write_affects(out, sub.affects);
  out.number("questInfo", sub.questInfo);
  out.number("soul", sub.soul);
  out.end("sub");
}

void write_counters(XmlWriter& out, const Counters& counters) {
  out.start("counters");
  out.attributes("pvm", {{"mob", xml_number(counters.pvmMob)},
                         {"death", xml_number(counters.pvmDeath)},
                         {"boss", xml_number(counters.pvmBoss)}});
  out.attributes("pvp", {{"kill", xml_number(counters.pvpKill)}, {"death", xml_number(counters.pvpDeath)}});
  out.end("counters");
}

void write_counts(XmlWriter& out, std::string_view name, const std::array<std::uint32_t, 5>& counts) {
  out.start(name);
  for (std::size_t place = 0; place < counts.size(); ++place) {
    out.attributes("count", {{"index", xml_number(place)}, {"value", xml_number(counts[place])}});
  }
  out.end(name);
}

void write_daily(XmlWriter& out, const DailyQuest& daily) {
  out.start("daily", {{"questId", xml_number(daily.questId)}, {"accepted", daily.accepted ? "true" : "false"}});
  write_date(out, "lastUpdate", daily.lastUpdate);
  write_date(out, "battlePass", daily.battlePass);
  write_counts(out, "mobCount", daily.mobCount);
  write_counts(out, "itemCount", daily.itemCount);
  out.end("daily");
}

// The element name is spelled so in every file already written.
void write_contribution(XmlWriter& out, const Contribution& contribution) {
  out.start("contribuition", {{"dayOfYear", xml_number(contribution.dayOfYear)},
                              {"points", xml_number(contribution.points)},
                              {"limit", xml_number(contribution.limit)}});
  out.start("count");
  for (const std::int32_t value : contribution.count) out.number("value", value);
  out.end("count");
  out.end("contribuition");
}

PlayerBase read_player_base(const XmlElement* player) {
  PlayerBase base{};
  read_text(base.name, child_text(player, "name"));
  base.capeInfo = child_number<std::uint8_t>(player, "capeInfo");
  base.info = child_number<std::uint8_t>(player, "info");
  base.questInfo = child_number<std::uint16_t>(player, "questInfo");
  base.guildIndex = child_number<std::uint16_t>(player, "guildIndex");
  base.classInfo = child_number<std::uint8_t>(player, "classInfo");
  base.affectInfo = child_number<std::uint8_t>(player, "affectInfo");
  base.gold = child_number<std::int32_t>(player, "gold");
  base.experience = child_number<std::int64_t>(player, "experience", NumberKind::i64);
  base.lastPosition = read_position(child_of(player, "lastPosition"));
  base.baseStatus = read_status(child_of(player, "baseStatus"));
  base.currentStatus = read_status(child_of(player, "currentStatus"));
  read_places(base.equips, child_of(player, "equips"), "item", {"slot"}, read_item);
  read_places(base.inventory, child_of(player, "inventory"), "item", {"slot"}, read_item);
  base.learn = child_number<std::uint32_t>(player, "learn", NumberKind::u32);
  base.secLearn = child_number<std::uint32_t>(player, "secLearn", NumberKind::u32);
  base.statusPoint = child_number<std::uint16_t>(player, "statusPoint", NumberKind::u32);
  base.masterPoint = child_number<std::uint16_t>(player, "masterPoint", NumberKind::u32);
  base.skillPoint = child_number<std::uint16_t>(player, "skillPoint", NumberKind::u32);
  // critical and saveMana are written for whoever reads the file but are not
  // read back: after an XML load they are zero, like the reserved fields.
  read_skillbar(base.skillbar1, child_of(player, "skillbar1"));
  base.guildMemberType = child_number<std::uint8_t>(player, "guildMemberType");
  return base;
}

SubCharacter read_sub(const XmlElement* sub_element) {
  SubCharacter sub{};
  sub.subStatus = attribute_number<std::int32_t>(sub_element, "status");
  sub.status = read_status(child_of(sub_element, "status"));
  read_places(sub.equips, child_of(sub_element, "equips"), "equip", {"index"}, read_item);
  sub.experience = child_number<std::int64_t>(sub_element, "experience", NumberKind::i64);
  sub.learn = child_number<std::uint32_t>(sub_element, "learn", NumberKind::u32);
  sub.secLearn = child_number<std::uint32_t>(sub_element, "secLearn", NumberKind::u32);
  read_skillbar(sub.skillbar, child_of(sub_element, "skillbar"));
  read_places(sub.affects, child_of(sub_element, "affects"), "affect",
              {.attribute = "skillIndex", .kind = NumberKind::u64, .skip_unplaced = true}, read_affect);
  sub.questInfo = child_number<std::uint64_t>(sub_element, "questInfo", NumberKind::i64_or_u64);
  sub.soul = child_number<std::uint8_t>(sub_element, "soul");
  return sub;
}

Counters read_counters(const XmlElement* counters) {
  const XmlElement* pvm = child_of(counters, "pvm");
  const XmlElement* pvp = child_of(counters, "pvp");
  return Counters{
      .pvmMob = attribute_number<std::int32_t>(pvm, "mob"),
      .pvmDeath = attribute_number<std::int32_t>(pvm, "death"),
      .pvmBoss = attribute_number<std::int32_t>(pvm, "boss"),
      .pvpKill = attribute_number<std::int32_t>(pvp, "kill"),
      .pvpDeath = attribute_number<std::int32_t>(pvp, "death"),
  };
}

// "true" / "false" in any ASCII case, else any non-zero number.
bool read_accepted(const std::string* text) {
  if (text == nullptr) return false;
  const std::string word = ascii_upper(trim(*text));
  if (word == "TRUE") return true;
  if (word == "FALSE") return false;
  return number_as<std::int64_t>(text, NumberKind::i64) != 0;
}

std::uint32_t read_count(const XmlElement& count) {
  return attribute_number<std::uint32_t>(&count, "value", NumberKind::u32);
}

DailyQuest read_daily(const XmlElement* daily_element) {
  DailyQuest daily{};
  daily.questId = attribute_number<std::int32_t>(daily_element, "questId");
  daily.accepted = read_accepted(attribute_of(daily_element, "accepted"));
  daily.lastUpdate = read_date(child_of(daily_element, "lastUpdate"));
  daily.battlePass = read_date(child_of(daily_element, "battlePass"));
  read_places(daily.mobCount, child_of(daily_element, "mobCount"), "count", {"index"}, read_count);
  read_places(daily.itemCount, child_of(daily_element, "itemCount"), "count", {"index"}, read_count);
  return daily;
}

Contribution read_contribution(const XmlElement* element) {
  Contribution contribution{};
  contribution.dayOfYear = attribute_number<std::int32_t>(element, "dayOfYear");
  contribution.points = attribute_number<std::int32_t>(element, "points");
  contribution.limit = attribute_number<std::int32_t>(element, "limit");
  read_sequence(contribution.count, child_of(element, "count"), "value",
                [](const XmlElement& value) { return number_as<std::int32_t>(&value.text); });
  return contribution;
}

}  // namespace

void write_character(XmlWriter& out, const Player& player, std::optional<std::size_t> slot) {
  if (slot) {
    out.start("mob", {{"index", xml_number(*slot)}});
  } else {
    out.start("mob");
  }
  write_player_base(out, player.base);
  write_affects(out, player.affects);
  out.number("info", player.info);
  out.number("hallEnter", player.hallEnter);
  out.number("fame", player.fame);
  out.number("pesaEnter", player.pesaEnter);
  out.number("citizen", player.citizen);
  out.number("soul", player.soul);
  out.number("hold", player.hold);
  write_skillbar(out, "skillbar2", player.skillbar2);
  out.number("mortalSlot", player.mortalSlot);
  out.number("rvrPoints", player.rvrPoints);
  write_date(out, "saude", player.saude);
  write_date(out, "escritura", player.escritura);
  write_date(out, "revigorante", player.revigorante);
  write_date(out, "lastKickOut", player.lastKickOut);
  write_sub(out, player.sub);
  out.start("nightmares");
  for (const Position& nightmare : player.nightmares) write_position(out, "nightmare", nightmare);
  out.end("nightmares");
  write_counters(out, player.counters);
  out.attributes("insignia", {{"insignia1", xml_number(player.insignia1)},
                              {"insignia2", xml_number(player.insignia2)}});
  write_daily(out, player.daily);
  write_contribution(out, player.contribution);
  out.end("mob");
}

Player read_character(const XmlElement& mob) {
  Player player{};
  player.base = read_player_base(mob.first_child("player"));
  read_places(player.affects, mob.first_child("affects"), "affect", {"skillIndex"}, read_affect);
  // `info` is unsigned 64-bit and written as such; reading it as signed only
  // would turn every value above 2^63-1 into 0 on the way back.
  player.info = child_number<std::uint64_t>(&mob, "info", NumberKind::i64_or_u64);
  player.hallEnter = child_number<std::uint32_t>(&mob, "hallEnter", NumberKind::u32);
  player.fame = child_number<std::uint32_t>(&mob, "fame", NumberKind::u32);
  player.pesaEnter = child_number<std::int8_t>(&mob, "pesaEnter");
  player.citizen = child_number<std::uint8_t>(&mob, "citizen");
  player.soul = child_number<std::uint8_t>(&mob, "soul", NumberKind::u32);
  player.hold = child_number<std::int64_t>(&mob, "hold", NumberKind::i64);
  read_skillbar(player.skillbar2, mob.first_child("skillbar2"));
  player.mortalSlot = child_number<std::int32_t>(&mob, "mortalSlot");
  player.rvrPoints = child_number<std::int32_t>(&mob, "rvrPoints");
  player.saude = read_date(mob.first_child("saude"));
  player.escritura = read_date(mob.first_child("escritura"));
  player.revigorante = read_date(mob.first_child("revigorante"));
  player.lastKickOut = read_date(mob.first_child("lastKickOut"));
  player.sub = read_sub(mob.first_child("sub"));
  read_sequence(player.nightmares, mob.first_child("nightmares"), "nightmare",
                [](const XmlElement& nightmare) { return read_position(&nightmare); });
  player.counters = read_counters(mob.first_child("counters"));
  const XmlElement* insignia = mob.first_child("insignia");
  player.insignia1 = attribute_number<std::int64_t>(insignia, "insignia1", NumberKind::i64);
  player.insignia2 = attribute_number<std::int64_t>(insignia, "insignia2", NumberKind::i64);
  player.daily = read_daily(mob.first_child("daily"));
  player.contribution = read_contribution(mob.first_child("contribuition"));
  return player;
}

}  // namespace quorv
