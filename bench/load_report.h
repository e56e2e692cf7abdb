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

// Figures of rounds taken in turns: the median and the lowest and highest.
struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;
};
// Nothing when there are no values.
std::optional<Spread> spread_of(std::vector<double> values);

class LoadReport {
 public:
  void add(Figure figure) { figures_.push_back(std::move(figure)); }
  void print() const;
  bool all_met() const;

 private:
  std::vector<Figure> figures_;
};

}  // namespace quorv::bench
