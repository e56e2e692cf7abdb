// The table the load benchmark prints: one row per figure, with its target
// and whether this run met it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorv::bench {

struct Figure {
  std::string name;
  std::string measured;
  std::string target;
  std::optional<bool> met;  // nothing: not measured in this run
};

class LoadReport {
 public:
  void add(Figure figure) { figures_.push_back(std::move(figure)); }
  void print() const;
  bool all_met() const;

 private:
  std::vector<Figure> figures_;
};

}  // namespace quorv::bench
