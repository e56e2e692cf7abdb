/*
 * Builds request bodies field by field, sends them to a running server and collects the answers,
 * and reads or writes the account files in the server's working directory. A body goes through
 * plain_frame and GameClient::finish before it is sent; until_probe then sends a numbered relay
 * frame and gathers what arrives ahead of its return. The returning probe, not a fixed delay,
 * marks the end of the answers. connect_open waits for a first probe, so its clients are ready for
 * requests.
 */
#include "support/account_requests.h"

#include <algorithm>
#include <atomic>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store/store.h"
#include "records/layout.h"
#include "wire/opcodes.h"

namespace quorv::testing {
namespace {

constexpr std::string_view kProbePrefix = "probe:";

bool is_probe(const ReceivedFrame& frame) {
  return frame.opcode() == opcode::RelayB && frame.body_text().starts_with(kProbePrefix);
}

// The counter is shared by all clients in the process, so each call waits for a text of its own,
// probe:1, then probe:2, and a late probe from an earlier call cannot end this wait.
std::vector<ReceivedFrame> until_probe(GameClient& client) {
  static std::atomic<int> probes{0};
  const std::string probe = fmt::format("{}{}", kProbePrefix, ++probes);
  std::vector<ReceivedFrame> skipped;
  if (!client.send(opcode::RelayB, 0, probe)) return {};
  const auto back = client.receive_until(
      [&](const ReceivedFrame& frame) { return frame.opcode() == opcode::RelayB && frame.body_text() == probe; }, 5s,
      &skipped);
  if (!back) return {};
  // Relayed probes with other numbers may have been skipped on the way; they are not answers to
  // the request.
  std::erase_if(skipped, is_probe);
  return skipped;
}

void put(Body& b, const DateTime& d) {
  b.i32(d.day).i32(d.month).i32(d.year).i32(d.hour).i32(d.minute).i32(d.second);
}

template <std::size_t N>
void put(Body& b, const TextField<N>& field) {
  for (const std::uint8_t byte : field.bytes) b.u8(byte);
}

// Low half first: 0x0000000100000002 is written as 2, then 1.
void put_u64(Body& b, std::uint64_t v) {
  b.u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32));
}

}  // namespace

Body login_body(std::string_view name, std::string_view password, std::string_view relog_key, std::uint32_t force) {
  Body b;
  b.text(password, 12).text(name, 16).text(relog_key, 52).u32(0).u32(force).zeros(16);
  return b;
}

Body save_body(const SaveBody& s) {
  Body b;
  b.i32(s.slot);
  // The record encoders write through a ByteWriter, so the player and the storage items are
  // encoded into a buffer first and then copied into the body.
  std::vector<std::uint8_t> records;
  ByteWriter w(records);
  encode(w, s.player);
  for (const Item& item : s.storageItems) encode(w, item);
  for (const std::uint8_t byte : records) b.u8(byte);
  b.u32(s.storageGold);
  for (const std::uint8_t entry : s.skillbar1) b.u8(entry);
  for (const std::uint8_t entry : s.skillbar2) b.u8(entry);
  put(b, s.accountName);
  b.u32(s.offline);
  for (const auto& name : s.friends) put(b, name);
  put(b, s.blockPassword);
  b.i32(s.blockStatus).u32(s.cash);
  put_u64(b, static_cast<std::uint64_t>(s.insignia));
  b.u32(s.banType);
  put(b, s.banDate);
  // Three 16-bit values make 6 bytes; the two zeros bring the group to 8, ahead of the 64-bit
  // value that follows.
  b.u16(s.position.x).u16(s.position.y).u16(static_cast<std::uint16_t>(s.charslot)).zeros(2);
  put_u64(b, static_cast<std::uint64_t>(s.unique));
  for (const bool flag : s.dailyReceived) b.u8(flag ? 1 : 0);
  b.zeros(1).i32(s.weekyear).i32(s.waterDay).i32(s.waterTotal);
  put(b, s.divina);
  put(b, s.sephira);
  put_u64(b, s.singleGift);
  return b;
}

Body save_of(const Account& account, std::int32_t slot, std::uint32_t offline) {
  SaveBody body{};
  body.slot = slot;
  // Only the character lookup is clamped; body.slot keeps the given number. Slot 7 sends character
  // 3 with slot 7 in the body, so a test can offer the server a slot out of range.
  body.player = account.characters[static_cast<std::size_t>(std::clamp(slot, 0, 3))];
  body.accountName = account.username;
  body.offline = offline;
  return save_body(body);
}

Body create_body(std::int32_t slot, std::string_view name, std::uint32_t face, std::uint32_t class_info,
                 std::int32_t mortal_slot) {
  return std::move(Body().i32(slot).text(name, 16).u32(face).u32(class_info).i32(mortal_slot));
}

Body blank_body(std::int32_t slot, std::string_view name, std::uint32_t class_id) {
  return std::move(Body().i32(slot).text(name, 16).u32(class_id));
}

Body delete_body(std::int32_t slot, std::string_view password) {
  return std::move(Body().i32(slot).zeros(16).text(password, 12));
}

Body character_login_body(std::int32_t slot) { return std::move(Body().i32(slot).zeros(16)); }

Body sub_body(std::uint32_t class_id, std::uint32_t learn, std::uint32_t face_group, std::uint32_t slot) {
  return std::move(Body().zeros(4).u32(class_id).u32(learn).zeros(4).u32(face_group).u32(slot).zeros(16));
}

Body tempkey_body(std::int32_t kind, std::int32_t slot_value) { return std::move(Body().i32(kind).i32(slot_value)); }

std::unique_ptr<GameClient> connect_open(const ServerProcess& server) {
  auto client = GameClient::connect(server.port());
  // The probe comes back only once the session is open to relays.
  if (!client || !client->send(opcode::RelayB, 0, "probe:open")) return nullptr;
  if (!client->receive_until([](const ReceivedFrame& f) { return f.body_text() == "probe:open"; }, 5s)) return nullptr;
  return client;
}

std::vector<ReceivedFrame> exchange(GameClient& client, std::uint16_t opcode, std::uint16_t client_id,
                                    const Body& body) {
  if (!client.send_raw(client.finish(plain_frame(opcode, client_id, body.bytes())))) return {};
  return until_probe(client);
}

std::vector<ReceivedFrame> pending(GameClient& client) { return until_probe(client); }

std::vector<ReceivedFrame> exchange_sized(GameClient& client, std::uint16_t opcode, std::uint16_t client_id,
                                          const Body& body, std::size_t frame_length) {
  std::vector<std::uint8_t> bytes(body.bytes().begin(), body.bytes().end());
  // frame_length counts the header, so it must be at least kHeaderSize; a smaller one would wrap
  // around in the unsigned subtraction. plain_frame takes the length from the resized body, so the
  // header agrees with what is sent.
  bytes.resize(frame_length - kHeaderSize, 0);
  if (!client.send_raw(client.finish(plain_frame(opcode, client_id, std::span<const std::uint8_t>(bytes))))) {
    return {};
  }
  return until_probe(client);
}

std::vector<std::uint16_t> opcodes_of(const std::vector<ReceivedFrame>& frames) {
  std::vector<std::uint16_t> opcodes;
  for (const ReceivedFrame& frame : frames) opcodes.push_back(frame.opcode());
  return opcodes;
}

const ReceivedFrame* find_opcode(const std::vector<ReceivedFrame>& frames, std::uint16_t opcode) {
  const auto found =
      std::find_if(frames.begin(), frames.end(), [opcode](const ReceivedFrame& f) { return f.opcode() == opcode; });
  // The pointer leads into the caller's vector, so it holds only while that vector lives
  // unchanged.
  return found == frames.end() ? nullptr : &*found;
}

void put_account(const ServerProcess& server, const Account& account) {
  AccountStore store(server.work_dir());
  if (!store.save_account(account)) ADD_FAILURE() << "could not write the account " << account.username.text();
}

void put_class_template(ServerProcess& server, std::string_view file, const PlayerBase& base) {
  std::vector<std::uint8_t> bytes;
  ByteWriter w(bytes);
  encode(w, base);
  server.write_file(file, std::string(bytes.begin(), bytes.end()));
}

std::optional<Account> stored_account(const ServerProcess& server, std::string_view name) {
  // A new store on each call reads the disk as it is now, not what an earlier call loaded.
  return AccountStore(server.work_dir()).peek_account(name).value();
}

Player player_at(const ReceivedFrame& frame, std::size_t offset) {
  // The offset must not lie past the end of the frame. A record that does not decode gives a
  // default Player instead of an error.
  ByteCursor c(std::span(frame.bytes).subspan(offset));
  return decode_player(c).value_or(Player{});
}

}  // namespace quorv::testing
