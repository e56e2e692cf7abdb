#include <string>
#include <string_view>

#include "base/atomic_file.h"
#include "base/console.h"
#include "config/class_templates.h"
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

// The path as an operator would type it from the working folder.
std::string shown_path(const std::filesystem::path& path) {
  std::string shown = path.generic_string();
  if (shown.starts_with("./")) shown.erase(0, 2);
  return shown;
}

}  // namespace

std::optional<PlayerBase> read_class_template(const std::filesystem::path& path) {
  std::string file;
  if (!read_whole_file(path, file)) return std::nullopt;
  const bool old_form = file.size() == kOldTemplateSize;
  if (old_form) {
    // Widened with zeros; bytes 28..31 are padding and never read.
    file.resize(kPlayerBaseSize, '\0');
  }
  if (file.size() < kPlayerBaseSize) return std::nullopt;
  ByteCursor c({reinterpret_cast<const std::uint8_t*>(file.data()), kPlayerBaseSize});
  std::optional<PlayerBase> base = decode_player_base(c);
  if (base && old_form) correct_old_template(*base);
  return base;
}

std::vector<Player> load_class_templates(const std::filesystem::path& dir) {
  std::vector<Player> templates;
  for (std::string_view name : {"TK", "FM", "BM", "HT"}) {
    const std::filesystem::path path = dir / "npc" / name;
    std::optional<PlayerBase> base = read_class_template(path);
    if (!base) {
      say_err("AVISO: não foi possível ler {}", shown_path(path));
      continue;
    }
    Player player{};
    player.base = *base;
    templates.push_back(player);
  }
  return templates;
}

}  // namespace quorv
