// The XML form of an account: our own writer (byte for byte) and the reader
// that fills an account from an element tree (xml/xml.h), both driven by one
// description of the account.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/records.h"

namespace quorv {

struct XmlElement;

// The whole account as XML text, root element `account`.
std::string write_account_xml(const Account& account);

// Reads a tree from the text; nothing when it is not well-formed or its root
// is not `account`. Missing or unreadable values become zero.
std::optional<Account> read_account_xml(std::string_view text);

// Fills an account from an `account` element; never fails.
Account read_account(const XmlElement& account_element);

}  // namespace quorv
