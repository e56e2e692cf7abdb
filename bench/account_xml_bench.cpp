// Writing and reading the XML form of one realistic account, beside a
// baseline in the same run: a UTF-8 check of the same text, the cheapest
// whole pass any load makes over the file.
#include <benchmark/benchmark.h>

#include <string>

#include "xml/account_xml.h"
#include "base/text.h"
#include "xml/xml.h"

namespace quorv {
namespace {

// The seed tells the characters apart by gold and level: seed 3 gives gold 1500003 and level 402.
// Whatever is not set here keeps the value Player{} gives it.
Player character(std::string_view name, std::uint16_t seed) {
  Player p{};
  p.base.name.set(name);
  p.base.classInfo = 2;
  p.base.gold = 1500000 + seed;
  p.base.experience = 987654321;
  p.base.lastPosition = {2100, 2100};
  p.base.baseStatus = {.level = 399u + seed, .defense = 900, .attack = 1200, .maxHp = 40000, .maxMp = 9000,
                       .str = 250, .int_ = 30, .des = 120, .con = 200, .mastery = {200, 200, 0, 0}};
  p.base.currentStatus = p.base.baseStatus;
  // Only even places get an item, numbered 1000, 1002 and so on; the odd ones keep their defaults,
  // so filled and unfilled places alternate.
  for (std::uint16_t place = 0; place < kEquipPlaces; place += 2) {
    p.base.equips[place] = {static_cast<std::uint16_t>(1000 + place), 43, 9};
  }
  for (std::uint16_t place = 0; place < 40; ++place) {
    p.base.inventory[place] = {static_cast<std::uint16_t>(400 + place), 0, 0, 61, 3};
  }
  p.base.skillbar1 = {1, 2, 3, 255};
  for (std::uint8_t place = 0; place < 8; ++place) p.affects[place] = {std::uint8_t(place + 1), 1, 10, 3600};
  p.skillbar2.fill(255);
  p.fame = 12000;
  // Copies the status filled in above, so it has to come after that assignment.
  p.sub.status = p.base.baseStatus;
  p.daily.questId = 3;
  p.daily.accepted = true;
  p.contribution.count = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  return p;
}

// Built from constants alone, so every benchmark here works on the same account.
Account realistic_account() {
  Account a{};
  a.username.set("PLAYERONE");
  a.password.set("correct horse");
  a.cash = 5000;
  a.token.set("8d3f1a");
  a.storageGold = 2000000000;
  for (std::uint16_t place = 0; place < 60; ++place) {
    a.storageItems[place] = {static_cast<std::uint16_t>(3000 + place), 1, 5};
  }
  // The loop below indexes this array by slot, so kCharacterSlots must not exceed four.
  const char* names[] = {"Knight", "Mage", "Archer", "Hunter"};
  for (std::uint16_t slot = 0; slot < kCharacterSlots; ++slot) a.characters[slot] = character(names[slot], slot);
  a.weekyear = 24;
  return a;
}

// The account is built before the timed loop, and the throughput comes from the sizes of the texts
// actually produced.
void BM_WriteAccountXml(benchmark::State& state) {
  const Account account = realistic_account();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = write_account_xml(account);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteAccountXml);

// The text is written once, outside the loop, so only reading is timed. The document_bytes counter
// shows the size behind the throughput.
void BM_ReadAccountXml(benchmark::State& state) {
  const std::string text = write_account_xml(realistic_account());
  for (auto _ : state) benchmark::DoNotOptimize(read_account_xml(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["document_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadAccountXml);

// Takes the same text as BM_ReadAccountXml but asks only for the tree, so the two times can be set
// against each other.
void BM_ReadXmlTreeOnly(benchmark::State& state) {
  const std::string text = write_account_xml(realistic_account());
  for (auto _ : state) benchmark::DoNotOptimize(read_xml_tree(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadXmlTreeOnly);

void BM_Baseline_Utf8Check(benchmark::State& state) {
  const std::string text = write_account_xml(realistic_account());
  for (auto _ : state) benchmark::DoNotOptimize(is_valid_utf8(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Baseline_Utf8Check);

}  // namespace
}  // namespace quorv
