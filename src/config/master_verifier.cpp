/*
 * Makes, writes, reads and checks the salted digest that stands in for the master password. Making
 * draws a salt and hashes the password with it; the text form carries both, because checking must
 * repeat the hash with that same salt. Parsing rebuilds the pair from a line and yields nothing
 * when either part does not decode to its exact size.
 */
#include "config/master_verifier.h"

#include <fmt/format.h>

namespace quorv {
namespace {

constexpr int kBase64 = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;

// Keeps these digests apart from any other BLAKE2b use of the same bytes.
constexpr std::array<unsigned char, crypto_generichash_blake2b_PERSONALBYTES> kPersonal{
    'q', 'u', 'o', 'r', 'v', '-', 'm', 'e', 's', 't', 'r', 'e', 0, 0, 0, 0};

template <std::size_t N>
std::string to_base64(const std::array<unsigned char, N>& bytes) {
  // The encoded length counts the terminating null, which the resize cuts off: 16 bytes need 22
  // characters plus the null.
  std::string out(sodium_base64_ENCODED_LEN(N, kBase64), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), kBase64);
  out.resize(out.find('\0'));
  return out;
}

// Exactly N bytes, and the whole text spent on them.
template <std::size_t N>
bool from_base64(std::string_view text, std::array<unsigned char, N>& out) {
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports where decoding stopped and does not fail on trailing
  // text, so that position has to be compared too.
  return sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end, kBase64) == 0 &&
         length == N && end == text.data() + text.size();
}

}  // namespace

MasterVerifier::Digest MasterVerifier::digest_of(std::string_view password, const Salt& salt) {
  Digest digest;
  crypto_generichash_blake2b_salt_personal(digest.data(), digest.size(),
                                           reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                                           nullptr, 0, salt.data(), kPersonal.data());
  return digest;
}

MasterVerifier MasterVerifier::make(std::string_view password) {
  MasterVerifier verifier;
  randombytes_buf(verifier.salt_.data(), verifier.salt_.size());
  verifier.digest_ = digest_of(password, verifier.salt_);
  return verifier;
}

std::optional<MasterVerifier> MasterVerifier::parse(std::string_view line) {
  if (!line.starts_with(kMasterVerifierPrefix)) return std::nullopt;
  line.remove_prefix(kMasterVerifierPrefix.size());
  // '$' is outside the base64 alphabet, so the first one ends the salt; a second would land in the
  // digest part and be refused there.
  const std::size_t dollar = line.find('$');
  if (dollar == std::string_view::npos) return std::nullopt;
  MasterVerifier verifier;
  if (!from_base64(line.substr(0, dollar), verifier.salt_) || !from_base64(line.substr(dollar + 1), verifier.digest_)) {
    return std::nullopt;
  }
  return verifier;
}

std::string MasterVerifier::line() const {
  return fmt::format("{}{}${}", kMasterVerifierPrefix, to_base64(salt_), to_base64(digest_));
}

bool MasterVerifier::matches(std::string_view typed) const {
  const Digest digest = digest_of(typed, salt_);
  // Unlike memcmp, its time does not depend on where the digests first differ.
  return sodium_memcmp(digest.data(), digest_.data(), digest.size()) == 0;
}

}  // namespace quorv
