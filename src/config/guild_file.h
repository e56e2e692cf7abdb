// guilds.txt: the guild table as comma-separated lines, one guild a line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>

#include "base/text_file.h"
#include "records/guild.h"

namespace quorv {

using GuildTable = std::map<std::uint32_t, Guild>;

// The guilds of guilds.txt, else ../guilds.txt (a later line for the same id
// wins). Neither file readable: no guilds. A line left out is reported in
// `warnings` when given.
GuildTable read_guild_list(const std::filesystem::path& dir, Warnings* warnings = nullptr,
                           const TextReader& read = read_text_file);

// guilds.txt as it is written: the guilds whose id is 1 or more and whose
// name is not empty, in ascending id order.
TextFile render_guild_list(const std::filesystem::path& dir, const GuildTable& guilds);

}  // namespace quorv
