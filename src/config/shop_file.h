// Donate.txt: the donation shop, one line per non-empty place.
#pragma once

#include <filesystem>
#include <optional>

#include "base/text_file.h"
#include "records/shop.h"

namespace quorv {

// The shop of Donate.txt: every place empty but those the file fills (a later
// line for the same place wins). Nothing when the file cannot be read. A line
// left out is reported in `warnings` when given.
std::optional<ShopTable> read_shop(const std::filesystem::path& dir, Warnings* warnings = nullptr,
                                   const TextReader& read = read_text_file);

// Donate.txt as it is written: every place whose item is not empty.
TextFile render_shop(const std::filesystem::path& dir, const ShopTable& shops);

}  // namespace quorv
