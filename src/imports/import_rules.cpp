/*
 * Puts a result code into words and reaches the player of an online account. A rule looks the
 * player up first, then hands what it got to the sending step; both belong under one hold of the
 * state lock, since the table entry may change once it is released.
 */
#include "imports/import_rules.h"

#include <utility>

#include "world/outbox.h"
#include "world/online_table.h"
#include "world/text_notice.h"

namespace quorv {

std::string_view reason_text(Reason reason) {
  switch (reason) {
    case Reason::kDone:
      return "feito";
    case Reason::kDelivered:
      return "entregue ao jogador online";
    case Reason::kBadArguments:
      return "argumentos inválidos";
    case Reason::kReservedName:
      return "nome reservado";
    case Reason::kNameTaken:
      return "a conta já existe";
    case Reason::kOnline:
      return "a conta está online";
    case Reason::kNotInGame:
      return "a conta está online sem personagem escolhido";
    case Reason::kNoAccount:
      return "conta inexistente";
    case Reason::kBadValue:
      return "valor recusado";
    case Reason::kStorageFull:
      return "armazém cheio";
    case Reason::kCashCeiling:
      return "o crédito passaria de 4294967295";
    case Reason::kSaveFailed:
      return "falha ao gravar a conta";
  }
  // A value without a case above still gets printable text.
  return "?";
}

std::optional<OnlinePlayer> find_online_player(const ServerState& state, std::string_view name) {
  // Every entry counts, entry 0 too, and each block of 1000 belongs to one
  // server slot: any other reading reaches the wrong player or none.
  const std::optional<int> index = find_online_account(state, name);
  if (!index) return std::nullopt;
  // Entry 3042 gives slot 3, client 42; a client id stays below 1000, so the cast loses nothing.
  // The character may be -1, when none is chosen yet.
  return OnlinePlayer{slot_of_index(*index), static_cast<std::uint16_t>(client_of_index(*index)),
                      state.online[static_cast<std::size_t>(*index)].selectedCharacter};
}

void tell_player(ImportContext& ctx, const OnlinePlayer& player, Frame frame, std::string_view notice) {
  send_finished(ctx.state, ctx.outbox, player.slot, std::move(frame));
  send_text_notice(ctx.state, ctx.outbox, player.slot, player.client, notice);
}

}  // namespace quorv
