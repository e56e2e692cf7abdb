// Decoders for the bodies of the requests game servers send. Each takes the
// whole deciphered frame (header included, offsets counted from its first
// byte) and returns the fields, or nothing when the frame ends before a field
// the layout needs. No decoder ever reads past the end of the frame; bytes
// after the layout are ignored. The minimum length of each request is the
// dispatcher's to enforce: a decoder only guarantees it is safe for any length.
//
// Fields typed as text are returned in their canonical form (text up to the
// first zero byte, the rest zero), so a stored copy compares equal to the same
// text from elsewhere; fields sent as raw bytes are kept exactly as received.
//
// Requests without a body (AccountLogout, GuildList, ShopReload,
// FriendListStatus, SealCreate) and the relays (RelayA, RelayB, forwarded
// whole) need no decoder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "records/records.h"

namespace quorv {

using FrameBytes = std::span<const std::uint8_t>;

struct AccountLoginRequest {
  TextField<12> password;  // as typed
  TextField<16> name;      // not yet upper-cased
  TextField<52> relogKey;  // empty when the player logs in with a password
  std::uint32_t force;     // not 0: disconnect the account where it is online
};
std::optional<AccountLoginRequest> decode_account_login(FrameBytes frame);

struct CharacterCreateBlankRequest {
  std::int32_t slot;
  TextField<16> name;  // raw: stored as received
  std::uint32_t classId;
};
std::optional<CharacterCreateBlankRequest> decode_character_create_blank(FrameBytes frame);

struct CharacterCreateRequest {
  std::int32_t slot;
  TextField<16> name;  // raw: stored as received
  std::uint32_t face;
  std::uint32_t classInfo;  // only the low byte is used
  std::int32_t mortalSlot;
};
std::optional<CharacterCreateRequest> decode_character_create(FrameBytes frame);

struct CharacterLoginRequest {
  std::int32_t slot;
};
std::optional<CharacterLoginRequest> decode_character_login(FrameBytes frame);

struct CharacterDeleteRequest {
  std::int32_t slot;
  TextField<12> password;
};
std::optional<CharacterDeleteRequest> decode_character_delete(FrameBytes frame);

// The body shared by CharacterSave and CharacterSaveQuit.
struct SaveBody {
  std::int32_t slot;
  Player player;
  std::array<Item, kStoragePlaces> storageItems;
  std::uint32_t storageGold;
  std::array<std::uint8_t, 4> skillbar1;   // replaces the one inside `player`
  std::array<std::uint8_t, 16> skillbar2;  // likewise
  TextField<16> accountName;
  std::uint32_t offline;  // not 0: announce the character as gone offline
  std::array<TextField<16>, kFriends> friends;
  TextField<16> blockPassword;
  std::int32_t blockStatus;
  std::uint32_t cash;
  std::int64_t insignia;
  std::uint32_t banType;
  DateTime banDate;
  Position position;
  std::int16_t charslot;
  std::int64_t unique;
  std::array<bool, kDailyFlags> dailyReceived;
  std::int32_t weekyear, waterDay, waterTotal;
  DateTime divina, sephira;
  std::uint64_t singleGift;
};
std::optional<SaveBody> decode_save_body(FrameBytes frame);

struct SubCharacterCreateRequest {
  std::uint32_t classId;
  std::uint32_t learn;
  std::uint32_t faceGroup;
  std::uint32_t slot;
};
std::optional<SubCharacterCreateRequest> decode_sub_character_create(FrameBytes frame);

struct TempkeyRequestFields {
  std::int32_t kind;
  std::int32_t slotValue;  // comes back as the last number of the relog key
};
std::optional<TempkeyRequestFields> decode_tempkey_request(FrameBytes frame);

struct GuildCreateRequest {
  TextField<16> name;
  std::uint8_t kingdom;
  std::int32_t citizen;
  std::uint32_t guildId;
};
std::optional<GuildCreateRequest> decode_guild_create(FrameBytes frame);

struct GuildSetValueRequest {
  std::uint32_t selector;  // 0 fame, 1 citizen, 2 guildValue
  std::int32_t value;
  std::uint32_t guildId;
};
std::optional<GuildSetValueRequest> decode_guild_set_value(FrameBytes frame);

struct GuildSetTextRequest {
  std::int16_t guildId;
  std::uint16_t selector;  // 0 sub1, 1 sub2, 2 sub3
  TextField<16> text;
  std::uint16_t clear;  // 1: make the text empty instead
};
std::optional<GuildSetTextRequest> decode_guild_set_text(FrameBytes frame);

struct ShopPurchaseRequest {
  std::int32_t shop;
  std::int32_t entry;
};
std::optional<ShopPurchaseRequest> decode_shop_purchase(FrameBytes frame);

struct ShopSetStockRequest {
  std::int32_t shop;
  std::int32_t entry;
  std::int32_t avaible;
};
std::optional<ShopSetStockRequest> decode_shop_set_stock(FrameBytes frame);

// The reporting server's number is the header's client id.
struct ServerInfoReportRequest {
  std::array<std::uint8_t, 20> entry;
};
std::optional<ServerInfoReportRequest> decode_server_info_report(FrameBytes frame);

struct SapphireChangeRequest {
  std::int32_t mode;  // 1 doubles, anything else halves
};
std::optional<SapphireChangeRequest> decode_sapphire_change(FrameBytes frame);

struct ServerStatusReportRequest {
  std::uint32_t marker;  // the report counts only when this is 1
  std::uint32_t statusWord;
};
std::optional<ServerStatusReportRequest> decode_server_status_report(FrameBytes frame);

// NoticeBroadcast: the body's first 96 bytes, zero-padded when shorter.
struct NoticeBroadcastRequest {
  TextField<96> text;
};
std::optional<NoticeBroadcastRequest> decode_notice_broadcast(FrameBytes frame);

// EventClaim: the body's first 16 bytes as received, zero-padded when shorter.
struct EventClaimRequest {
  std::array<std::uint8_t, 16> claim;
};
std::optional<EventClaimRequest> decode_event_claim(FrameBytes frame);

struct SealOpenRequest {
  std::uint32_t place;  // inventory place of the seal item
  TextField<16> name;
};
std::optional<SealOpenRequest> decode_seal_open(FrameBytes frame);

struct SealInfoRequest {
  std::int32_t number;
};
std::optional<SealInfoRequest> decode_seal_info(FrameBytes frame);

// ValueTable1Set and ValueTable2Set share one layout.
struct ValueTableSetRequest {
  std::uint32_t index;
  std::int32_t value;
};
std::optional<ValueTableSetRequest> decode_value_table_set(FrameBytes frame);

struct TokenCheckRequest {
  TextField<16> token;  // raw: stored as received
  std::int32_t mode;    // 1: replace the stored token
};
std::optional<TokenCheckRequest> decode_token_check(FrameBytes frame);

}  // namespace quorv
