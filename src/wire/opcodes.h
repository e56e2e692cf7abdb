// The opcodes of every message exchanged with game servers, named after the
// messages. Some opcodes travel both ways under one name (a request answered
// or broadcast with the same opcode): GuildList, SapphireChange,
// NoticeBroadcast, SealInfo, ValueTable1Set, ValueTable2Set; and TokenCheck is
// answered by TokenOk under the same number.
#pragma once

#include <cstdint>

namespace quorv {
namespace opcode {

// Unscoped inside its own namespace so that `Opcode::AccountLogin` compares
// and converts to the 16-bit opcode of a frame header without casts, while
// the message names stay out of the enclosing namespace.
enum Opcode : std::uint16_t {
  // Requests.
  GuildCreate = 0x0310,
  GuildSetValue = 0x0313,
  GuildSetText = 0x0315,
  ShopPurchase = 0x0380,
  ShopSetStock = 0x0382,
  GuildList = 0x0766,
  CharacterCreateBlank = 0x0802,
  AccountLogin = 0x0803,
  CharacterLogin = 0x0804,
  AccountLogout = 0x0805,
  CharacterSaveQuit = 0x0806,
  CharacterSave = 0x0807,
  CharacterDelete = 0x0809,
  CharacterCreate = 0x080B,
  ShopReload = 0x080C,
  ServerInfoReport = 0x080D,
  SapphireChange = 0x080E,
  ServerStatusReport = 0x080F,
  TempkeyRequest = 0x0814,
  SubCharacterCreate = 0x0830,
  RelayA = 0x0899,
  FriendListStatus = 0x0906,
  NoticeBroadcast = 0x0908,
  EventClaim = 0x0909,
  SealOpen = 0x0C3C,
  SealCreate = 0x0C3D,
  SealInfo = 0x0C3E,
  RelayB = 0x0D1D,
  ValueTable1Set = 0x0E0E,
  ValueTable2Set = 0x0E12,
  TokenCheck = 0x0FDE,

  // Sent by this server only.
  ShopPurchased = 0x0381,
  AccountKick = 0x040A,
  CharacterSaveQuitDone = 0x040B,
  AccountInfo = 0x0415,
  AccountLoginOk = 0x0416,
  CharacterData = 0x0417,
  CharacterCreateOk = 0x0418,
  CharacterDeleteOk = 0x0419,
  CharacterCreateFail = 0x041D,
  CharacterDeleteFail = 0x041E,
  AccountInUse = 0x041F,
  AccountInUseKicked = 0x0420,
  AccountNotFound = 0x0421,
  PasswordWrong = 0x0422,
  AccountBlocked = 0x0424,
  AccountBanned = 0x0425,
  ServerInfoTable = 0x0428,
  TempkeyIssued = 0x052A,
  CharacterInfo = 0x0820,
  FriendListStatusReply = 0x0905,
  FriendPresence = 0x0907,
  EventClaimed = 0x090A,
  EventReset = 0x090B,
  CashDelivery = 0x0C0E,
  ItemDelivery = 0x0C0F,
  BanNotice = 0x0C10,
  SealCreated = 0x0C3F,
  TokenOk = 0x0FDE,
  TokenWrong = 0x0FDF,
  TextNotice = 0x8580,
};

}  // namespace opcode

using opcode::Opcode;

}  // namespace quorv
