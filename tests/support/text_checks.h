// Looking for lines in what a process wrote (its console, the log, a
// tool's answer).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorv::testing {

inline bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

inline std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace quorv::testing
