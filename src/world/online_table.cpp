#include "world/online_table.h"

#include <sys/mman.h>

#include <new>

#include "world/character_rules.h"

namespace quorv {
namespace {

constexpr std::size_t kTableBytes = kOnlineEntries * sizeof(OnlineEntry);

std::string_view as_text(const std::array<std::uint8_t, 16>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// Zeroed pages straight from the kernel: start-up does not pay for filling
// the whole table, and only entries in use take memory. Mapped directly
// rather than through calloc, which an instrumented allocator fills by hand.
OnlineTable::OnlineTable() {
  void* pages = ::mmap(nullptr, kTableBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  entries_.reset(static_cast<OnlineEntry*>(pages));
}

void OnlineTable::Free::operator()(OnlineEntry* entries) const { ::munmap(entries, kTableBytes); }

std::optional<int> OnlineTable::find_account(std::string_view username) const {
  return accounts_.first(username);
}

std::optional<int> OnlineTable::find_character(const TextField<16>& name) const {
  return characters_.first(as_text(name.bytes));
}

void OnlineTable::mark_online(int index) {
  OnlineEntry& entry = entries_.get()[index];
  if (entry.online != 0) return;
  const Reindex reindex(*this, index);
  ++userCounts_[static_cast<std::size_t>(slot_of_index(index))];
  entry.online = 1;
  entry.selectedCharacter = -1;
}

void OnlineTable::log_in(int index, const Account& account, bool master) {
  edit(index, [&](EntryFields fields) {
    fields.account = account;
    fields.masterLogin = master ? 1 : 0;
  });
  mark_online(index);
}

void OnlineTable::clear(int index) {
  OnlineEntry& entry = entries_.get()[index];
  if (entry.online == 0) return;
  const Reindex reindex(*this, index);
  --userCounts_[static_cast<std::size_t>(slot_of_index(index))];
  entry = OnlineEntry{};
}

void OnlineTable::release_slot(int slot) {
  // A slot nobody plays on is skipped without reading its entries, which
  // would otherwise fault in a thousand pages of an idle table.
  if (userCounts_[static_cast<std::size_t>(slot)] == 0) return;
  const int first = slot * kClientsPerSlot;
  for (int index = first; index < first + kClientsPerSlot; ++index) clear(index);
}

OnlineTable::Keys OnlineTable::keys_of(int index) const {
  const OnlineEntry& entry = (*this)[index];
  Keys keys;
  if (entry.online == 0) return keys;
  keys.account = entry.account.username.text();
  // As the friend list sees players: only a chosen character of an account
  // without access counts.
  if (entry.online == 1 && entry.account.access == 0 && valid_character_slot(entry.selectedCharacter)) {
    keys.character = entry.account.characters[static_cast<std::size_t>(entry.selectedCharacter)].base.name.bytes;
  }
  return keys;
}

void OnlineTable::update_index(int index, const Keys& before) {
  const Keys after = keys_of(index);
  if (after == before) return;
  if (before.account != after.account) {
    if (before.account) accounts_.remove(*before.account, index);
    if (after.account) accounts_.add(*after.account, index);
  }
  if (before.character != after.character) {
    if (before.character) characters_.remove(as_text(*before.character), index);
    if (after.character) characters_.add(as_text(*after.character), index);
  }
}

}  // namespace quorv
