// The two files that hold secrets of the deployment: the link cipher table
// (cipher.bin) and the master password's verifier (senhamestre.txt). Either
// one in the hands of another local user breaks the link's secrecy or gives
// a fast offline check of the master password.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/text_file.h"

namespace quorv {

inline constexpr std::string_view kCipherFileName = "cipher.bin";
inline constexpr std::string_view kMasterFileName = "senhamestre.txt";

// The mode quorvctl gives them: the server's user writes, its group (the
// operators) reads, nobody else.
inline constexpr unsigned kSecretFileMode = 0640;

// One warning for each secret file below `dir` that users other than its
// owner and group may read. Missing files are fine.
Warnings secret_file_warnings(const std::filesystem::path& dir);

}  // namespace quorv
