#include "config/class_templates.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <string_view>
#include <variant>

#include "base/atomic_file.h"
#include "records/layout.h"

namespace quorv {
namespace {

// What a template may hold and still look like a starting character. Loose
// on purpose: they catch random bytes or a wrong file, not a generous world.
constexpr std::uint32_t kMaxLevel = 999;
constexpr std::int32_t kMaxStartingGold = 100'000'000;
constexpr std::int64_t kMaxStartingExperience = 2'000'000'000;
constexpr std::int32_t kMaxStartingPool = 1'000'000;  // HP and MP
constexpr std::uint16_t kMaxStartingAttribute = 32'000;
constexpr std::uint16_t kMapSide = 4096;
constexpr std::uint16_t kFirstTown = 2100;
constexpr std::uint8_t kEmptySkillbarPlace = 0xFF;

// The older template form lacks guildMemberType, reservedBytes and
// reservedInt at its end.
constexpr std::size_t kOldTemplateSize = 816;

// Old templates carry a placeholder experience and may leave the current
// status unset; a character created from them would start with both.
void correct_old_template(PlayerBase& base) {
  if (base.experience == 2'000'000'000) base.experience = 0;
  if (base.currentStatus.level == 0 && base.baseStatus.level != 0) base.currentStatus = base.baseStatus;
}

// The template, or the reason it was left out (empty when the file cannot be
// read at all).
std::variant<PlayerBase, std::string> read_template(const std::filesystem::path& path) {
  Result<std::string> read = read_whole_file(path);
  if (!read) return std::string();
  std::string& file = *read;
  const bool old_form = file.size() == kOldTemplateSize;
  if (!old_form && file.size() < kPlayerBaseSize) {
    // A short file is not a template of either form: read as one, its bytes
    // would land in the wrong fields of every new character.
    return fmt::format(": tem {} bytes, esperados {} ou mais (ou {} na forma antiga)", file.size(), kPlayerBaseSize,
                       kOldTemplateSize);
  }
  // The old form is widened with zeros (bytes 28..31 are padding and never
  // read); bytes past the record are ignored.
  file.resize(kPlayerBaseSize, '\0');
  ByteCursor c({reinterpret_cast<const std::uint8_t*>(file.data()), kPlayerBaseSize});
  std::optional<PlayerBase> base = decode_player_base(c);
  if (!base) return std::string();
  if (old_form) correct_old_template(*base);
  return *base;
}

}  // namespace

std::vector<Player> load_class_templates(const std::filesystem::path& dir, Warnings& warnings) {
  std::vector<Player> templates;
  for (const std::string_view name : kClassNames) {
    const std::filesystem::path path = dir / "npc" / name;
    auto loaded = read_template(path);
    if (const auto* reason = std::get_if<std::string>(&loaded)) {
      warnings.push_back(fmt::format("AVISO: não foi possível ler {}{}", shown_path(path), *reason));
      continue;
    }
    Player player{};
    player.base = std::get<PlayerBase>(loaded);
    templates.push_back(player);
  }
  return templates;
}

std::optional<PlayerBase> read_class_template(const std::filesystem::path& path) {
  auto loaded = read_template(path);
  if (const auto* base = std::get_if<PlayerBase>(&loaded)) return *base;
  return std::nullopt;
}

std::optional<std::string> class_template_shortage(std::size_t loaded) {
  if (loaded >= kClassCount) return std::nullopt;
  return fmt::format("AVISO: só {} de {} modelos de classe carregados (npc/TK, npc/FM, npc/BM, npc/HT) — os "
                     "seguintes sobem de lugar e personagens novos das últimas classes começam do registro em branco",
                     loaded, kClassCount);
}

std::vector<std::string> template_doubts(const PlayerBase& base) {
  std::vector<std::string> doubts;
  const auto doubt = [&](bool bad, std::string what) {
    if (bad) doubts.push_back(std::move(what));
  };
  doubt(base.classInfo >= kClassCount, fmt::format("classe {} (esperado 0 a {})", base.classInfo, kClassCount - 1));
  doubt(base.gold < 0 || base.gold > kMaxStartingGold, fmt::format("ouro {}", base.gold));
  doubt(base.experience < 0 || base.experience > kMaxStartingExperience,
        fmt::format("experiência {}", base.experience));
  doubt(base.lastPosition.x >= kMapSide || base.lastPosition.y >= kMapSide,
        fmt::format("posição {},{} fora do mapa ({}x{})", base.lastPosition.x, base.lastPosition.y, kMapSide, kMapSide));
  // The current status may be left unset (all zero) in a template; the base
  // status is what a new character starts with and needs some HP.
  doubt(base.baseStatus.maxHp <= 0, fmt::format("HP máximo {} (base)", base.baseStatus.maxHp));
  for (const auto& [label, s] : {std::pair{"base", &base.baseStatus}, std::pair{"atual", &base.currentStatus}}) {
    doubt(s->level > kMaxLevel, fmt::format("nível {} ({})", s->level, label));
    doubt(s->maxHp < 0 || s->maxHp > kMaxStartingPool || s->curHp < 0 || s->curHp > s->maxHp,
          fmt::format("HP {}/{} ({})", s->curHp, s->maxHp, label));
    doubt(s->maxMp < 0 || s->maxMp > kMaxStartingPool || s->curMp < 0 || s->curMp > s->maxMp,
          fmt::format("MP {}/{} ({})", s->curMp, s->maxMp, label));
    doubt(std::max({s->str, s->int_, s->des, s->con}) > kMaxStartingAttribute,
          fmt::format("atributos FOR {} INT {} DES {} CON {} ({})", s->str, s->int_, s->des, s->con, label));
  }
  return doubts;
}

PlayerBase starting_template(std::size_t class_id) {
  // Strength, intelligence, dexterity, constitution: the usual spread of the
  // four classes (fighter, caster, hybrid, archer).
  static constexpr std::uint16_t kAttributes[kClassCount][4] = {{8, 4, 7, 6}, {5, 8, 5, 5}, {6, 6, 9, 5}, {8, 9, 13, 6}};
  PlayerBase base{};
  base.classInfo = static_cast<std::uint8_t>(class_id);
  base.lastPosition = Position{kFirstTown, kFirstTown};
  base.skillbar1.fill(kEmptySkillbarPlace);
  Status& s = base.baseStatus;
  const auto& attributes = kAttributes[class_id % kClassCount];
  s.str = attributes[0];
  s.int_ = attributes[1];
  s.des = attributes[2];
  s.con = attributes[3];
  s.maxHp = s.curHp = 80 + 5 * s.con;
  s.maxMp = s.curMp = 45 + 5 * s.int_;
  s.attack = s.str + s.des;
  s.defense = s.con;
  s.move = 3;
  base.currentStatus = s;
  return base;
}

}  // namespace quorv
