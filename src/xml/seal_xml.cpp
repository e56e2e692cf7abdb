#include "xml/account_xml.h"

#include <tuple>
#include <utility>

#include "xml/character_xml.h"
#include "base/text.h"
#include "xml/xml.h"
#include "xml/xml_fields.h"

namespace quorv {
namespace {

// The ten summary values, in writing order.
constexpr std::pair<std::string_view, std::int16_t Seal::*> kSealValues[] = {
    {"CON", &Seal::CON},     {"STR", &Seal::STR},   {"DEX", &Seal::DEX},
    {"INT", &Seal::INT},     {"face", &Seal::face}, {"level", &Seal::level},
    {"quest", &Seal::quest}, {"evolution", &Seal::evolution},
    {"cape", &Seal::cape},   {"unk3", &Seal::unk3},
};

constexpr std::size_t kSkills = std::tuple_size_v<decltype(Seal::skills)>;

// Strictly in range: unlike record fields, a seal value is not cut to its
// low bits, so 40000 reads as 0.
std::int16_t read_seal_value(const std::string* text) {
  const auto value = text ? parse_signed(trim(*text), INT16_MIN, INT16_MAX) : std::nullopt;
  return static_cast<std::int16_t>(value.value_or(0));
}

// Entries are filled in document order, whatever their `index` says: an index
// only rules an element out, and a value of all ones in its low 16 bits marks
// no skill at all.
void read_skills(Seal& seal, const XmlElement* skills) {
  if (skills == nullptr) return;
  std::size_t filled = 0;
  for (const XmlElement& skill : skills->children) {
    if (filled == kSkills) return;
    if (skill.name != "skill") continue;
    const std::string* index = skill.attribute("index");
    const auto place = index ? parse_number(*index, NumberKind::i32) : std::nullopt;
    if (place && *place >= kSkills) continue;
    const auto value = attribute_number<std::uint16_t>(&skill, "value");
    if (value == 0xFFFF) continue;
    seal.skills[filled++] = static_cast<std::int16_t>(value);
  }
}

const XmlElement* find_seal(const XmlElement& root) {
  return root.name == "seal" ? &root : root.first_child("seal");
}

}  // namespace

std::string write_seal_xml(const Seal& seal) {
  XmlWriter out;
  out.start("seal");
  for (const auto& [name, field] : kSealValues) out.number(name, seal.*field);
  out.start("skills");
  for (std::size_t entry = 0; entry < kSkills; ++entry) {
    out.empty("skill", {{"index", xml_number(entry)}, {"value", xml_number(seal.skills[entry])}});
  }
  out.end("skills");
  write_character(out, seal.character, std::nullopt);
  out.end("seal");
  return out.take();
}

std::optional<Seal> read_seal_xml(std::string_view text, std::int32_t number) {
  const auto root = read_xml_tree(text);
  if (!root) return std::nullopt;
  const XmlElement* element = find_seal(*root);
  if (element == nullptr) return std::nullopt;
  Seal seal{};
  seal.number = number;
  for (const auto& [name, field] : kSealValues) seal.*field = read_seal_value(child_text(element, name));
  read_skills(seal, element->first_child("skills"));
  if (const XmlElement* mob = element->first_child("mob")) seal.character = read_character(*mob);
  return seal;
}

}  // namespace quorv
