// The `mob` element: one character, the same in an account file (with its
// slot as attribute `index`) and in a seal file (without).
#pragma once

#include "records/records.h"

namespace quorv {

struct XmlElement;
class XmlOut;
class XmlIn;

// The character's description (xml/xml_fields.h), for the account and seal
// descriptions that hold one.
void describe(XmlOut& io, const Player& player);
void describe(XmlIn& io, Player& player);

// Fills a character from a `mob` element; never fails.
Player read_character(const XmlElement& mob_element);

}  // namespace quorv
