// The class templates: the character each class starts from.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "base/text_file.h"
#include "records/records.h"

namespace quorv {

// Loads the class templates npc/TK, npc/FM, npc/BM, npc/HT below `dir`, in
// that order, leaving out each one that cannot be read or has the wrong size
// (with a warning in `warnings` saying which and why), so later ones move up.
std::vector<Player> load_class_templates(const std::filesystem::path& dir, Warnings& warnings);

// One template file as the server reads it: its first 824 bytes, or the
// older 816-byte form widened and corrected. Nothing for a shorter file or
// one that cannot be read.
std::optional<PlayerBase> read_class_template(const std::filesystem::path& path);

}  // namespace quorv
