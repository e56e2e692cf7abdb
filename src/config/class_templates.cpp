#include "config/class_templates.h"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <variant>

#include "base/atomic_file.h"
#include "records/layout.h"

namespace quorv {
namespace {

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
  std::string file;
  if (!read_whole_file(path, file)) return std::string();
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
  for (std::string_view name : {"TK", "FM", "BM", "HT"}) {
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

}  // namespace quorv
