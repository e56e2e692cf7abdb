/*
 * Turns an account into XML text and back through one template, describe(), which runs with XmlOut
 * to write and with XmlIn to read. Both directions therefore share the same element names, number
 * kinds and nesting. Reading from text first builds a tree and checks its root, then lets
 * describe() fill a fresh Account.
 */
#include "xml/account_xml.h"

#include "base/text.h"
#include "xml/character_xml.h"
#include "xml/xml.h"
#include "xml/xml_fields.h"
#include "xml/xml_in.h"
#include "xml/xml_out.h"

namespace quorv {
namespace {

// Only an empty text and "0" are false; "false" is true.
bool read_reset_flag(const std::string* text) {
  if (text == nullptr) return false;
  // The comparison is textual: " 0 " is trimmed to "0" and gives false, while "00" gives true.
  const std::string_view word = trim(*text);
  return !word.empty() && word != "0";
}

// Goes by the numeric value, unlike read_reset_flag, so "00" is false here.
bool read_nonzero(const std::string* text) { return number_as<std::int32_t>(text) != 0; }

constexpr Flag kResetFlag{"1", "0", read_reset_flag};
constexpr Flag kReceived{"1", "0", read_nonzero};

}  // namespace

// The content of the root element `account`.
template <typename Io>
void describe(Io& io, Is<Account> auto& v) {
  io.attribute("weekyear", v.weekyear);
  io.value("username", v.username);
  io.value("password", v.password);
  io.value("cash", v.cash, kU32);
  io.value("alreadyReseted", v.alreadyReseted, kResetFlag);
  io.element("ban", [&] {
    io.value("type", v.banType, kU32);
    io.element("date", v.banDate);
  });
  io.unless_empty(v.tempkey, [&] { io.value("tempkey", v.tempkey); });
  io.value("token", v.token);
  io.value("access", v.access, kU32);
  // Empty places are left out, so `index` has to carry the place: a character's position among its
  // siblings does not tell it.
  io.places("mob", v.characters, {"index"}, Written::unless_empty);
  io.element("storage", [&] {
    io.value("gold", v.storageGold, kU32);
    item_list(io, "items", v.storageItems, Written::unless_empty);
  });
  io.element("block", [&] {
    io.attribute("password", v.blockPassword);
    io.attribute("status", v.blockStatus);
  });
  io.value("insignia", v.insignia, kI64);
  io.value("charslot", v.charslot);
  io.element("position", v.position);
  io.value("unique", v.unique, kI64);
  io.value("singleGift", v.singleGift, kU64);
  io.element("daily", [&] {
    io.sequence("received", v.dailyReceived, [&](auto& received) { io.content(received, kReceived); });
  });
  io.element("water", [&] {
    io.value("day", v.waterDay);
    io.value("total", v.waterTotal);
  });
  io.element("divina", v.divina);
  io.element("sephira", v.sephira);
}

std::string write_account_xml(const Account& account) {
  XmlOut out;
  out.element("account", account);
  return out.take();
}

Account read_account(const XmlElement& account_element) {
  Account account{};
  XmlIn in(&account_element);
  describe(in, account);
  return account;
}

std::optional<Account> read_account_xml(std::string_view text) {
  const auto root = read_xml_tree(text);
  // Without the name check, well-formed text of some other kind would pass as an account with
  // nearly everything zero.
  if (!root || root->name != "account") return std::nullopt;
  return read_account(*root);
}

}  // namespace quorv
