/*
 * Converts the shops between their text file and a fixed grid of shops and places. Reading starts
 * from a value-initialised grid, lets each well-placed line fill one cell and warns about the
 * rest; places without a line stay as they began. Rendering walks the grid in shop and place order
 * and writes the occupied cells under a fixed comment block. The text goes back to the caller,
 * which decides about writing it.
 */
#include "config/shop_file.h"

#include <fmt/format.h>

#include "base/text_file.h"
#include "base/text.h"

namespace quorv {
namespace {

// Other comments in the file are not kept in the table, so a rewrite replaces them with this
// block.
constexpr std::string_view kCommentBlock =
    "# Loja\n"
    "# 0 = Brevan\n"
    "# 1 = Coltis\n"
    "# 2 = Dunmere\n"
    "# 3 = Felwick\n"
    "# 5 = Harrowby\n"
    "\n"
    "#loja, index, avaible, price, loop, item info\n";

// Effect numbers are optional trailing fields: a missing one is 0.
std::uint8_t effect(const std::vector<std::string_view>& fields, std::size_t i) {
  // An out-of-range number counts as missing: 300 gives 0, not its low byte 44.
  return i < fields.size() ? static_cast<std::uint8_t>(parse_unsigned(fields[i], 255).value_or(0)) : 0;
}

// False when the line is left out.
bool read_shop_line(std::string_view line, ShopTable& shops) {
  const auto fields = split_fields(line);
  if (fields.size() < 6) return false;
  const auto loja = parse_unsigned(fields[0], kShops - 1);
  const auto index = parse_unsigned(fields[1], kShopPlaces - 1);
  // Shop and place are both checked before the table is touched, so a refused line changes
  // nothing.
  if (!loja || !index) return false;
  ShopEntry& entry = shops[*loja][*index];
  // Unreadable text gives -1 here, but 0 for price and loop.
  entry.avaible = static_cast<std::int32_t>(parse_i32(fields[2]).value_or(-1));
  entry.price = static_cast<std::uint32_t>(parse_u32(fields[3]).value_or(0));
  entry.loop = static_cast<std::int32_t>(parse_i32(fields[4]).value_or(0));
  entry.item.itemId = static_cast<std::uint16_t>(parse_unsigned(fields[5], UINT16_MAX).value_or(0));
  entry.item.ef0 = effect(fields, 6);
  entry.item.efv0 = effect(fields, 7);
  entry.item.ef1 = effect(fields, 8);
  entry.item.efv1 = effect(fields, 9);
  entry.item.ef2 = effect(fields, 10);
  entry.item.efv2 = effect(fields, 11);
  return true;
}

}  // namespace

std::optional<ShopTable> read_shop(const std::filesystem::path& dir, Warnings* warnings, const TextReader& read) {
  const std::filesystem::path file = dir / "Donate.txt";
  const auto text = read(file);
  // No file gives nothing, whereas a readable file without a valid line gives a table with no
  // entries; callers can tell the two apart.
  if (!text) return std::nullopt;
  ShopTable shops{};
  for (const TextLine& line : data_lines(*text)) {
    if (read_shop_line(line.text, shops)) continue;
    warn_at(warnings, file, line.number,
            fmt::format("\"{}\" não é \"loja (0-9), índice (0-26), avaible, price, loop, item[, efeitos]\" — "
                        "linha ignorada",
                        line.text));
  }
  return shops;
}

TextFile render_shop(const std::filesystem::path& dir, const ShopTable& shops) {
  std::string text(kCommentBlock);
  for (int loja = 0; loja < kShops; ++loja) {
    for (int index = 0; index < kShopPlaces; ++index) {
      const ShopEntry& entry = shops[loja][index];
      const Item& item = entry.item;
      // An emptied place gets no line, and reading the file again leaves it in its initial state.
      if (item.empty()) continue;
      fmt::format_to(std::back_inserter(text), "{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}\n", loja, index,
                     entry.avaible, entry.price, entry.loop, item.itemId, unsigned{item.ef0}, unsigned{item.efv0},
                     unsigned{item.ef1}, unsigned{item.efv1}, unsigned{item.ef2}, unsigned{item.efv2});
    }
  }
  return {dir / "Donate.txt", std::move(text)};
}

}  // namespace quorv
