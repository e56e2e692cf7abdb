// The deployed link cipher table, cipher.bin.
#pragma once

#include <filesystem>
#include <string>

#include "wire/frame.h"

namespace quorv {

// Reads `cipher.bin`-style data: the file must hold exactly 512 bytes.
// Absent file: the default table. On any other failure returns false and
// sets `error` to a reason fit for the operator.
bool load_cipher_table(const std::filesystem::path& path, CipherTable& table, std::string& error);

}  // namespace quorv
