// Binary layouts of the records: one encoder and one decoder per record,
// little-endian, field by field, padding written as zero and skipped on read,
// booleans written 0/1 and read non-zero as true.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "records/records.h"

namespace quorv {

inline constexpr std::size_t kDateTimeSize = 24;
inline constexpr std::size_t kItemSize = 8;
inline constexpr std::size_t kAffectSize = 8;
inline constexpr std::size_t kStatusSize = 48;
inline constexpr std::size_t kPlayerBaseSize = 824;
inline constexpr std::size_t kPlayerSize = 1892;
inline constexpr std::size_t kAccountSize = 9364;
// Where the account's four characters lie in its image, one after another,
// each exactly as encode_player writes it.
inline constexpr std::size_t kAccountCharactersAt = 1140;
inline constexpr std::size_t kCharacterListSize = 904;

void encode(ByteWriter& w, const DateTime& v);
void encode(ByteWriter& w, const Item& v);
void encode(ByteWriter& w, const Affect& v);
void encode(ByteWriter& w, const Status& v);
void encode(ByteWriter& w, const PlayerBase& v);
void encode(ByteWriter& w, const Player& v);
void encode(ByteWriter& w, const Account& v);

// Decoders return nothing when the slice ends before the record does.
std::optional<DateTime> decode_date_time(ByteCursor& c);
std::optional<Item> decode_item(ByteCursor& c);
std::optional<Affect> decode_affect(ByteCursor& c);
std::optional<Status> decode_status(ByteCursor& c);
std::optional<PlayerBase> decode_player_base(ByteCursor& c);
std::optional<Player> decode_player(ByteCursor& c);
std::optional<Account> decode_account(ByteCursor& c);

// Whole-record helpers.
std::vector<std::uint8_t> encode_account(const Account& account);  // 9364 bytes
std::vector<std::uint8_t> encode_player(const Player& player);     // 1892 bytes

// Decodes from an image of exactly the record size built from `bytes`: cut
// after the record size when longer, zero-padded when shorter. Never fails.
Account decode_account_image(std::span<const std::uint8_t> bytes);
Player decode_player_image(std::span<const std::uint8_t> bytes);

}  // namespace quorv
