// The line senhamestre.txt holds for the master password: a salted, keyed
// BLAKE2b digest of it, never the password. Checking a typed password costs
// one short hash, so every login can afford it; the strength of the line
// comes from the password itself, which is why `quorvctl master-hash` refuses
// weak ones.
//
//   $quorv-blake2b$v=1$<salt>$<digest>
//
// salt: 16 random bytes, digest: 32 bytes, both in base64 without padding.
#pragma once

#include <sodium.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorv {

inline constexpr std::string_view kMasterVerifierPrefix = "$quorv-blake2b$v=1$";

class MasterVerifier {
 public:
  // A verifier of the password with a fresh random salt. The library must
  // be initialised (sodium_init).
  static MasterVerifier make(std::string_view password);
  // Nothing unless the line is exactly a verifier in the form above.
  static std::optional<MasterVerifier> parse(std::string_view line);

  std::string line() const;
  // In constant time for a given length of `typed`.
  bool matches(std::string_view typed) const;

 private:
  using Salt = std::array<unsigned char, crypto_generichash_blake2b_SALTBYTES>;
  using Digest = std::array<unsigned char, crypto_generichash_blake2b_BYTES>;
  static Digest digest_of(std::string_view password, const Salt& salt);

  Salt salt_{};
  Digest digest_{};
};

}  // namespace quorv
