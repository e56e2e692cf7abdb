/*
 * Turns comma-separated guild lines into a table keyed by id, and such a table back into text.
 * Reading takes the first of two files that the reader can supply; each data line either becomes a
 * complete guild or is left out with a warning. Rendering returns the path and text for a caller
 * to write, and blanks separators inside texts so that the columns hold when the text is read
 * again.
 */
#include "config/guild_file.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text_file.h"
#include "base/text.h"

namespace quorv {
namespace {

constexpr std::int64_t kLastFileGuildId = 65534;

// An unreadable number counts as 0 and does not cost the guild its line.
std::int32_t number_or_zero(std::string_view field) {
  return static_cast<std::int32_t>(parse_i32(field).value_or(0));
}

std::string field_or_empty(const std::vector<std::string_view>& fields, std::size_t i) {
  return i < fields.size() ? std::string(fields[i]) : std::string();
}

// A comma or a line break inside a text would split the line when it is read
// back, shifting the guild's other texts into the wrong columns or losing
// them.
std::string as_field(std::string_view text) {
  std::string field(text);
  std::replace_if(field.begin(), field.end(), [](char c) { return c == ',' || c == '\r' || c == '\n'; }, ' ');
  return field;
}

// False when the line is left out.
bool read_guild_line(std::string_view line, GuildTable& guilds) {
  const auto fields = split_fields(line);
  if (fields.size() < 5) return false;
  // The range is checked before the cast to the map's unsigned key, so -1 or 65535 drops the line.
  const auto id = parse_signed(fields[0], 0, kLastFileGuildId);
  if (!id) return false;
  Guild guild;
  guild.fame = std::max(number_or_zero(fields[1]), 0);
  // Only the low byte is kept: 257 becomes 1 and -1 becomes 255.
  guild.kingdom = static_cast<std::uint8_t>(number_or_zero(fields[2]) & 0xFF);
  guild.citizen = number_or_zero(fields[3]);
  guild.guildValue = number_or_zero(fields[4]);
  guild.name = field_or_empty(fields, 5);
  guild.sub1 = field_or_empty(fields, 6);
  guild.sub2 = field_or_empty(fields, 7);
  guild.sub3 = field_or_empty(fields, 8);
  // Replaces an earlier guild with this id whole, so texts missing from the later line end up
  // empty.
  guilds[static_cast<std::uint32_t>(*id)] = std::move(guild);
  return true;
}

}  // namespace

GuildTable read_guild_list(const std::filesystem::path& dir, Warnings* warnings, const TextReader& read) {
  GuildTable guilds;
  const auto file = read_first_text_file({dir / "guilds.txt", dir / "../guilds.txt"}, read);
  if (!file) return guilds;
  for (const TextLine& line : data_lines(file->text)) {
    if (read_guild_line(line.text, guilds)) continue;
    warn_at(warnings, file->path, line.number,
            fmt::format("\"{}\" não é \"id (0-65534), fama, reino, cidadão, valor[, nome, sub1, sub2, sub3]\" — "
                        "guilda ignorada",
                        line.text));
  }
  return guilds;
}

TextFile render_guild_list(const std::filesystem::path& dir, const GuildTable& guilds) {
  std::string text = "#id, fame, kingdom, citizen, name, sub1, sub2, sub3\n0, 1, 1, 1, 1, 1, 1, 1\n";
  for (const auto& [id, guild] : guilds) {
    // The fixed text above already holds a line for id 0, so guild 0 is not written again.
    if (id < 1 || guild.name.empty()) continue;
    fmt::format_to(std::back_inserter(text), "{}, {}, {}, {}, {}, {}, {}, {}, {}\n", id, guild.fame,
                   unsigned{guild.kingdom}, guild.citizen, guild.guildValue, as_field(guild.name),
                   as_field(guild.sub1), as_field(guild.sub2), as_field(guild.sub3));
  }
  return {dir / "guilds.txt", std::move(text)};
}

}  // namespace quorv
