/*
 * Collects benchmark figures into an aligned text table, condenses repeated measurements into a
 * median with its extremes, and tells whether the run as a whole met its targets.
 */
#include "load_report.h"

#include <algorithm>

#include <fmt/format.h>

namespace quorv::bench {
namespace {

std::string_view verdict(const std::optional<bool>& met) {
  if (!met) return "n/a";
  return *met ? "PASS" : "MISS";
}

}  // namespace

void LoadReport::print() const {
  // The starting widths are the lengths of the headings "figure", "measured" and "target"; longer
  // cells widen them.
  std::size_t name_width = 6;
  std::size_t measured_width = 8;
  std::size_t target_width = 6;
  for (const Figure& f : figures_) {
    name_width = std::max(name_width, f.name.size());
    measured_width = std::max(measured_width, f.measured.size());
    target_width = std::max(target_width, f.target.size());
  }
  const auto row = [&](std::string_view name, std::string_view measured, std::string_view target,
                       std::string_view result) {
    fmt::print("{:<{}}  {:<{}}  {:<{}}  {}\n", name, name_width, measured, measured_width, target, target_width,
               result);
  };
  row("figure", "measured", "target", "result");
  for (const Figure& f : figures_) row(f.name, f.measured, f.target, verdict(f.met));
}

std::optional<Spread> spread_of(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  // An even count takes the upper of the two middle values: 1, 2, 3, 4 gives 3.
  return Spread{values[values.size() / 2], values.front(), values.back()};
}

bool LoadReport::all_met() const {
  // A figure without a verdict does not fail the run, and an empty report passes.
  return std::all_of(figures_.begin(), figures_.end(), [](const Figure& f) { return f.met.value_or(true); });
}

}  // namespace quorv::bench
