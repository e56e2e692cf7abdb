// The deployed link cipher table, cipher.bin.
#pragma once

#include <filesystem>
#include "base/result.h"
#include "wire/frame.h"

namespace quorv {

// Reads `cipher.bin`-style data: the file must hold exactly 512 bytes.
// Absent file: the default table. Any other failure has a reason fit for
// the operator.
Result<CipherTable> load_cipher_table(const std::filesystem::path& path);

}  // namespace quorv
