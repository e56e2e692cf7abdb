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

#include "filedb/records.h"

namespace quorv {

inline constexpr std::size_t kDateTimeSize = 24;
inline constexpr std::size_t kItemSize = 8;
inline constexpr std::size_t kAffectSize = 8;
inline constexpr std::size_t kStatusSize = 48;
inline constexpr std::size_t kPlayerBaseSize = 824;
inline constexpr std::size_t kPlayerSize = 1892;
inline constexpr std::size_t kAccountSize = 9364;
inline constexpr std::size_t kCharacterListSize = 904;

// Appends little-endian values to a growable buffer.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v);
  void u32(std::uint32_t v);
  void u64(std::uint64_t v);
  void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
  void boolean(bool v) { u8(v ? 1 : 0); }
  void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
  void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }

 private:
  std::vector<std::uint8_t>& out_;
};

// Reads little-endian values from a byte slice. Every read checks the bytes
// left first; once a read has failed the cursor stays failed and all further
// reads return zero, so a decoder can read a whole record and check ok() once.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> data) : data_(data) {}
  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::uint64_t u64();
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  bool boolean() { return u8() != 0; }
  void skip(std::size_t n);
  void bytes(std::span<std::uint8_t> out);  // copies out.size() bytes
  bool ok() const { return ok_; }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }

 private:
  bool take(std::size_t n);
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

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

// The summary of an account's four character slots sent to game servers.
struct CharacterList {
  std::array<std::uint16_t, 4> x, y;
  std::array<TextField<16>, 4> name;
  std::array<Status, 4> status;
  std::array<std::array<Item, kEquipPlaces>, 4> equips;
  std::array<std::uint16_t, 4> guildIndex;
  std::array<std::int32_t, 4> gold;
  std::array<std::int64_t, 4> experience;
  bool operator==(const CharacterList&) const = default;
};

// Builds the list; a face item 22..25 or 32 in equipment place 0 is shown as
// the value of that place's effect 1 byte (the account keeps its item).
CharacterList build_character_list(const Account& account);
void encode(ByteWriter& w, const CharacterList& v);

// Loads the class templates npc/TK, npc/FM, npc/BM, npc/HT below `dir`, in
// that order, leaving out (with an AVISO line on standard error) each one
// that cannot be read, so later ones move up.
std::vector<Player> load_class_templates(const std::filesystem::path& dir);

}  // namespace quorv
