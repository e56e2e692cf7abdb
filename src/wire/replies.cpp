/*
 * Turns account, character, guild, seal and server state into plain frames for game servers. The
 * build functions open a frame with start_frame, append the body in wire order through a
 * ByteWriter and return it with size, key selector and checksum still zero, so finish_frame or
 * finish_frame_fixed_key has to run afterwards. The number beside a write is its offset from the
 * start of the frame, header included, so a body begins at 12. Adding, dropping or resizing a
 * field moves everything behind it.
 */
#include "wire/replies.h"

#include <algorithm>
#include <span>

#include "wire/character_list.h"
#include "records/layout.h"

namespace quorv {
namespace {

// Ids start at 0, so the last id needs one more entry than its value. The 5132 bytes reserved in
// build_guild_list are 12 + 40 * 128.
inline constexpr std::size_t kGuildListEntries = kLastGuildId + 1;

// The field's array unchanged, bytes after the text included.
template <std::size_t N>
void put_stored(ByteWriter& w, const TextField<N>& field) {
  w.bytes(field.bytes);
}

// The text cut to N bytes and zero-filled.
void put_text(ByteWriter& w, std::string_view text, std::size_t n) {
  // The min keeps `n - len` from wrapping below zero. A 5-byte name in a 16-byte field gets 11
  // zeros; a 20-byte name loses its last 4 bytes and gets none, so a full field carries no
  // terminating zero.
  const std::size_t len = std::min(text.size(), n);
  w.bytes({reinterpret_cast<const std::uint8_t*>(text.data()), len});
  w.zeros(n - len);
}

// The width comes from the field's own type, so the wire field is as wide as the stored one and
// changing a TextField size changes the layout of the messages that use it.
template <std::size_t N>
void put_text(ByteWriter& w, const TextField<N>& field) {
  put_text(w, field.raw(), N);
}

// The reply to a create or a delete carries all four slots again, not just the changed one. The
// list takes 904 bytes, which gives 16 + 904 = 920.
Frame with_character_list(Opcode opcode, std::uint16_t client, const Account& account) {
  Frame f = start_frame(opcode, client, 920);
  ByteWriter w(f);
  w.u32(0);                                  // 12
  encode(w, build_character_list(account));  // 16
  return f;
}

// Sent with client id 0, as the change is not tied to one client. The two table messages differ in
// opcode alone.
Frame value_table_set(Opcode opcode, std::uint32_t index, std::int32_t value) {
  Frame f = start_frame(opcode, 0, 24);
  ByteWriter w(f);
  w.u32(index);  // 12
  w.i32(value);  // 16
  w.u32(0);      // 20
  return f;
}

// CashDelivery and ItemDelivery open alike: a zero word, then the name.
ByteWriter delivery_head(Frame& f, std::string_view accountName) {
  // The returned writer goes on appending to `f`, so the frame has to outlive it. The head fills
  // offsets 12 to 31, which puts the caller's first own field at 32.
  ByteWriter w(f);
  w.u32(0);                      // 12
  put_text(w, accountName, 16);  // 16
  return w;
}

// Has to write exactly 128 bytes, here 16 + 3 * 32 + 4 * 4, because build_guild_list fills a
// missing guild with that many zeros. A different length would shift the guilds behind it.
void put_guild(ByteWriter& w, const Guild& g) {
  put_text(w, g.name, 16);
  put_text(w, g.sub1, 32);
  put_text(w, g.sub2, 32);
  put_text(w, g.sub3, 32);
  w.u32(g.kingdom);
  w.i32(g.fame);
  w.i32(g.citizen);
  w.i32(g.guildValue);
}

}  // namespace

Frame build_header_only(Opcode opcode, std::uint16_t client) { return start_frame(opcode, client); }

Frame build_account_login_ok(std::uint16_t client, const Account& account) {
  Frame f = start_frame(Opcode::AccountLoginOk, client, 1988);
  ByteWriter w(f);
  w.zeros(16);                                                    // 12
  w.u32(0);                                                       // 28
  encode(w, build_character_list(account));                       // 32
  // The items fill 1024 bytes, from 936 up to the gold at 1960, so the number of storage items and
  // their encoded size are both part of this layout.
  for (const Item& item : account.storageItems) encode(w, item);  // 936
  w.u32(account.storageGold);                                     // 1960
  put_stored(w, account.username);                                // 1964
  w.zeros(8);                                                     // 1980
  return f;
}

Frame build_account_info(std::uint16_t client, const Account& account, bool masterLogin) {
  Frame f = start_frame(Opcode::AccountInfo, client, 136);
  ByteWriter w(f);
  w.u32(account.access);                                            // 12
  w.i64(account.unique);                                            // 16
  // The flags take one byte each, offsets 24 to 30, and the zero byte after them brings the next
  // field to 32. Another flag in the account would need that byte and the offsets below revised.
  for (bool received : account.dailyReceived) w.boolean(received);  // 24
  w.u8(0);                                                          // 31
  w.i32(account.weekyear);                                          // 32
  w.i32(account.waterDay);                                          // 36
  w.i32(account.waterTotal);                                        // 40
  encode(w, account.divina);                                        // 44
  encode(w, account.sephira);                                       // 68
  // Fields are packed as listed with no alignment added: this 8-byte value sits at 92, which is
  // not a multiple of 8.
  w.u64(account.singleGift);                                        // 92
  encode(w, account.banDate);                                       // 100
  w.u32(account.banType);                                           // 124
  w.u32(masterLogin ? 1 : 0);                                       // 128
  w.u32(account.cash);                                              // 132
  return f;
}

Frame build_character_info(std::uint16_t client, const Account& account, std::size_t slot, std::int32_t cash) {
  Frame f = start_frame(Opcode::CharacterInfo, client, 1928);
  ByteWriter w(f);
  // `slot` indexes the array without a check, so the caller must pass an existing character slot.
  encode(w, account.characters[slot]);   // 12
  w.i32(cash);                           // 1904
  put_stored(w, account.blockPassword);  // 1908
  w.i32(account.blockStatus);            // 1924
  return f;
}

Frame build_character_data(std::uint16_t client, const Player& character, std::int32_t slot) {
  Frame f = start_frame(Opcode::CharacterData, client, 1728);
  ByteWriter w(f);
  w.u16(character.base.lastPosition.x);                              // 12
  w.u16(character.base.lastPosition.y);                              // 14
  encode(w, character.base);                                         // 16
  w.zeros(212 + 4);                                                  // 840
  // Only the low 16 bits of the slot are sent.
  w.u16(static_cast<std::uint16_t>(slot));                           // 1056
  w.zeros(4);                                                        // 1058
  w.bytes(character.skillbar2);                                      // 1062
  w.zeros(2 + 32);                                                   // 1078
  for (const Affect& affect : character.affects) encode(w, affect);  // 1112
  w.zeros(360);                                                      // 1368
  return f;
}

Frame build_character_create_ok(std::uint16_t client, const Account& account) {
  return with_character_list(Opcode::CharacterCreateOk, client, account);
}

Frame build_character_delete_ok(std::uint16_t client, const Account& account) {
  return with_character_list(Opcode::CharacterDeleteOk, client, account);
}

Frame build_account_kick(std::uint16_t client, const TextField<16>& username) {
  Frame f = start_frame(Opcode::AccountKick, client, 32);
  ByteWriter w(f);
  put_stored(w, username);  // 12
  w.u32(0);                 // 28
  return f;
}

Frame build_tempkey_issued(std::uint16_t client, const TextField<16>& username, const TextField<52>& key) {
  Frame f = start_frame(Opcode::TempkeyIssued, client, 80);
  ByteWriter w(f);
  put_stored(w, username);  // 12
  put_text(w, key);         // 28
  return f;
}

Frame build_friend_list_status_reply(std::uint16_t client, const std::array<TextField<16>, kFriends>& friends,
                                     const std::array<std::uint8_t, kFriends>& channels) {
  Frame f = start_frame(Opcode::FriendListStatusReply, client, 556);
  ByteWriter w(f);
  w.u32(client);                      // 12
  for (const auto& name : friends) put_text(w, name);  // 16
  // Two parallel byte arrays follow the names, entry i of each belonging to friend i. A named
  // friend on channel 3 gives 1 here and 3 below; on channel 0 it gives 2 and 0. An empty name
  // gives 2 and 0 whatever its channel says, so a stale channel value is not sent.
  for (std::size_t i = 0; i < kFriends; ++i) w.u8(!friends[i].empty() && channels[i] != 0 ? 1 : 2);  // 496
  for (std::size_t i = 0; i < kFriends; ++i) w.u8(friends[i].empty() ? 0 : channels[i]);             // 526
  return f;
}

Frame build_friend_presence(const TextField<16>& name, std::int32_t state, std::int32_t channel) {
  Frame f = start_frame(Opcode::FriendPresence, 0, 36);
  ByteWriter w(f);
  put_text(w, name);  // 12
  w.i32(state);       // 28
  w.i32(channel);     // 32
  return f;
}

Frame build_server_info_table(const ServerEntries& entries) {
  Frame f = start_frame(Opcode::ServerInfoTable, 0, 212);
  ByteWriter w(f);
  for (const auto& entry : entries) w.bytes(entry);  // 12
  return f;
}

Frame build_guild_list(std::uint16_t client, const std::map<std::uint32_t, Guild>& guilds) {
  Frame f = start_frame(Opcode::GuildList, client, 5132);
  ByteWriter w(f);
  // The position stands for the id, which is not sent inside the entry: guild 3 starts at 12 + 3 *
  // 128 = 396. Absent ids therefore still take up their 128 bytes, and guilds with an id above
  // kLastGuildId are left out.
  for (std::uint32_t id = 0; id < kGuildListEntries; ++id) {  // 12, 128 bytes each
    const auto it = guilds.find(id);
    if (it == guilds.end()) {
      w.zeros(128);
    } else {
      put_guild(w, it->second);
    }
  }
  return f;
}

Frame build_sapphire_change(std::int32_t mode) {
  Frame f = start_frame(Opcode::SapphireChange, 0, 16);
  ByteWriter(f).i32(mode);  // 12
  return f;
}

Frame build_shop_purchased(std::uint16_t client, std::int32_t shop, std::int32_t entry) {
  Frame f = start_frame(Opcode::ShopPurchased, client, 20);
  ByteWriter w(f);
  w.i32(shop);   // 12
  w.i32(entry);  // 16
  return f;
}

Frame build_notice_broadcast(std::uint16_t slot, const TextField<96>& text) {
  Frame f = start_frame(Opcode::NoticeBroadcast, slot, 108);
  ByteWriter w(f);
  put_text(w, text);  // 12
  return f;
}

Frame build_event_claimed(std::uint32_t holder) {
  Frame f = start_frame(Opcode::EventClaimed, 0, 16);
  ByteWriter(f).u32(holder);  // 12
  return f;
}

Frame build_value_table1_set(std::uint32_t index, std::int32_t value) {
  return value_table_set(Opcode::ValueTable1Set, index, value);
}

Frame build_value_table2_set(std::uint32_t index, std::int32_t value) {
  return value_table_set(Opcode::ValueTable2Set, index, value);
}

Frame build_token_ok(std::uint16_t client) {
  Frame f = start_frame(Opcode::TokenOk, client, 32);
  ByteWriter w(f);
  w.zeros(16);  // 12
  w.u32(0);     // 28
  return f;
}

Frame build_cash_delivery(std::uint16_t client, std::string_view accountName, std::int32_t amount) {
  Frame f = start_frame(Opcode::CashDelivery, client, 36);
  delivery_head(f, accountName).i32(amount);  // 32
  return f;
}

Frame build_item_delivery(std::uint16_t client, std::string_view accountName, const Item& item) {
  Frame f = start_frame(Opcode::ItemDelivery, client, 40);
  ByteWriter w = delivery_head(f, accountName);
  encode(w, item);  // 32
  return f;
}

Frame build_ban_notice(std::uint16_t client, std::string_view accountName, std::uint32_t banType,
                       const DateTime& banDate) {
  Frame f = start_frame(Opcode::BanNotice, client, 56);
  ByteWriter w(f);
  put_text(w, accountName, 16);  // 12
  w.u32(banType);                // 28
  encode(w, banDate);            // 32
  return f;
}

Frame build_seal_info(std::uint16_t client, const std::optional<Seal>& seal) {
  // The frame has two lengths: 16 bytes when there is no seal, with -1 where the number would be,
  // and 56 bytes otherwise.
  Frame f = start_frame(Opcode::SealInfo, client, seal ? 56 : 16);
  ByteWriter w(f);
  if (!seal) {
    w.i32(-1);  // 12
    return f;
  }
  const Seal& s = *seal;
  w.i32(s.number);                                                                                             // 12
  // Nine 16-bit values end at 34, and the zero word after them moves the skills to 36. The order
  // in this list is the wire order.
  for (std::int16_t v : {s.face, s.level, s.STR, s.INT, s.DEX, s.CON, s.evolution, s.cape, s.unk3}) w.i16(v);  // 16
  w.u16(0);                                                                                                    // 34
  for (std::int16_t v : s.skills) w.i16(v);                                                                    // 36
  w.i16(s.quest);                                                                                              // 54
  return f;
}

Frame build_seal_created(std::uint16_t client, std::int32_t slot) {
  Frame f = start_frame(Opcode::SealCreated, client, 16);
  ByteWriter(f).i32(slot);  // 12
  return f;
}

Frame build_text_notice(std::uint16_t client, std::string_view text) {
  // The text goes out whole, with no length field and no terminating zero, so its length shows
  // only in the frame size: 30 bytes of text make a 42-byte frame. An empty text leaves just the
  // header. As finishing stores the size in 16 bits, the caller has to keep the text well within
  // that.
  Frame f = start_frame(Opcode::TextNotice, client, kHeaderSize + text.size());
  ByteWriter(f).bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return f;
}

}  // namespace quorv
