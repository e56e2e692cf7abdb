// The players the load benchmark plays, and the bytes a game server sends
// for them: the login request and the save body, whose content follows from
// the player and a save number so that a read-back shows which save is on
// disk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/game_client.h"

namespace quorv::bench {

inline constexpr std::string_view kPassword = "lb-senha";
// The Player record, as CharacterInfo carries it.
inline constexpr std::size_t kCharacterBytes = 1892;

struct BenchPlayer {
  std::string account;     // upper case, as the server stores it
  std::uint16_t clientId;  // on its link
  // The character in slot 0 as the server sent it at character login; every
  // save writes it back with the save number in it.
  std::vector<std::uint8_t> character;
  // Save numbers: the last one sent, and the last one a later answer on the
  // same connection has confirmed.
  std::uint32_t sent = 0;
  std::uint32_t acknowledged = 0;
};

// The account played on `link` by `client_id`.
std::string account_name(int link, std::uint16_t client_id);

std::vector<std::uint8_t> login_body(std::string_view account, std::string_view password);
// CharacterLogin and CharacterCreate for character slot 0.
std::vector<std::uint8_t> character_login_body();
std::vector<std::uint8_t> character_create_body(std::string_view name);
// The 3596-byte body of CharacterSave and CharacterSaveQuit carrying save
// number `save` of the player.
std::vector<std::uint8_t> save_body(const BenchPlayer& player, std::uint32_t save);

// Compares what the server sends at login (AccountLoginOk) and character
// login (CharacterInfo) with the save the player may have on disk: any save
// from the last acknowledged to the last sent. A description of the
// difference, or nothing when it matches.
std::optional<std::string> check_read_back(const BenchPlayer& player, const testing::ReceivedFrame& login_ok,
                                           const testing::ReceivedFrame& character_info);

}  // namespace quorv::bench
