#include "config/master_password.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/atomic_file.h"
#include "base/text.h"
#include "base/activity_log.h"
#include "base/text_file.h"

namespace quorv {
namespace {

// "$argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$<salt>$<hash>". Its check
// costs what the line asks for, on a session thread and on every login until
// the first match, so a line asking for far more than any ordinary setting
// (the earlier tool made 64 MiB and 2 passes; these caps are libsodium's
// "moderate" level and a little over) is refused like a damaged one.
constexpr std::string_view kArgon2idPrefix = "$argon2id$v=19$";
constexpr std::uint64_t kMaxArgon2MemoryKiB = 256 * 1024;
constexpr std::uint64_t kMaxArgon2Passes = 4;

// The value of `key=` at the front of the text, within [1, max]; the text
// moves past it and the separator behind it.
std::optional<std::uint64_t> cost_field(std::string_view& text, std::string_view key, char separator,
                                        std::uint64_t max) {
  if (!text.starts_with(key)) return std::nullopt;
  text.remove_prefix(key.size());
  const std::size_t end = text.find(separator);
  if (end == std::string_view::npos || end == 0 || text[0] < '0' || text[0] > '9') return std::nullopt;
  const auto value = parse_unsigned(text.substr(0, end), max);
  text.remove_prefix(end + 1);
  if (!value || *value == 0) return std::nullopt;
  return value;
}

bool is_bounded_argon2id(std::string_view line) {
  if (line.size() >= crypto_pwhash_STRBYTES || !line.starts_with(kArgon2idPrefix)) return false;
  line.remove_prefix(kArgon2idPrefix.size());
  return cost_field(line, "m=", ',', kMaxArgon2MemoryKiB) && cost_field(line, "t=", ',', kMaxArgon2Passes) &&
         cost_field(line, "p=", '$', 1);
}

// Why a file that read_text_file could not give is unusable; nothing when it
// is simply not there (master login off by choice).
std::optional<std::string> unreadable_reason(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? std::nullopt : std::optional<std::string>(std::strerror(errno));
  ::close(fd);
  return "não é um arquivo de texto UTF-8";
}

}  // namespace

std::string load_master_password_hash(const std::filesystem::path& path) {
  const std::optional<std::string> content = read_text_file(path);
  if (!content) {
    // Typically a file made by root under umask 077 that the service user
    // cannot open: master login is then off, which nobody would notice.
    if (const auto reason = unreadable_reason(path)) {
      warn(WarningKind::kConfiguration, "AVISO: não foi possível ler {}: {} — login mestre desligado", shown_path(path), *reason);
    }
    return {};
  }
  const auto lines = split_lines(*content);
  if (lines.empty()) return {};
  std::string line(trim(lines.front()));
  if (line.empty() || MasterVerifier::parse(line)) return line;
  if (!is_bounded_argon2id(line)) {
    warn_line(WarningKind::kConfiguration, "AVISO: senhamestre.txt inválido — login mestre desligado");
    return {};
  }
  warn_line(WarningKind::kConfiguration,
      "AVISO: senhamestre.txt em argon2id, lento a cada login até o primeiro login mestre — refaça-o com "
      "quorvctl master-hash");
  return line;
}

void MasterPassword::configure(std::string line) {
  std::lock_guard guard(mutex_);
  enabled_ = !line.empty();
  verifier_ = MasterVerifier::parse(line);
  argon2id_ = verifier_ ? std::string() : std::move(line);
}

bool MasterPassword::matches(std::string_view typed) const {
  if (!enabled_) return false;
  {
    std::lock_guard guard(mutex_);
    if (verifier_) return verifier_->matches(typed);
  }
  if (crypto_pwhash_str_verify(argon2id_.c_str(), typed.data(), typed.size()) != 0) return false;
  std::lock_guard guard(mutex_);
  verifier_ = MasterVerifier::make(typed);
  return true;
}

}  // namespace quorv
