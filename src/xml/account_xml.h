// The XML form of accounts and seals: our own writer (byte for byte) and the
// readers that fill records from an element tree (filedb/xml.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/records.h"
#include "records/seal.h"

namespace quorv {

struct XmlElement;

// The whole account as XML text, root element `account`.
std::string write_account_xml(const Account& account);

// Reads a tree from the text; nothing when it is not well-formed or its root
// is not `account`. Missing or unreadable values become zero.
std::optional<Account> read_account_xml(std::string_view text);

// Fills an account from an `account` element / a player from a `mob` element.
Account read_account(const XmlElement& account_element);
Player read_character(const XmlElement& mob_element);

// The seal file text, root element `seal`.
std::string write_seal_xml(const Seal& seal);

// Nothing when the text is not well-formed or has no `seal` element as root
// or as a child of the root. `number` is set to the number given.
std::optional<Seal> read_seal_xml(std::string_view text, std::int32_t number);

}  // namespace quorv
