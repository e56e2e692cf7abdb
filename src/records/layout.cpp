/*
 * Converts records to bytes and back by running the walk of each type with a Put or a Get, so the
 * field order and padding live in record_walk alone. The public functions only pick the record
 * type, and the whole-record helpers add a buffer of the record's size.
 */
#include "records/layout.h"

#include <algorithm>

#include "records/record_walk.h"

namespace quorv {
namespace {

template <typename R>
void put(ByteWriter& w, const R& v) {
  record_walk::Put io(w);
  record_walk::walk(io, v);
}

// The cursor is checked once, after the whole walk, so a record cut short at any field is dropped
// rather than returned half filled.
template <typename R>
std::optional<R> get(ByteCursor& c) {
  R v{};
  record_walk::Get io(c);
  record_walk::walk(io, v);
  if (!c.ok()) return std::nullopt;
  return v;
}

template <typename R>
std::vector<std::uint8_t> encode_whole(const R& v, std::size_t size) {
  std::vector<std::uint8_t> out;
  // Only avoids reallocation; the length of the result comes from the walk.
  out.reserve(size);
  ByteWriter w(out);
  encode(w, v);
  return out;
}

// A short file reads as if zero-padded and bytes past the record are
// ignored, so a truncated or overlong file still yields a whole record.
template <typename R>
R decode_image(std::span<const std::uint8_t> bytes, std::size_t size) {
  // With a size of 9364, a 9000-byte file gets 364 zero bytes at its end, and a 10000-byte one
  // loses its last 636.
  std::vector<std::uint8_t> image(size, 0);
  std::copy_n(bytes.begin(), std::min(bytes.size(), size), image.begin());
  ByteCursor c(image);
  // Dereferenced unchecked because the image holds a whole record, so size must never be less than
  // what the walk of R reads.
  return *get<R>(c);
}

}  // namespace

void encode(ByteWriter& w, const DateTime& v) { put(w, v); }
std::optional<DateTime> decode_date_time(ByteCursor& c) { return get<DateTime>(c); }

void encode(ByteWriter& w, const Item& v) { put(w, v); }
std::optional<Item> decode_item(ByteCursor& c) { return get<Item>(c); }

void encode(ByteWriter& w, const Affect& v) { put(w, v); }
std::optional<Affect> decode_affect(ByteCursor& c) { return get<Affect>(c); }

void encode(ByteWriter& w, const Status& v) { put(w, v); }
std::optional<Status> decode_status(ByteCursor& c) { return get<Status>(c); }

void encode(ByteWriter& w, const PlayerBase& v) { put(w, v); }
std::optional<PlayerBase> decode_player_base(ByteCursor& c) { return get<PlayerBase>(c); }

void encode(ByteWriter& w, const Player& v) { put(w, v); }
std::optional<Player> decode_player(ByteCursor& c) { return get<Player>(c); }

void encode(ByteWriter& w, const Account& v) { put(w, v); }
std::optional<Account> decode_account(ByteCursor& c) { return get<Account>(c); }

std::vector<std::uint8_t> encode_account(const Account& account) { return encode_whole(account, kAccountSize); }
std::vector<std::uint8_t> encode_player(const Player& player) { return encode_whole(player, kPlayerSize); }

Account decode_account_image(std::span<const std::uint8_t> bytes) {
  return decode_image<Account>(bytes, kAccountSize);
}
Player decode_player_image(std::span<const std::uint8_t> bytes) { return decode_image<Player>(bytes, kPlayerSize); }

}  // namespace quorv
