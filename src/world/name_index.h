// Names to the entries that hold them, for finding an online account or a
// playing character without a walk over the whole online table. Several
// entries may hold one name; a lookup answers the lowest index, the entry a
// walk in index order would have met first.
//
// Not thread safe: the online table guards it (world/online_table.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorv {

class NameIndex {
 public:
  // The lowest entry holding the name, or nothing.
  std::optional<int> first(std::string_view name) const;
  // Adding an entry twice or removing one that is not there is a fault of
  // the caller's bookkeeping, not something this class repairs.
  void add(std::string_view name, int index);
  void remove(std::string_view name, int index);

 private:
  // Lets lookups take a string_view without building a string.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  // Each list ascending; nearly always a single entry.
  std::unordered_map<std::string, std::vector<int>, Hash, std::equal_to<>> holders_;
};

}  // namespace quorv
