#include "xml/seal_xml.h"

#include <tuple>
#include <utility>

#include "base/text.h"
#include "xml/character_xml.h"
#include "xml/xml.h"
#include "xml/xml_fields.h"
#include "xml/xml_in.h"
#include "xml/xml_out.h"

namespace quorv {
namespace {

// The ten summary values, in writing order.
constexpr std::pair<std::string_view, std::int16_t Seal::*> kSealValues[] = {
    {"CON", &Seal::CON},     {"STR", &Seal::STR},   {"DEX", &Seal::DEX},
    {"INT", &Seal::INT},     {"face", &Seal::face}, {"level", &Seal::level},
    {"quest", &Seal::quest}, {"evolution", &Seal::evolution},
    {"cape", &Seal::cape},   {"unk3", &Seal::unk3},
};

using Skills = decltype(Seal::skills);
constexpr std::size_t kSkills = std::tuple_size_v<Skills>;

// Strictly in range: unlike record fields, a seal value is not cut to its
// low bits, so 40000 reads as 0.
struct SealValue {
  std::string spell(std::int16_t value) const { return xml_number(value); }
  void read(std::int16_t& field, const std::string* text) const {
    const auto value = text ? parse_signed(trim(*text), INT16_MIN, INT16_MAX) : std::nullopt;
    field = static_cast<std::int16_t>(value.value_or(0));
  }
};

// The skills read unlike any array of the account file, so the shape keeps
// both of its directions here. Written as self-closing `skill` elements with
// `index` and `value`; read in document order, whatever `index` says: an
// index only rules an element out, and a value of all ones in its low 16 bits
// marks no skill at all.
struct SealSkills {
  void write(XmlWriter& out, std::string_view name, const Skills& skills) const {
    out.start(name);
    for (std::size_t entry = 0; entry < kSkills; ++entry) {
      const XmlAttribute attributes[] = {{"index", xml_number(entry)}, {"value", xml_number(skills[entry])}};
      out.empty("skill", attributes);
    }
    out.end(name);
  }

  void read(const XmlElement* list, Skills& skills) const {
    if (list == nullptr) return;
    std::size_t filled = 0;
    for (const XmlElement& skill : list->children) {
      if (filled == kSkills) return;
      if (skill.name != "skill") continue;
      const std::string* index = skill.attribute("index");
      const auto place = index ? parse_number(*index, NumberKind::i32) : std::nullopt;
      if (place && *place >= kSkills) continue;
      const auto value = number_as<std::uint16_t>(skill.attribute("value"));
      if (value == 0xFFFF) continue;
      skills[filled++] = static_cast<std::int16_t>(value);
    }
  }
};

const XmlElement* find_seal(const XmlElement& root) {
  return root.name == "seal" ? &root : root.first_child("seal");
}

}  // namespace

// The content of the element `seal`; `number` is no part of the file.
template <typename Io>
void describe(Io& io, Is<Seal> auto& v) {
  for (const auto& [name, field] : kSealValues) io.value(name, v.*field, SealValue{});
  io.custom("skills", v.skills, SealSkills{});
  io.element("mob", v.character);
}

std::string write_seal_xml(const Seal& seal) {
  XmlOut out;
  out.element("seal", seal);
  return out.take();
}

std::optional<Seal> read_seal_xml(std::string_view text, std::int32_t number) {
  const auto root = read_xml_tree(text);
  if (!root) return std::nullopt;
  const XmlElement* element = find_seal(*root);
  if (element == nullptr) return std::nullopt;
  Seal seal{};
  XmlIn in(element);
  describe(in, seal);
  seal.number = number;
  return seal;
}

}  // namespace quorv
