// A sealed character: one character taken out of its account with a few
// summary values, kept as ./seal/<number>.xml.
#pragma once

#include <array>
#include <cstdint>

#include "records/records.h"

namespace quorv {

struct Seal {
  Player character;
  std::int32_t number;  // not stored in the file: the number it is read under
  std::int16_t face, level, STR, INT, DEX, CON, evolution, cape, unk3;
  std::array<std::int16_t, 9> skills;
  std::int16_t quest;
  bool operator==(const Seal&) const = default;
};

}  // namespace quorv
