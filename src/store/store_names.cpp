#include "store/store.h"
#include "base/text.h"

namespace quorv {

bool is_reserved_name(std::string_view name) {
  if (name.size() != 4 || name[3] < '0' || name[3] > '9') return false;
  const std::string device = ascii_upper(name.substr(0, 3));
  return device == "COM" || device == "LPT";
}

// A zero byte would end the name early in every file call, so "bob\0x" would
// open bob's files.
bool is_usable_name(std::string_view name) {
  return !name.empty() && !is_reserved_name(name) && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name != "." && name != "..";
}

// A first byte below 0x80 is a whole code point; any other lead byte starts a
// non-ASCII character (or is not UTF-8 at all), which is filed under "etc".
std::string folder_letter(std::string_view name) {
  if (name.empty()) return "etc";
  const char first = name[0];
  if ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')) return ascii_upper(name.substr(0, 1));
  return "etc";
}

}  // namespace quorv
