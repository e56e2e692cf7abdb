/*
 * Maps each name to an ascending list of entry indexes, so the front is the lowest holder. A name
 * goes with its last index, which lets first read the front without an emptiness check.
 */
#include "world/name_index.h"

#include <algorithm>

namespace quorv {

std::optional<int> NameIndex::first(std::string_view name) const {
  const auto found = holders_.find(name);
  if (found == holders_.end()) return std::nullopt;
  return found->second.front();
}

void NameIndex::add(std::string_view name, int index) {
  auto found = holders_.find(name);
  if (found == holders_.end()) found = holders_.emplace(std::string(name), std::vector<int>{}).first;
  std::vector<int>& holders = found->second;
  // Adding 5 to holders 3 and 9 gives 3, 5, 9.
  holders.insert(std::lower_bound(holders.begin(), holders.end(), index), index);
}

void NameIndex::remove(std::string_view name, int index) {
  const auto found = holders_.find(name);
  if (found == holders_.end()) return;
  std::vector<int>& holders = found->second;
  const auto at = std::lower_bound(holders.begin(), holders.end(), index);
  // lower_bound may stop at a higher index, which must stay.
  if (at != holders.end() && *at == index) holders.erase(at);
  // An empty list would keep a name of a player long gone in memory.
  if (holders.empty()) holders_.erase(found);
}

}  // namespace quorv
