// Fuzz target: the operators' panel's answers, as the HTTP library hands
// requests over (a method and a path, each a C string), against a world
// whose figures come from the input: the game servers' addresses, their
// players and connection times, the charts' samples, the latest warnings
// (whose text can carry names a peer chose) and whether the server stops.
//
// Whatever the input, the page keeps its own markup (nothing shown becomes
// a tag) and the metrics stay in the exposition format, line by line, so a
// name or an address can neither rewrite the page nor forge a sample.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "base/metrics.h"
#include "fuzz/fuzz_dir.h"
#include "server/panel_routes.h"
#include "support/fresh_state.h"
#include "world/world.h"

namespace {

using namespace quorv;

constexpr std::size_t kMaxSamples = 64;
constexpr std::size_t kMaxTextBytes = 400;  // past the 300 bytes a warning keeps
constexpr int kMaxPlayersPerSlot = 40;
constexpr std::time_t kDay = 24 * 60 * 60;
// The clock may have been set back or forward since a figure was taken, but
// not by years.
constexpr std::time_t kClockSlack = 400 * kDay;

constexpr std::array kKnownPaths = {"/", "/metrics", "/health", "/metrics/", "//", "/health?x=1"};
constexpr std::array kKnownMethods = {"GET", "HEAD", "POST", "get", "OPTIONS"};

World& world() {
  static World* w = [] {
    fuzzing::FuzzDir::enter();
    return new World;
  }();
  return *w;
}

// A string as the library hands it over: C strings end at the first zero.
std::string c_string(FuzzedDataProvider& in, std::size_t max) {
  std::string text = in.ConsumeRandomLengthString(max);
  return text.substr(0, text.find('\0'));
}

template <std::size_t N>
std::string known_or_fuzzed(FuzzedDataProvider& in, const std::array<const char*, N>& known, std::size_t max) {
  const std::size_t pick = in.ConsumeIntegralInRange<std::size_t>(0, N);
  return pick < N ? std::string(known[pick]) : c_string(in, max);
}

void fill_slots(World& w, FuzzedDataProvider& in, std::time_t now) {
  MutexLock guard(w.lock);
  const auto used = in.ConsumeIntegral<std::uint16_t>();
  for (int slot = 0; slot < kServerSlots; ++slot) {
    if (((used >> slot) & 1) == 0) continue;
    const auto row = static_cast<std::size_t>(slot);
    w.serverSlots[row] = {1, 0, static_cast<std::uint8_t>(in.ConsumeBool())};
    w.slotPeers[row] = in.ConsumeRandomLengthString(64);
    w.slotSince[row] = now + in.ConsumeIntegralInRange<std::time_t>(-kClockSlack, kClockSlack);
    const int players = in.ConsumeIntegralInRange(0, kMaxPlayersPerSlot);
    for (int client = 0; client < players; ++client) w.online.mark_online(slot * kClientsPerSlot + client);
  }
}

void fill_history(MinuteHistory& history, FuzzedDataProvider& in, std::time_t now) {
  const auto samples = in.ConsumeIntegralInRange<std::size_t>(0, kMaxSamples);
  for (std::size_t i = 0; i < samples; ++i) {
    const std::time_t at = now + in.ConsumeIntegralInRange<std::time_t>(-kClockSlack, kClockSlack);
    history.record({at, in.ConsumeIntegral<std::uint32_t>(), in.ConsumeIntegral<std::uint64_t>()}, {});
  }
}

// Always as many as the page keeps, so no input sees an earlier one's.
void fill_warnings(FuzzedDataProvider& in) {
  for (int i = 0; i < 20; ++i) note_warning(in.ConsumeRandomLengthString(kMaxTextBytes), true);
}

// Every '<' of the page opens or closes one of the page's own elements.
void check_markup(const std::string& page) {
  static const std::set<std::string> kTags = {"!DOCTYPE", "html", "head", "meta",  "title", "style", "body",
                                              "h1",       "h2",   "p",    "table", "tr",    "th",    "td",
                                              "svg",      "polyline", "div", "span", "ol",   "li"};
  for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
    std::size_t name = at + 1;
    if (name < page.size() && page[name] == '/') ++name;
    const std::size_t end = page.find_first_of(" >", name);
    const std::size_t close = page.find('>', at);
    if (end == std::string::npos || close == std::string::npos) std::abort();
    if (kTags.count(page.substr(name, end - name)) == 0) std::abort();
    if (page.find('<', at + 1) < close) std::abort();
  }
}

bool name_char(char c, bool first, bool colon) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (colon && c == ':')) return true;
  return !first && c >= '0' && c <= '9';
}

// A name of the exposition format at `at`; its end, or npos when none.
std::size_t skip_name(std::string_view line, std::size_t at, bool colon) {
  const std::size_t start = at;
  while (at < line.size() && name_char(line[at], at == start, colon)) ++at;
  return at == start ? std::string_view::npos : at;
}

// A quoted label value at `at`: escapes are \\, \" and \n only.
std::size_t skip_label_value(std::string_view line, std::size_t at) {
  if (at >= line.size() || line[at] != '"') return std::string_view::npos;
  for (++at; at < line.size(); ++at) {
    if (line[at] == '"') return at + 1;
    if (line[at] != '\\') continue;
    if (++at >= line.size() || (line[at] != '\\' && line[at] != '"' && line[at] != 'n')) return std::string_view::npos;
  }
  return std::string_view::npos;
}

std::size_t skip_labels(std::string_view line, std::size_t at) {
  if (at >= line.size() || line[at] != '{') return at;
  for (++at; at < line.size() && line[at] != '}';) {
    at = skip_name(line, at, false);
    if (at == std::string_view::npos || at >= line.size() || line[at] != '=') return std::string_view::npos;
    at = skip_label_value(line, at + 1);
    if (at == std::string_view::npos || at >= line.size()) return std::string_view::npos;
    if (line[at] == ',') ++at;
  }
  return at < line.size() ? at + 1 : std::string_view::npos;
}

bool sample_line(std::string_view line) {
  std::size_t at = skip_name(line, 0, true);
  if (at != std::string_view::npos) at = skip_labels(line, at);
  if (at == std::string_view::npos || at >= line.size() || line[at] != ' ') return false;
  const std::string value(line.substr(at + 1));
  if (value == "+Inf" || value == "-Inf" || value == "NaN") return true;
  char* end = nullptr;
  std::strtod(value.c_str(), &end);
  return !value.empty() && *end == '\0';
}

void check_exposition(const std::string& text) {
  if (text.empty() || text.back() != '\n') std::abort();
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    const std::string_view line = std::string_view(text).substr(start, end - start);
    if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) continue;
    if (!sample_line(line)) std::abort();
  }
}

void check_answer(const PanelAnswer& answer, std::string_view method, std::string_view path) {
  if (answer.status != 200 && answer.status != 404 && answer.status != 405 && answer.status != 503) std::abort();
  if (answer.sendBody != (method != "HEAD")) std::abort();
  if (answer.status == 405) return;
  if (path == "/" && answer.status == 200) check_markup(answer.body);
  if (path == "/metrics" && answer.status == 200) check_exposition(answer.body);
  if (path == "/health" && answer.body.find('\n') + 1 != answer.body.size()) std::abort();
}

void reset(World& w) {
  MutexLock guard(w.lock);
  // Only the entries fill_slots may have marked: the rest of the table is
  // never touched, so its pages are never faulted in.
  for (int slot = 0; slot < kServerSlots; ++slot) {
    for (int client = 0; client < kMaxPlayersPerSlot; ++client) w.online.clear(slot * kClientsPerSlot + client);
  }
  testing::reset_all_but_online(w);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  world();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  FuzzedDataProvider in(data, size);
  const std::time_t now = std::time(nullptr);
  const std::atomic<bool> stopping = in.ConsumeBool();
  const std::string method = known_or_fuzzed(in, kKnownMethods, 16);
  const std::string path = known_or_fuzzed(in, kKnownPaths, 256);
  w.settings.version = in.ConsumeRandomLengthString(32);
  fill_slots(w, in, now);
  PanelSources sources{w, stopping, {}};
  fill_history(sources.history, in, now);
  fill_warnings(in);
  check_answer(panel_answer(sources, method, path), method, path);
  reset(w);
  return 0;
}
