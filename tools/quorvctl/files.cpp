// quorvctl's commands on single files: class templates and the cipher table.
#include <sodium.h>

#include <array>
#include <filesystem>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "base/file_system.h"
#include "config/class_templates.h"
#include "quorvctl/commands.h"
#include "records/layout.h"
#include "wire/frame.h"

namespace quorv::ctl {
namespace {

constexpr std::uintmax_t kOldTemplateSize = 816;
constexpr std::string_view kForce = "--force";

std::string size_verdict(std::uintmax_t size) {
  if (size == kPlayerBaseSize) return "forma atual";
  if (size == kOldTemplateSize) return "forma antiga, lida com zeros no fim";
  if (size < kPlayerBaseSize) return fmt::format("curto demais: esperado {} ou {}", kPlayerBaseSize, kOldTemplateSize);
  return fmt::format("tamanho errado: só os primeiros {} bytes são lidos", kPlayerBaseSize);
}

template <std::size_t N>
std::size_t occupied(const std::array<Item, N>& places) {
  std::size_t count = 0;
  for (const Item& item : places) count += item.empty() ? 0 : 1;
  return count;
}

void print_summary(const PlayerBase& base) {
  const Status& s = base.baseStatus;
  std::cout << fmt::format("nome: \"{}\"\n", base.name.text())
            << fmt::format("classe: {}, nível {}, experiência {}, ouro {}\n", base.classInfo, s.level, base.experience,
                           base.gold)
            << fmt::format("atributos: FOR {} INT {} DES {} CON {}\n", s.str, s.int_, s.des, s.con)
            << fmt::format("HP {}/{}, MP {}/{}, ataque {}, defesa {}\n", s.curHp, s.maxHp, s.curMp, s.maxMp, s.attack,
                           s.defense)
            << fmt::format("posição: {},{}\n", base.lastPosition.x, base.lastPosition.y)
            << fmt::format("equipamentos: {} de {}, inventário: {} de {}\n", occupied(base.equips), kEquipPlaces,
                           occupied(base.inventory), kInventoryPlaces);
}

}  // namespace

int check_template(Args args) {
  if (args.size() != 1) {
    std::cerr << "uso: quorvctl template check ARQUIVO\n";
    return kExitUsage;
  }
  const std::filesystem::path path(args[0]);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  const std::optional<PlayerBase> base = ec ? std::nullopt : read_class_template(path);
  if (!base) {
    std::cerr << "erro: " << path.string() << ": ilegível ou curto demais\n";
    return kExitFailed;
  }
  std::cout << fmt::format("{}: {} bytes ({})\n", path.string(), size, size_verdict(size));
  print_summary(*base);
  return size == kPlayerBaseSize || size == kOldTemplateSize ? kExitOk : kExitFailed;
}

int new_cipher(Args args) {
  const bool force = args.size() == 2 && args[1] == kForce;
  if (args.size() != 1 && !force) {
    std::cerr << "uso: quorvctl cipher new ARQUIVO [--force]\n";
    return kExitUsage;
  }
  const std::filesystem::path path(args[0]);
  std::array<char, kCipherTableSize> table{};
  randombytes_buf(table.data(), table.size());
  const std::string_view bytes(table.data(), table.size());
  const auto fs = posix_file_system();
  if (!force && fs->kind(path) != EntryKind::kNone) {
    std::cerr << "erro: " << path.string() << " já existe (--force substitui)\n";
    return kExitFailed;
  }
  // Without --force the check and the creation are one step: a table that
  // appeared in between is never replaced.
  const bool written = force ? write_file_atomic(*fs, path, bytes) : create_file_atomic(*fs, path, bytes);
  sodium_memzero(table.data(), table.size());
  if (!written) {
    std::cerr << "erro: não foi possível gravar " << path.string() << '\n';
    return kExitFailed;
  }
  std::cout << path.string() << ": tabela de " << kCipherTableSize << " bytes gravada\n";
  return kExitOk;
}

}  // namespace quorv::ctl
