// A guild of the guild list.
#pragma once

#include <cstdint>
#include <string>

namespace quorv {

struct Guild {
  std::int32_t fame = 0;
  std::uint8_t kingdom = 0;
  std::int32_t citizen = 0;
  std::int32_t guildValue = 0;
  std::string name, sub1, sub2, sub3;
};

}  // namespace quorv
