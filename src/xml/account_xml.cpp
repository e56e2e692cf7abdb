#include "xml/account_xml.h"

#include "xml/character_xml.h"
#include "base/text.h"
#include "xml/xml.h"
#include "xml/xml_fields.h"

namespace quorv {
namespace {

// Only an empty text and "0" are false; "false" is true.
bool read_reset_flag(const std::string* text) {
  if (text == nullptr) return false;
  const std::string_view word = trim(*text);
  return !word.empty() && word != "0";
}

bool read_received(const XmlElement& received) { return number_as<std::int32_t>(&received.text) != 0; }

void write_storage(XmlWriter& out, const Account& account) {
  out.start("storage");
  out.number("gold", account.storageGold);
  write_item_list(out, "items", account.storageItems, true);
  out.end("storage");
}

void write_daily_received(XmlWriter& out, const std::array<bool, kDailyFlags>& received) {
  out.start("daily");
  for (const bool flag : received) out.number("received", flag ? 1 : 0);
  out.end("daily");
}

}  // namespace

std::string write_account_xml(const Account& account) {
  XmlWriter out;
  out.start("account", {{"weekyear", xml_number(account.weekyear)}});
  out.text("username", account.username.text());
  out.text("password", account.password.text());
  out.number("cash", account.cash);
  out.number("alreadyReseted", account.alreadyReseted ? 1 : 0);
  out.start("ban");
  out.number("type", account.banType);
  write_date(out, "date", account.banDate);
  out.end("ban");
  if (!account.tempkey.empty()) out.text("tempkey", account.tempkey.text());
  out.text("token", account.token.text());
  out.number("access", account.access);
  for (std::size_t slot = 0; slot < kCharacterSlots; ++slot) {
    if (!slot_is_empty(account, slot)) write_character(out, account.characters[slot], slot);
  }
  write_storage(out, account);
  out.attributes("block", {{"password", account.blockPassword.text()},
                           {"status", xml_number(account.blockStatus)}});
  out.number("insignia", account.insignia);
  out.number("charslot", account.charslot);
  write_position(out, "position", account.position);
  out.number("unique", account.unique);
  out.number("singleGift", account.singleGift);
  write_daily_received(out, account.dailyReceived);
  out.start("water");
  out.number("day", account.waterDay);
  out.number("total", account.waterTotal);
  out.end("water");
  write_date(out, "divina", account.divina);
  write_date(out, "sephira", account.sephira);
  out.end("account");
  return out.take();
}

Account read_account(const XmlElement& root) {
  Account account{};
  account.weekyear = attribute_number<std::int32_t>(&root, "weekyear");
  read_text(account.username, child_text(&root, "username"));
  read_text(account.password, child_text(&root, "password"));
  account.cash = child_number<std::uint32_t>(&root, "cash", NumberKind::u32);
  account.alreadyReseted = read_reset_flag(child_text(&root, "alreadyReseted"));
  const XmlElement* ban = root.first_child("ban");
  account.banType = child_number<std::uint32_t>(ban, "type", NumberKind::u32);
  account.banDate = read_date(child_of(ban, "date"));
  read_text(account.tempkey, child_text(&root, "tempkey"));
  read_text(account.token, child_text(&root, "token"));
  account.access = child_number<std::uint32_t>(&root, "access", NumberKind::u32);
  read_places(account.characters, &root, "mob", {"index"}, read_character);
  const XmlElement* storage = root.first_child("storage");
  account.storageGold = child_number<std::uint32_t>(storage, "gold", NumberKind::u32);
  read_places(account.storageItems, child_of(storage, "items"), "item", {"slot"}, read_item);
  const XmlElement* block = root.first_child("block");
  read_text(account.blockPassword, attribute_of(block, "password"));
  account.blockStatus = attribute_number<std::int32_t>(block, "status");
  account.insignia = child_number<std::int64_t>(&root, "insignia", NumberKind::i64);
  // charslot and position are written for whoever reads the file but not
  // read back: after an XML load they are zero.
  account.unique = child_number<std::int64_t>(&root, "unique", NumberKind::i64);
  account.singleGift = child_number<std::uint64_t>(&root, "singleGift", NumberKind::u64);
  read_sequence(account.dailyReceived, root.first_child("daily"), "received", read_received);
  const XmlElement* water = root.first_child("water");
  account.waterDay = child_number<std::int32_t>(water, "day");
  account.waterTotal = child_number<std::int32_t>(water, "total");
  account.divina = read_date(root.first_child("divina"));
  account.sephira = read_date(root.first_child("sephira"));
  return account;
}

std::optional<Account> read_account_xml(std::string_view text) {
  const auto root = read_xml_tree(text);
  if (!root || root->name != "account") return std::nullopt;
  return read_account(*root);
}

}  // namespace quorv
