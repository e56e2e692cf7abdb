// quorvctl's commands on single files: class templates and the cipher table.
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "base/byte_io.h"
#include "base/file_system.h"
#include "config/class_templates.h"
#include "config/secret_files.h"
#include "quorvctl/commands.h"
#include "records/layout.h"
#include "wire/frame.h"

namespace quorv::ctl {
namespace {

// A template of 816 bytes counts as the older form. size_verdict names it and check_template does
// not fail it for its size, while a size other than this or kPlayerBaseSize ends in kExitFailed.
constexpr std::uintmax_t kOldTemplateSize = 816;
constexpr std::string_view kForce = "--force";

// The two exact sizes are tested first: the older form is the shorter one, so the less-than test
// would otherwise call its 816 bytes too short.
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

// Prints the decoded figures as they stand; judging them is left to template_doubts in
// check_template.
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

// Only root may give a file away, so for other users there is nothing to do and the answer is
// true. False means that the folder could not be examined or the ownership not changed; the file
// itself stays where it is.
bool give_to_folder_owner(const std::filesystem::path& path) {
  if (::geteuid() != 0) return true;
  // A bare name such as "cipher.bin" has an empty parent path, which stat would refuse, so the
  // current directory stands in for it.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  struct stat owner {};
  if (::stat(folder.c_str(), &owner) != 0) return false;
  // A folder of root's own needs no change; otherwise the file takes both the user and the group
  // of the folder.
  return owner.st_uid == 0 || ::chown(path.c_str(), owner.st_uid, owner.st_gid) == 0;
}

bool write_secret_file(const std::filesystem::path& path, std::string_view data, bool replace) {
  // Written 0600 whatever the umask, so not even the temporary is ever
  // readable by others; opened to the group only once it has its owner.
  const auto fs = private_file_system();
  const Result<void> written = replace ? write_file_atomic(*fs, path, data) : create_file_atomic(*fs, path, data);
  // The steps stop at the first failure. False can therefore come after the data is already in
  // place, when only the owner or the mode could not be set.
  return written.is_ok() && give_to_folder_owner(path) && ::chmod(path.c_str(), kSecretFileMode) == 0;
}

int check_template(Args args) {
  if (args.size() != 1) {
    std::cerr << "uso: quorvctl template check ARQUIVO\n";
    return kExitUsage;
  }
  const std::filesystem::path path(args[0]);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // A failed file_size skips the read, so a missing file and an unreadable template end in the
  // same message.
  const std::optional<PlayerBase> base = ec ? std::nullopt : read_class_template(path);
  if (!base) {
    std::cerr << "erro: " << path.string() << ": ilegível ou curto demais\n";
    return kExitFailed;
  }
  std::cout << fmt::format("{}: {} bytes ({})\n", path.string(), size, size_verdict(size));
  print_summary(*base);
  const std::vector<std::string> doubts = template_doubts(*base);
  for (const std::string& doubt : doubts) std::cout << "duvidoso: " << doubt << '\n';
  // An oversized file is still read and summarised, but it exits 1 even without doubts, so a
  // script notices it.
  return doubts.empty() && (size == kPlayerBaseSize || size == kOldTemplateSize) ? kExitOk : kExitFailed;
}

int new_template(Args args) {
  // A wrong argument count gives the same end pointer as an unknown class, so one test covers
  // both, and args[1] is read only when it exists.
  const auto named = args.size() == 2 ? std::find(std::begin(kClassNames), std::end(kClassNames), args[1])
                                      : std::end(kClassNames);
  if (named == std::end(kClassNames)) {
    std::cerr << "uso: quorvctl template new ARQUIVO TK|FM|BM|HT\n";
    return kExitUsage;
  }
  std::vector<std::uint8_t> bytes;
  ByteWriter w(bytes);
  // The position in kClassNames selects the template, so the order of that list must agree with
  // starting_template.
  encode(w, starting_template(static_cast<std::size_t>(named - std::begin(kClassNames))));
  const std::filesystem::path path(args[0]);
  // Taken only after encode has filled the vector, since growth could move the bytes and leave the
  // view dangling.
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Never over a template in use: the operator's own values would be lost.
  if (!create_file_atomic(*posix_file_system(), path, data) || !give_to_folder_owner(path)) {
    std::cerr << "erro: não foi possível criar " << path.string() << " (já existe?)\n";
    return kExitFailed;
  }
  return kExitOk;
}

int new_cipher(Args args) {
  // The flag counts only as the second word; "--force ARQUIVO" is answered with the usage line.
  const bool force = args.size() == 2 && args[1] == kForce;
  if (args.size() != 1 && !force) {
    std::cerr << "uso: quorvctl cipher new ARQUIVO [--force]\n";
    return kExitUsage;
  }
  const std::filesystem::path path(args[0]);
  std::array<char, kCipherTableSize> table{};
  // Relies on the sodium_init that main runs before any command.
  randombytes_buf(table.data(), table.size());
  const std::string_view bytes(table.data(), table.size());
  // Gives the common case its own message; the refusal that holds is the one inside
  // write_secret_file.
  if (!force && posix_file_system()->kind(path) != EntryKind::kNone) {
    std::cerr << "erro: " << path.string() << " já existe (--force substitui)\n";
    return kExitFailed;
  }
  // Without --force the check and the creation are one step: a table that
  // appeared in between is never replaced.
  const bool written = write_secret_file(path, bytes, force);
  // Wiped before the result is looked at, so both outcomes clear it; bytes views this same memory
  // and must not be used afterwards.
  sodium_memzero(table.data(), table.size());
  if (!written) {
    std::cerr << "erro: não foi possível gravar " << path.string() << '\n';
    return kExitFailed;
  }
  std::cout << path.string() << ": tabela de " << kCipherTableSize << " bytes gravada\n";
  return kExitOk;
}

}  // namespace quorv::ctl
