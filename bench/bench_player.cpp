/*
 * Builds the request bodies of a player and judges what the server later sends back. save_body()
 * derives character, storage and gold from the player and a save number, so no copy of a sent save
 * has to be kept. check_read_back() takes the save number from the storage gold, rebuilds the same
 * bytes and compares them. Both need the same BenchPlayer::character, or the rebuilt character
 * will differ.
 */
#include "bench_player.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace quorv::bench {
namespace {

// The Player record as a game server knows it.
constexpr std::size_t kPlayerGold = 24;          // signed 32-bit
constexpr std::size_t kPlayerExperience = 32;    // signed 64-bit
constexpr std::size_t kPlayerSkillbar1 = 812;    // 4 bytes
constexpr std::size_t kPlayerSkillbar2 = 1108;   // 16 bytes
constexpr std::size_t kStorageBytes = 128 * 8;   // 128 Items

// Save body offsets, counted from the start of the body.
constexpr std::size_t kSaveSize = 3596;
// The blocks follow each other without gaps: 4 + 1892 character bytes reach 1896, 1024 storage
// bytes reach 2920, then gold, the two skill bars and the account start at 2920, 2924, 2928 and
// 2944.
constexpr std::size_t kSavePlayer = 4;
constexpr std::size_t kSaveStorage = 1896;
constexpr std::size_t kSaveStorageGold = 2920;
constexpr std::size_t kSaveSkillbar1 = 2924;
constexpr std::size_t kSaveSkillbar2 = 2928;
constexpr std::size_t kSaveAccount = 2944;
constexpr std::size_t kSaveCash = 3464;
constexpr std::size_t kSaveCharslot = 3508;

// Where the read-back finds them, counted from the start of the frame.
constexpr std::size_t kLoginOkStorage = 936;
constexpr std::size_t kLoginOkStorageGold = 1960;
constexpr std::size_t kCharacterInfoPlayer = 12;

// Writes the low `width` bytes, lowest first: 0x0102 with width 4 becomes 02 01 00 00. The vector
// must already reach at + width.
void put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  for (std::size_t n = 0; n < width; ++n) bytes[at + n] = static_cast<std::uint8_t>(value >> (8 * n));
}

// Text longer than the field is cut without a terminator; shorter text leaves the remaining bytes
// as they were, zero in a fresh body.
void put_text(std::vector<std::uint8_t>& bytes, std::size_t at, std::string_view text, std::size_t width) {
  std::copy_n(text.begin(), std::min(text.size(), width), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t value = 0;
  // The cast comes before the shift because a byte would otherwise promote to signed int, and
  // shifting it by 24 could reach the sign bit.
  for (std::size_t n = 0; n < 4; ++n) value |= static_cast<std::uint32_t>(bytes[at + n]) << (8 * n);
  return value;
}

// 32-bit FNV-1a of the account name. The cast to an unsigned byte keeps the result the same
// whether char is signed or not.
std::uint32_t player_number(const BenchPlayer& player) {
  std::uint32_t hash = 2166136261u;
  for (const char c : player.account) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return hash;
}

// The character of save `save`: gold and experience carry the save number.
std::vector<std::uint8_t> saved_character(const BenchPlayer& player, std::uint32_t save) {
  std::vector<std::uint8_t> character = player.character;
  // Cuts or zero-pads to the full record, so the writes below stay in range even if no character
  // was stored.
  character.resize(kCharacterBytes);
  put(character, kPlayerGold, save, 4);
  // The hash sits above the low 24 bits, which hold the save number: hash 1 and save 5 give
  // 16777221. The sum stays below 2^57, so it fits the signed field.
  put(character, kPlayerExperience, (std::uint64_t{player_number(player)} << 24) + save, 8);
  return character;
}

// Storage items that differ from save to save and from player to player.
std::vector<std::uint8_t> saved_storage(const BenchPlayer& player, std::uint32_t save) {
  std::vector<std::uint8_t> storage(kStorageBytes);
  // Wraps modulo 2^32; since the multiplier is odd, two different save numbers of one player
  // cannot share a seed.
  const std::uint32_t seed = player_number(player) + save * 2654435761u;
  // Takes the seed's four bytes in turn and mixes in the position: byte 5 is seed byte 1 XOR 5.
  for (std::size_t n = 0; n < storage.size(); ++n) storage[n] = static_cast<std::uint8_t>((seed >> (n % 4 * 8)) ^ n);
  return storage;
}

// The size is checked first, so a short frame counts as different and is not read past its end.
bool same(std::span<const std::uint8_t> got, std::size_t at, const std::vector<std::uint8_t>& want) {
  return got.size() >= at + want.size() && std::equal(want.begin(), want.end(), got.begin() + at);
}

}  // namespace

std::string account_name(int link, std::uint16_t client_id) { return fmt::format("LB{}X{:03}", link, client_id); }

std::vector<std::uint8_t> login_body(std::string_view account, std::string_view password) {
  std::vector<std::uint8_t> body(104);
  put_text(body, 0, password, 12);
  put_text(body, 12, account, 16);
  return body;
}

std::vector<std::uint8_t> character_login_body() { return std::vector<std::uint8_t>(20); }

std::vector<std::uint8_t> character_create_body(std::string_view name) {
  std::vector<std::uint8_t> body(32);
  put_text(body, 4, name, 16);
  put(body, 20, 6, 4);  // face 6: the first class
  return body;
}

// Leaves player.sent alone; keeping the save numbers up to date is the caller's part.
std::vector<std::uint8_t> save_body(const BenchPlayer& player, std::uint32_t save) {
  std::vector<std::uint8_t> body(kSaveSize);
  const std::vector<std::uint8_t> character = saved_character(player, save);
  const std::vector<std::uint8_t> storage = saved_storage(player, save);
  std::copy(character.begin(), character.end(), body.begin() + kSavePlayer);
  std::copy(storage.begin(), storage.end(), body.begin() + kSaveStorage);
  put(body, kSaveStorageGold, save, 4);
  // The skill bars travel beside the character and replace its own; sending
  // its own keeps the character as it was.
  std::copy_n(character.begin() + kPlayerSkillbar1, 4, body.begin() + kSaveSkillbar1);
  std::copy_n(character.begin() + kPlayerSkillbar2, 16, body.begin() + kSaveSkillbar2);
  put_text(body, kSaveAccount, player.account, 16);
  put(body, kSaveCash, save, 4);
  put(body, kSaveCharslot, 0, 2);
  return body;
}

std::optional<std::string> check_read_back(const BenchPlayer& player, const testing::ReceivedFrame& login_ok,
                                           const testing::ReceivedFrame& character_info) {
  if (login_ok.bytes.size() < kLoginOkStorageGold + 4) return "short AccountLoginOk";
  const std::uint32_t save = read_u32(login_ok.bytes, kLoginOkStorageGold);
  // A save sent but not yet acknowledged may or may not have reached the disk: with acknowledged 3
  // and sent 5, saves 3, 4 and 5 all pass.
  if (save < player.acknowledged || save > player.sent) {
    return fmt::format("save {} on disk, acknowledged {}, sent {}", save, player.acknowledged, player.sent);
  }
  if (!same(login_ok.bytes, kLoginOkStorage, saved_storage(player, save))) {
    return fmt::format("storage differs from save {}", save);
  }
  if (!same(character_info.bytes, kCharacterInfoPlayer, saved_character(player, save))) {
    return fmt::format("character differs from save {}", save);
  }
  return std::nullopt;
}

}  // namespace quorv::bench
