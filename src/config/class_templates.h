// The class templates: the character each class starts from.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_file.h"
#include "records/records.h"

namespace quorv {

// Loads the class templates npc/TK, npc/FM, npc/BM, npc/HT below `dir`, in
// that order, leaving out each one that cannot be read or has the wrong size
// (with a warning in `warnings` saying which and why), so later ones move up.
std::vector<Player> load_class_templates(const std::filesystem::path& dir, Warnings& warnings);

// One template per class: TK, FM, BM, HT.
inline constexpr std::size_t kClassCount = 4;

// The file names of the templates under npc/, in class order.
inline constexpr std::string_view kClassNames[kClassCount] = {"TK", "FM", "BM", "HT"};

// The warning, for the start-up log line and `status`, when fewer than
// kClassCount templates loaded. Nothing when all are there.
std::optional<std::string> class_template_shortage(std::size_t loaded);

// One template file as the server reads it: its first 824 bytes, or the
// older 816-byte form widened and corrected. Nothing for a shorter file or
// one that cannot be read.
std::optional<PlayerBase> read_class_template(const std::filesystem::path& path);

// What in a template no game server would have written: values far outside
// what a starting character holds (random bytes or another file read as a
// template). One line per doubt; empty when the template looks sound.
std::vector<std::string> template_doubts(const PlayerBase& base);

// A sound starting character of the class (0 to 3, kClassNames order) for an
// operator to adjust with his game's tools: level 0, the class's usual
// attributes, full HP and MP, in the first town; no items.
PlayerBase starting_template(std::size_t class_id);

}  // namespace quorv
