// The donation shop: ten shops of 27 places each.
#pragma once

#include <array>
#include <cstdint>

#include "records/records.h"

namespace quorv {

struct ShopEntry {
  std::uint32_t price;
  std::int32_t loop;
  std::int32_t avaible;  // the stock; -1 = unlimited
  Item item;             // itemId 0 = empty place
};

inline constexpr int kShops = 10;
inline constexpr int kShopPlaces = 27;

using ShopTable = std::array<std::array<ShopEntry, kShopPlaces>, kShops>;

}  // namespace quorv
