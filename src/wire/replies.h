// Builders for every message this server sends. Each returns an unfinished
// frame: the 12-byte header from start_frame with the message's opcode and
// client id, followed by the whole body at its exact length. Finishing it
// (cipher, key selector, checksum) and queuing it is the sender's work; the
// one exception to the drawn key selector, TextNotice, is finished with the
// fixed key.
//
// Where a body carries "the 16 bytes as stored", the record's array is copied
// unchanged; a text field is written as its text, cut to the field and
// zero-filled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "records/records.h"
#include "records/seal.h"
#include "records/guild.h"
#include "records/limits.h"
#include "wire/frame.h"
#include "wire/opcodes.h"

namespace quorv {

// The refusals and acknowledgements without a body: CharacterSaveQuitDone,
// CharacterCreateFail, CharacterDeleteFail, AccountInUse, AccountInUseKicked,
// AccountNotFound, PasswordWrong, AccountBlocked, AccountBanned, TokenWrong,
// and EventReset (client id 0).
Frame build_header_only(Opcode opcode, std::uint16_t client);

// The account's CharacterList, storage items and gold, and username.
Frame build_account_login_ok(std::uint16_t client, const Account& account);
Frame build_account_info(std::uint16_t client, const Account& account, bool masterLogin);

// Character `slot` (0..3) of the account with its block password and status;
// `cash` is 0 for a character login and the account's cash after a relog.
Frame build_character_info(std::uint16_t client, const Account& account, std::size_t slot, std::int32_t cash);
// The slot field carries the low 16 bits of `slot`.
Frame build_character_data(std::uint16_t client, const Player& character, std::int32_t slot);

// The account's CharacterList after the change.
Frame build_character_create_ok(std::uint16_t client, const Account& account);
Frame build_character_delete_ok(std::uint16_t client, const Account& account);

Frame build_account_kick(std::uint16_t client, const TextField<16>& username);
Frame build_tempkey_issued(std::uint16_t client, const TextField<16>& username, const TextField<52>& key);

// `channels[i]` is the server slot + 1 where friend i plays, 0 when he does
// not. An empty place goes out as an all-zero name, not online.
Frame build_friend_list_status_reply(std::uint16_t client, const std::array<TextField<16>, kFriends>& friends,
                                     const std::array<std::uint8_t, kFriends>& channels);
// state 1 came online (channel = server slot + 1), 2 went offline (channel 0).
Frame build_friend_presence(const TextField<16>& name, std::int32_t state, std::int32_t channel);

using ServerEntries = std::array<std::array<std::uint8_t, 20>, kServerSlots>;
Frame build_server_info_table(const ServerEntries& entries);

// Guild ids 0 to 39; an id without a guild is an all-zero entry.
Frame build_guild_list(std::uint16_t client, const std::map<std::uint32_t, Guild>& guilds);

Frame build_sapphire_change(std::int32_t mode);
Frame build_shop_purchased(std::uint16_t client, std::int32_t shop, std::int32_t entry);
// The client id is the server slot the copy goes to.
Frame build_notice_broadcast(std::uint16_t slot, const TextField<96>& text);
// `holder` is the server slot holding the claim, 10 for none.
Frame build_event_claimed(std::uint32_t holder);
Frame build_value_table1_set(std::uint32_t index, std::int32_t value);
Frame build_value_table2_set(std::uint32_t index, std::int32_t value);
Frame build_token_ok(std::uint16_t client);

// The account name goes out cut to 16 bytes and zero-filled.
Frame build_cash_delivery(std::uint16_t client, std::string_view accountName, std::int32_t amount);
Frame build_item_delivery(std::uint16_t client, std::string_view accountName, const Item& item);
Frame build_ban_notice(std::uint16_t client, std::string_view accountName, std::uint32_t banType,
                       const DateTime& banDate);

// No seal gives the short form holding only -1.
Frame build_seal_info(std::uint16_t client, const std::optional<Seal>& seal);
Frame build_seal_created(std::uint16_t client, std::int32_t slot);

// The text's bytes, without terminator.
Frame build_text_notice(std::uint16_t client, std::string_view text);

}  // namespace quorv
