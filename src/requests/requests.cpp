// Every request the server understands, one row each: opcode, name, minimum
// frame length and handler. Adding a request is adding a row and a handler.
#include "requests/characters.h"
#include "requests/dispatcher.h"
#include "requests/friend_list.h"
#include "requests/guild_requests.h"
#include "requests/reply.h"
#include "requests/login.h"
#include "requests/relog_key.h"
#include "requests/saving.h"
#include "requests/seal_requests.h"
#include "requests/shared_values.h"
#include "requests/shop_requests.h"
#include "requests/token_check.h"
#include "wire/opcodes.h"

namespace quorv {
namespace {

// The minimum counts the whole frame, header included: an AccountLogin frame of 115 bytes skips
// the master-password check in precheck_frame, one of 116 goes on to decoding. It is only a floor,
// so handlers still check what they decode; NoticeBroadcast and EventClaim are listed at 12 yet
// read fields from the frame and drop it when decoding fails. Both save rows carry 3608 because
// their handlers decode the same body, so a layout change must touch both. find_request returns
// one row per opcode, so a second row with the same opcode would leave one of the two unreachable
// through it.
constexpr RequestKind kRequests[] = {
    {opcode::RelayA, "RelayA", 12, relay},
    {opcode::RelayB, "RelayB", 12, relay},
    {opcode::AccountLogin, "AccountLogin", 116, handle_account_login},
    {opcode::AccountLogout, "AccountLogout", 12, handle_account_logout},
    {opcode::TempkeyRequest, "TempkeyRequest", 20, handle_tempkey_request},
    {opcode::CharacterCreateBlank, "CharacterCreateBlank", 36, handle_character_create_blank},
    {opcode::CharacterCreate, "CharacterCreate", 44, handle_character_create},
    {opcode::CharacterDelete, "CharacterDelete", 44, handle_character_delete},
    {opcode::CharacterLogin, "CharacterLogin", 32, handle_character_login},
    {opcode::SubCharacterCreate, "SubCharacterCreate", 52, handle_sub_character_create},
    {opcode::CharacterSave, "CharacterSave", 3608, handle_character_save},
    {opcode::CharacterSaveQuit, "CharacterSaveQuit", 3608, handle_character_save_quit},
    {opcode::GuildCreate, "GuildCreate", 40, handle_guild_create},
    {opcode::GuildSetValue, "GuildSetValue", 24, handle_guild_set_value},
    {opcode::GuildSetText, "GuildSetText", 34, handle_guild_set_text},
    {opcode::GuildList, "GuildList", 12, handle_guild_list},
    {opcode::ShopPurchase, "ShopPurchase", 20, handle_shop_purchase},
    {opcode::ShopSetStock, "ShopSetStock", 24, handle_shop_set_stock},
    {opcode::ShopReload, "ShopReload", 12, handle_shop_reload},
    {opcode::ServerInfoReport, "ServerInfoReport", 32, handle_server_info_report},
    {opcode::SapphireChange, "SapphireChange", 16, handle_sapphire_change},
    {opcode::ServerStatusReport, "ServerStatusReport", 20, handle_server_status_report},
    {opcode::ValueTable1Set, "ValueTable1Set", 20, handle_value_table1_set},
    {opcode::ValueTable2Set, "ValueTable2Set", 20, handle_value_table2_set},
    {opcode::EventClaim, "EventClaim", 12, handle_event_claim},
    {opcode::NoticeBroadcast, "NoticeBroadcast", 12, handle_notice_broadcast},
    {opcode::FriendListStatus, "FriendListStatus", 12, handle_friend_list_status},
    {opcode::SealCreate, "SealCreate", 12, handle_seal_create},
    {opcode::SealOpen, "SealOpen", 50, handle_seal_open},
    {opcode::SealInfo, "SealInfo", 16, handle_seal_info},
    {opcode::TokenCheck, "TokenCheck", 32, handle_token_check},
};

}  // namespace

// A view of the constant array, not a copy: pointers to its rows stay valid for the whole run. The
// span takes its length from the array, so a new row is included with no count to update.
std::span<const RequestKind> request_table() { return kRequests; }

}  // namespace quorv
