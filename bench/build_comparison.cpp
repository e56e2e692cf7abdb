/*
 * Puts two servers through the same rounds in turns and reports how they compare. compare_builds()
 * collects one RoundFigures per server and round, with equal indexes meaning the same round, and
 * add_row() turns each entry of kMeasures into a report row. Ratios are formed within a round
 * before the median is taken, so conditions shared by both halves of a round weigh less.
 */
#include "build_comparison.h"

#include <chrono>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace quorv::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto kBusyMinimum = 5s;
constexpr auto kLoginBudget = 30s;
constexpr auto kQuietBudget = 30s;

struct Measure {
  std::string_view name;
  // A pointer to member, which lets add_row() pick its figure out of any round without a case for
  // each measure.
  double RoundFigures::*field;
  int decimals;
  std::string_view unit;
};

constexpr Measure kMeasures[] = {
    {"durable saves/s", &RoundFigures::savesPerSecond, 0, "/s"},
    {"server CPU per 1,000 save requests", &RoundFigures::cpuPerThousand, 3, " s"},
    {"login p99 while the others save", &RoundFigures::busyLoginP99Ms, 3, " ms"},
    {"idle login p50", &RoundFigures::idleLoginP50Ms, 3, " ms"},
};

double ms(double micros) { return micros / 1000.0; }

// The inner braces take the precision from m.decimals: 2.5 with 3 decimals and unit " ms" prints
// as "2.500 ms".
std::string value(const Measure& m, double v) { return fmt::format("{:.{}f}{}", v, m.decimals, m.unit); }

void print_round(std::string_view build, std::size_t round, const RoundFigures& f) {
  fmt::print("round {} {}: {:.0f} saves/s, {:.3f} s CPU per 1,000, login p99 under saves {:.3f} ms, idle login p50 "
             "{:.3f} ms\n",
             round, build, f.savesPerSecond, f.cpuPerThousand, f.busyLoginP99Ms, f.idleLoginP50Ms);
}

// Both vectors must be equally long, since the baseline's size drives the loop that indexes the
// two.
void add_row(const Measure& m, const std::vector<RoundFigures>& baseline, const std::vector<RoundFigures>& current,
             LoadReport& report) {
  std::vector<double> old_values;
  std::vector<double> new_values;
  std::vector<double> ratios;
  for (std::size_t n = 0; n < baseline.size(); ++n) {
    old_values.push_back(baseline[n].*m.field);
    new_values.push_back(current[n].*m.field);
    // A baseline figure of 0 cannot be divided by, so that round adds no ratio; if none is left
    // the row says "no ratio".
    if (old_values.back() > 0) ratios.push_back(new_values.back() / old_values.back());
  }
  const auto old_spread = spread_of(old_values);
  const auto new_spread = spread_of(new_values);
  const auto ratio = spread_of(ratios);
  if (!old_spread || !new_spread) return;
  // The ratio shown is the median of the per-round ratios and need not equal the quotient of the
  // two medians beside it.
  report.add({fmt::format("{}, baseline / this build, medians of {} alternating rounds; ratio (spread)", m.name,
                          baseline.size()),
              fmt::format("{} / {}; {}", value(m, old_spread->median), value(m, new_spread->median),
                          ratio ? fmt::format("{:.2f}x ({:.2f}x to {:.2f}x)", ratio->median, ratio->low, ratio->high)
                                : "no ratio"),
              "-",
              {}});
}

}  // namespace

RoundFigures measure_round(LoadTarget& target, std::size_t saves) {
  World& world = target.world();
  RoundFigures figures;
  const LoginRun idle = timed_logins(*world.links[0], world.players[0], kPassword, kLoginBudget);
  figures.idleLoginP50Ms = ms(idle.latency.p50());
  // Without a result the figure stays 0, which add_row() leaves out of the ratios when it is the
  // baseline's.
  if (const auto busy = target.logins_while_saving(kBusyMinimum, kLoginBudget)) {
    figures.busyLoginP99Ms = ms(busy->logins.latency.p99());
  }
  // Link 0 has only been logging in until now; it enters the game here so that it can save in the
  // burst too.
  enter_game(*world.links[0], world.players[0]);
  const SaveBurst burst = target.save_burst(saves);
  figures.savesPerSecond = burst.per_second();
  figures.cpuPerThousand = burst.cpu_per_thousand().value_or(0);
  if (!target.log_out_everyone()) fmt::print("a connection did not confirm its logouts\n");
  return figures;
}

void compare_builds(LoadTarget& baseline, LoadTarget& current, std::size_t rounds, std::size_t saves,
                    LoadReport& report) {
  std::vector<RoundFigures> old_rounds;
  std::vector<RoundFigures> new_rounds;
  // Waits on both servers, not just the next one measured, because work left over on either would
  // disturb the figures. Running out of time only prints a note.
  const auto quiet = [&] {
    if (!wait_until_quiet(baseline.server().pid(), kQuietBudget) ||
        !wait_until_quiet(current.server().pid(), kQuietBudget)) {
      fmt::print("a server stayed busy for {} s; measuring anyway\n", kQuietBudget.count());
    }
  };
  for (std::size_t round = 1; round <= rounds; ++round) {
    quiet();
    old_rounds.push_back(measure_round(baseline, saves));
    print_round("baseline", round, old_rounds.back());
    quiet();
    new_rounds.push_back(measure_round(current, saves));
    print_round("this build", round, new_rounds.back());
  }
  for (const Measure& m : kMeasures) add_row(m, old_rounds, new_rounds, report);
}

}  // namespace quorv::bench
