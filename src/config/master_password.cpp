#include "config/master_password.h"

#include <sodium.h>

#include "base/atomic_file.h"
#include "base/text.h"
#include "base/activity_log.h"
#include "base/text_file.h"

namespace quorv {
namespace {

bool is_argon2id_hash(const std::string& line) {
  return line.size() < crypto_pwhash_STRBYTES && line.rfind(crypto_pwhash_argon2id_STRPREFIX, 0) == 0;
}

}  // namespace

std::string load_master_password_hash(const std::filesystem::path& path) {
  const std::optional<std::string> content = read_text_file(path);
  if (!content) return {};
  const auto lines = split_lines(*content);
  if (lines.empty()) return {};
  std::string line(trim(lines.front()));
  if (line.empty()) return {};
  if (!is_argon2id_hash(line)) {
    warn_line("AVISO: senhamestre.txt inválido — login mestre desligado");
    return {};
  }
  return line;
}

bool master_password_matches(const std::string& hash, std::string_view typed) {
  if (hash.empty()) return false;
  return crypto_pwhash_str_verify(hash.c_str(), typed.data(), typed.size()) == 0;
}

std::string hash_master_password(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return {};
  }
  return out;
}

void MasterPassword::configure(std::string hash) {
  std::lock_guard guard(mutex_);
  hash_ = std::move(hash);
  randombytes_buf(key_.data(), key_.size());
  known_.reset();
}

MasterPassword::Digest MasterPassword::digest_of(std::string_view typed) const {
  Digest digest;
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(typed.data()),
                     typed.size(), key_.data(), key_.size());
  return digest;
}

bool MasterPassword::matches(std::string_view typed) const {
  if (!enabled()) return false;
  const Digest digest = digest_of(typed);
  {
    std::lock_guard guard(mutex_);
    if (known_) return sodium_memcmp(known_->data(), digest.data(), digest.size()) == 0;
  }
  if (!master_password_matches(hash_, typed)) return false;
  std::lock_guard guard(mutex_);
  known_ = digest;
  return true;
}

}  // namespace quorv
