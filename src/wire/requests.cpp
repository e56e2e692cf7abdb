/*
 * Turns a request frame into a plain struct by reading each field at a constant offset. Every
 * decoder builds one FieldReader on the frame, reads the fields through it and hands the result to
 * done(), which yields the struct or nothing. A failed read does not stop the ones after it; it
 * only clears a flag that the reader keeps until done() looks at it. Values are passed on as sent,
 * with no range checks, so slots, selectors and indexes still have to be checked by the caller.
 */
#include "wire/requests.h"

#include <algorithm>
#include <concepts>
#include <utility>

#include "records/layout.h"

namespace quorv {
namespace {

// Whatever follows the first zero byte of a text field is not part of the
// text; clearing it makes equal texts equal fields, so a stored copy compares
// byte for byte with the same text from elsewhere.
template <std::size_t N>
TextField<N> canonical(TextField<N> field) {
  // With "AB", a zero byte and leftovers in a 16-byte field, the text is 2 bytes long and bytes 2
  // to 15 are cleared. A field filled to its last byte has nothing to clear.
  std::fill(field.bytes.begin() + static_cast<std::ptrdiff_t>(field.raw().size()), field.bytes.end(), 0);
  return field;
}

// Reads fields at fixed frame offsets. A field the frame does not hold in
// full is read as zero and fails the whole decode, so a short frame can never
// make a decoder touch bytes past its end.
class FieldReader {
 public:
  explicit FieldReader(FrameBytes frame) : frame_(frame) {}

  // The cursor reads an unsigned value of T's width and the cast gives it T's sign, so 0xFFFF read
  // as int16_t becomes -1.
  template <std::integral T>
  T number(std::size_t offset) {
    ByteCursor c = at(offset);
    // Left without a value because exactly one branch below assigns it for a 1, 2, 4 or 8 byte
    // type; a T of another width would return it unset.
    T v;
    if constexpr (sizeof(T) == 1) v = static_cast<T>(c.u8());
    if constexpr (sizeof(T) == 2) v = static_cast<T>(c.u16());
    if constexpr (sizeof(T) == 4) v = static_cast<T>(c.u32());
    if constexpr (sizeof(T) == 8) v = static_cast<T>(c.u64());
    keep(c);
    return v;
  }

  template <std::size_t N>
  std::array<std::uint8_t, N> bytes(std::size_t offset) {
    std::array<std::uint8_t, N> out{};
    ByteCursor c = at(offset);
    c.bytes(out);
    keep(c);
    return out;
  }

  // A field sent as raw bytes: kept exactly as received.
  template <std::size_t N>
  TextField<N> raw(std::size_t offset) {
    return TextField<N>{bytes<N>(offset)};
  }

  template <std::size_t N>
  TextField<N> text(std::size_t offset) {
    return canonical(raw<N>(offset));
  }

  // The frame's bytes from `offset` on, cut at N and zero-padded to N. Fails
  // only when the frame ends before `offset`.
  template <std::size_t N>
  std::array<std::uint8_t, N> padded(std::size_t offset) {
    std::array<std::uint8_t, N> out{};
    // An offset equal to the frame size is accepted. With N = 96 and offset 12, a 12-byte frame
    // gives 96 zeros, a 50-byte frame gives its last 38 bytes and 58 zeros, and an 11-byte frame
    // fails.
    if (offset > frame_.size()) {
      ok_ = false;
      return out;
    }
    const auto tail = frame_.subspan(offset);
    std::copy_n(tail.begin(), std::min(N, tail.size()), out.begin());
    return out;
  }

  // Failure is taken only from the empty optional, not from the cursor's state, so a function
  // passed as `decode` has to return nothing when the bytes run out. A default R then stands in
  // until done() rejects the whole request.
  template <typename R>
  R record(std::size_t offset, std::optional<R> (*decode)(ByteCursor&)) {
    ByteCursor c = at(offset);
    std::optional<R> value = decode(c);
    if (!value) ok_ = false;
    return value ? std::move(*value) : R{};
  }

  // The struct passed in is an argument, so all the reads that fill it have finished before ok_ is
  // tested here.
  template <typename T>
  std::optional<T> done(T value) const {
    if (!ok_) return std::nullopt;
    return value;
  }

 private:
  // subspan() past the end is undefined, so the offset is clamped first. An offset beyond the
  // frame then gives an empty cursor, and the read fails instead of going out of bounds.
  ByteCursor at(std::size_t offset) const { return ByteCursor(frame_.subspan(std::min(offset, frame_.size()))); }
  // Once false, ok_ stays false: a later field that reads well cannot hide an earlier one that did
  // not.
  void keep(const ByteCursor& c) { ok_ = ok_ && c.ok(); }

  FrameBytes frame_;
  bool ok_ = true;
};

}  // namespace

// The fields run without a break from 12 to 92; bytes 92 to 95 are skipped, and the frame must
// hold 100 bytes.
std::optional<AccountLoginRequest> decode_account_login(FrameBytes frame) {
  FieldReader r(frame);
  return r.done(AccountLoginRequest{
      .password = r.text<12>(12),
      .name = r.text<16>(24),
      .relogKey = r.text<52>(40),
      .force = r.number<std::uint32_t>(96),
  });
}

std::optional<CharacterCreateBlankRequest> decode_character_create_blank(FrameBytes frame) {
  FieldReader r(frame);
  return r.done(CharacterCreateBlankRequest{
      .slot = r.number<std::int32_t>(12),
      .name = r.raw<16>(16),
      .classId = r.number<std::uint32_t>(32),
  });
}

std::optional<CharacterCreateRequest> decode_character_create(FrameBytes frame) {
  FieldReader r(frame);
  return r.done(CharacterCreateRequest{
      .slot = r.number<std::int32_t>(12),
      .name = r.raw<16>(16),
      .face = r.number<std::uint32_t>(32),
      .classInfo = r.number<std::uint32_t>(36),
      .mortalSlot = r.number<std::int32_t>(40),
  });
}

std::optional<CharacterLoginRequest> decode_character_login(FrameBytes frame) {
  FieldReader r(frame);
  return r.done(CharacterLoginRequest{.slot = r.number<std::int32_t>(12)});
}

// Bytes 16 to 31, between the slot and the password, are not read.
std::optional<CharacterDeleteRequest> decode_character_delete(FrameBytes frame) {
  FieldReader r(frame);
  return r.done(CharacterDeleteRequest{
      .slot = r.number<std::int32_t>(12),
      .password = r.text<12>(32),
  });
}

// The offsets are literals, so a change in the size of a record or array does not move the fields
// after it. The last field ends at byte 3608, the shortest frame that decodes.
std::optional<SaveBody> decode_save_body(FrameBytes frame) {
  FieldReader r(frame);
  SaveBody b{};
  b.slot = r.number<std::int32_t>(12);
  b.player = r.record(16, decode_player);
  // The items have the 1024 bytes from 1908 up to the gold at 2932; kItemSize times kStoragePlaces
  // must not exceed that.
  for (std::size_t i = 0; i < kStoragePlaces; ++i) b.storageItems[i] = r.record(1908 + kItemSize * i, decode_item);
  b.storageGold = r.number<std::uint32_t>(2932);
  b.skillbar1 = r.bytes<4>(2936);
  b.skillbar2 = r.bytes<16>(2940);
  b.accountName = r.text<16>(2956);
  b.offline = r.number<std::uint32_t>(2972);
  // There is room for 30 names of 16 bytes before the block password at 3456.
  for (std::size_t i = 0; i < kFriends; ++i) b.friends[i] = r.text<16>(2976 + 16 * i);
  b.blockPassword = r.text<16>(3456);
  b.blockStatus = r.number<std::int32_t>(3472);
  b.cash = r.number<std::uint32_t>(3476);
  b.insignia = r.number<std::int64_t>(3480);
  b.banType = r.number<std::uint32_t>(3488);
  b.banDate = r.record(3492, decode_date_time);
  b.position.x = r.number<std::uint16_t>(3516);
  b.position.y = r.number<std::uint16_t>(3518);
  b.charslot = r.number<std::int16_t>(3520);
  // charslot ends at 3522, so two bytes are skipped before this field.
  b.unique = r.number<std::int64_t>(3524);
  // Any nonzero byte counts as true.
  for (std::size_t i = 0; i < kDailyFlags; ++i) b.dailyReceived[i] = r.number<std::uint8_t>(3532 + i) != 0;
  b.weekyear = r.number<std::int32_t>(3540);
  b.waterDay = r.number<std::int32_t>(3544);
  b.waterTotal = r.number<std::int32_t>(3548);
  b.divina = r.record(3552, decode_date_time);
  b.sephira = r.record(3576, decode_date_time);
  b.singleGift = r.number<std::uint64_t>(3600);
  // Moved because the body holds several large arrays that would otherwise be copied into the
  // parameter.
  return r.done(std::move(b));
}

std::optional<SubCharacterCreateRequest> decode_sub_character_create(FrameBytes frame) {
  FieldReader r(frame);
  return r.done(SubCharacterCreateRequest{
      .classId = r.number<std::uint32_t>(16),
      .learn = r.number<std::uint32_t>(20),
      .faceGroup = r.number<std::uint32_t>(28),
      .slot = r.number<std::uint32_t>(32),
  });
}

std::optional<TempkeyRequestFields> decode_tempkey_request(FrameBytes frame) {
  FieldReader r(frame);
  return r.done(TempkeyRequestFields{
      .kind = r.number<std::int32_t>(12),
      .slotValue = r.number<std::int32_t>(16),
  });
}

// The kingdom is a single byte at 28; bytes 29 to 31 are skipped before citizen.
std::optional<GuildCreateRequest> decode_guild_create(FrameBytes frame) {
  FieldReader r(frame);
  return r.done(GuildCreateRequest{
      .name = r.text<16>(12),
      .kingdom = r.number<std::uint8_t>(28),
      .citizen = r.number<std::int32_t>(32),
      .guildId = r.number<std::uint32_t>(36),
  });
}

std::optional<GuildSetValueRequest> decode_guild_set_value(FrameBytes frame) {
  FieldReader r(frame);
  return r.done(GuildSetValueRequest{
      .selector = r.number<std::uint32_t>(12),
      .value = r.number<std::int32_t>(16),
      .guildId = r.number<std::uint32_t>(20),
  });
}

// The guild id is a signed 16-bit number here, unlike the 32-bit unsigned one in the other guild
// requests, so 0xFFFF arrives as -1.
std::optional<GuildSetTextRequest> decode_guild_set_text(FrameBytes frame) {
  FieldReader r(frame);
  return r.done(GuildSetTextRequest{
      .guildId = r.number<std::int16_t>(12),
      .selector = r.number<std::uint16_t>(14),
      .text = r.text<16>(16),
      .clear = r.number<std::uint16_t>(32),
  });
}

std::optional<ShopPurchaseRequest> decode_shop_purchase(FrameBytes frame) {
  FieldReader r(frame);
  return r.done(ShopPurchaseRequest{
      .shop = r.number<std::int32_t>(12),
      .entry = r.number<std::int32_t>(16),
  });
}

std::optional<ShopSetStockRequest> decode_shop_set_stock(FrameBytes frame) {
  FieldReader r(frame);
  return r.done(ShopSetStockRequest{
      .shop = r.number<std::int32_t>(12),
      .entry = r.number<std::int32_t>(16),
      .avaible = r.number<std::int32_t>(20),
  });
}

std::optional<ServerInfoReportRequest> decode_server_info_report(FrameBytes frame) {
  FieldReader r(frame);
  return r.done(ServerInfoReportRequest{.entry = r.bytes<20>(12)});
}

std::optional<SapphireChangeRequest> decode_sapphire_change(FrameBytes frame) {
  FieldReader r(frame);
  return r.done(SapphireChangeRequest{.mode = r.number<std::int32_t>(12)});
}

std::optional<ServerStatusReportRequest> decode_server_status_report(FrameBytes frame) {
  FieldReader r(frame);
  return r.done(ServerStatusReportRequest{
      .marker = r.number<std::uint32_t>(12),
      .statusWord = r.number<std::uint32_t>(16),
  });
}

std::optional<NoticeBroadcastRequest> decode_notice_broadcast(FrameBytes frame) {
  FieldReader r(frame);
  // Padding comes first so that a short body still fills the field; canonical() then drops
  // whatever follows the first zero byte.
  return r.done(NoticeBroadcastRequest{.text = canonical(TextField<96>{r.padded<96>(12)})});
}

std::optional<EventClaimRequest> decode_event_claim(FrameBytes frame) {
  FieldReader r(frame);
  // Not passed through canonical(), so bytes after a zero byte remain part of the claim.
  return r.done(EventClaimRequest{.claim = r.padded<16>(12)});
}

// The name starts at 34, not on a 4-byte boundary, and ends at 50; bytes 12 to 15 and 20 to 33 are
// not read.
std::optional<SealOpenRequest> decode_seal_open(FrameBytes frame) {
  FieldReader r(frame);
  return r.done(SealOpenRequest{
      .place = r.number<std::uint32_t>(16),
      .name = r.text<16>(34),
  });
}

std::optional<SealInfoRequest> decode_seal_info(FrameBytes frame) {
  FieldReader r(frame);
  return r.done(SealInfoRequest{.number = r.number<std::int32_t>(12)});
}

std::optional<ValueTableSetRequest> decode_value_table_set(FrameBytes frame) {
  FieldReader r(frame);
  return r.done(ValueTableSetRequest{
      .index = r.number<std::uint32_t>(12),
      .value = r.number<std::int32_t>(16),
  });
}

// Because the token is read raw, two tokens with the same text but different bytes after the zero
// stay different fields.
std::optional<TokenCheckRequest> decode_token_check(FrameBytes frame) {
  FieldReader r(frame);
  return r.done(TokenCheckRequest{
      .token = r.raw<16>(12),
      .mode = r.number<std::int32_t>(28),
  });
}

}  // namespace quorv
