/*
 * Stamps saves with a round number and reads the stamp back from disk. send_round_save puts the
 * round into both gold and cash, acknowledged echoes a relay to learn that earlier replies have
 * arrived, and stored_round decodes the two files so that a test can compare their rounds.
 */
#include "support/save_rounds.h"

#include <fstream>
#include <iterator>
#include <span>

#include "records/layout.h"
#include "support/account_requests.h"
#include "wire/opcodes.h"

namespace quorv::testing {
namespace {

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

bool send_round_save(GameClient& client, std::uint16_t client_id, const Account& account, std::int32_t round) {
  SaveBody save{};
  save.slot = 0;
  save.player = account.characters[0];
  save.player.base.gold = round;
  save.accountName = account.username;
  // Cash is unsigned, so the round is cast here and cast back in stored_round.
  save.cash = static_cast<std::uint32_t>(round);
  save.charslot = 0;
  const Body body = save_body(save);
  const auto data = body.bytes();
  return client.send(opcode::CharacterSave, client_id,
                     std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

bool acknowledged(GameClient& client, const std::string& probe) {
  if (!client.send(opcode::RelayB, 0, probe)) return false;
  return client
      .receive_until([&](const ReceivedFrame& frame) { return frame.opcode() == opcode::RelayB && frame.body_text() == probe; },
                     10s)
      .has_value();
}

StoredRound stored_round(const std::filesystem::path& account_folder) {
  const std::string account = file_bytes(account_folder / "Account.bin");
  const std::string character = file_bytes(account_folder / "Chars/0.bin");
  // A file that cannot be opened reads as an empty string, so it ends here as well. The sizes are
  // checked before decoding, and a mismatch leaves all three rounds at -1.
  if (account.size() != kAccountSize || character.size() != kPlayerSize) return {};
  const Account stored = decode_account_image(bytes(account));
  const Player slot0 = decode_player_image(bytes(character));
  return {static_cast<std::int32_t>(stored.cash), stored.characters[0].base.gold, slot0.base.gold};
}

}  // namespace quorv::testing
