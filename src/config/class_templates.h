// The class templates: the character each class starts from.
#pragma once

#include <filesystem>
#include <vector>

#include "records/records.h"

namespace quorv {

// Loads the class templates npc/TK, npc/FM, npc/BM, npc/HT below `dir`, in
// that order, leaving out (with an AVISO line on standard error) each one
// that cannot be read, so later ones move up.
std::vector<Player> load_class_templates(const std::filesystem::path& dir);

}  // namespace quorv
