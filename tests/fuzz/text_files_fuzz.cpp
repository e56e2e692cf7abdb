// Fuzz target: every reader of an operator's text file, and the text helpers
// they are built on. The first byte chooses the reader; the rest is the
// file's content, written where the server would find it.
#include <sodium.h>

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/guild_file.h"
#include "config/master_password.h"
#include "config/server_config.h"
#include "config/shop_file.h"
#include "base/text.h"
#include "fuzz/fuzz_dir.h"
#include "imports/import_folder.h"
#include "server/peer_access.h"
#include "world/world.h"
#include "support/fresh_state.h"
#include "support/sample_account.h"

namespace {

using namespace quorv;

World& shared_world() {
  static World* w = [] {
    auto& dir = fuzzing::FuzzDir::enter();
    if (sodium_init() < 0) std::abort();
    auto* world = new World;
    // An account for the import rules that change one.
    if (!world->store.save_account(sample_account("FUZZA", 1))) std::abort();
    dir.snapshot();
    return world;
  }();
  return *w;
}

void check(bool holds) {
  if (!holds) std::abort();
}

void read_server_files(World& world, std::string_view text) {
  const auto& dir = fuzzing::FuzzDir::enter();
  dir.write("serverip.txt", text);
  dir.write("serverlist.txt", text);
  dir.write("Config.txt", text);
  const ServerAddress address = read_server_ip(".");
  check(address.port <= 65535);
  world.settings.serverList = read_server_list(".");
  const ConfigValues values = read_config_txt(".");
  check(values.sapphire >= 0);
  (void)render_config_txt(".", values);
}

void read_guilds(World& world, std::string_view text) {
  fuzzing::FuzzDir::enter().write("guilds.txt", text);
  world.guilds = read_guild_list(".");
  (void)render_guild_list(".", world.guilds);
}

// The shop is read exactly when the file is valid UTF-8.
void read_shop_file(World& world, std::string_view text) {
  fuzzing::FuzzDir::enter().write("Donate.txt", text);
  const auto shops = read_shop(".");
  check(shops.has_value() == is_valid_utf8(text));
  if (shops) world.shops = *shops;
  (void)render_shop(".", world.shops);
}

void read_allow_file(World& world, std::string_view text) {
  fuzzing::FuzzDir::enter().write("permitidos.txt", text);
  world.settings.serverList[0][0] = std::string(text.substr(0, 20));
  const PeerRules rules = load_peer_rules(world.settings.serverList, text.substr(0, 15), "permitidos.txt");
  check(peer_allowed(rules, "127.0.0.1"));
  (void)peer_allowed(rules, "10.1.2.3");
  (void)peer_allowed(rules, text.substr(0, 15));
}

// An accepted argon2id line is never checked: its cost is the legitimate
// one of a slow hash, not a fault.
void read_master_file(World& world, std::string_view text) {
  fuzzing::FuzzDir::enter().write("senhamestre.txt", text);
  const std::string line = load_master_password_hash("senhamestre.txt");
  if (!line.starts_with(kMasterVerifierPrefix)) return;
  world.settings.masterPassword.configure(line);
  (void)world.settings.masterPassword.matches(text.substr(0, 12));
}

// One file in an import folder and one pass over that folder.
template <const ImportFolder& folder>
void read_import_file(World& world, std::string_view text) {
  fuzzing::FuzzDir::enter().write(std::string(folder.name) + "/a.txt", text);
  ImportContext ctx{world, std::time_t{1'700'000'000}};
  settle_imports(world.durability,
                 process_folder(ctx, folder, read_import_folder(world.durability.file_system(), world.store.root(), folder)));
}

// The strict number forms against the standard library's reading of digits.
template <typename T>
std::optional<T> reference_number(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void check_text_helpers(World&, std::string_view text) {
  const std::string lossy = decode_utf8_lossy(text);
  check(is_valid_utf8(lossy));
  if (is_valid_utf8(text)) check(lossy == text);
  if (const auto cp = first_code_point(text)) check(cp->length <= text.size() && is_valid_utf8(text.substr(0, cp->length)));

  const std::string_view trimmed = trim(text);
  check(trimmed.empty() || (trimmed.data() >= text.data() && trimmed.data() + trimmed.size() <= text.data() + text.size()));
  check(trim(trimmed) == trimmed);
  for (const std::string_view piece : split_whitespace(text)) check(!piece.empty() && trim(piece) == piece);
  for (const std::string_view line : split_lines(text)) check(line.find('\n') == std::string_view::npos);

  const std::string upper = ascii_upper(text);
  check(upper.size() == text.size() && upper.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos);

  check(parse_unsigned(text, UINT64_MAX) == reference_number<std::uint64_t>(text));
  check(parse_signed(text, INT64_MIN, INT64_MAX) == reference_number<std::int64_t>(text));
}

using Reader = void (*)(World&, std::string_view);
constexpr Reader kReaders[] = {
    read_server_files,
    read_guilds,
    read_shop_file,
    read_allow_file,
    read_master_file,
    read_import_file<kUserFolder>,
    read_import_file<kPasswordFolder>,
    read_import_file<kBanFolder>,
    read_import_file<kItemFolder>,
    read_import_file<kCashFolder>,
    check_text_helpers,
};

}  // namespace

// The state is built before the first input, so its cost (the whole online
// table) never counts against an input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  shared_world();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  World& world = shared_world();
  const Reader reader = kReaders[data[0] % std::size(kReaders)];
  reader(world, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  testing::reset_all_but_online(world);
  fuzzing::FuzzDir::enter().restore();
  return 0;
}
