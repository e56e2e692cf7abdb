// Fuzz target: the XML tree reader and the account, character and seal
// readers on any text (an account file or a seal file as found on disk).
//
// Whatever the readers make of the text must be something the writers turn
// into text the readers accept again.
#include <cstdlib>
#include <string_view>

#include "xml/account_xml.h"
#include "xml/character_xml.h"
#include "xml/seal_xml.h"
#include "xml/xml.h"

namespace {

using namespace quorv;

void check_account(const Account& account) {
  if (!read_account_xml(write_account_xml(account))) std::abort();
}

void check_seal(const Seal& seal) {
  if (!read_seal_xml(write_seal_xml(seal), seal.number)) std::abort();
}

// Every `mob` element, wherever it stands, read as a character.
void read_every_mob(const XmlElement& element) {
  if (element.name == "mob") (void)read_character(element);
  for (const XmlElement& child : element.children) read_every_mob(child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto root = read_xml_tree(text);
  if (!root) return 0;
  read_every_mob(*root);
  check_account(read_account(*root));
  if (const auto account = read_account_xml(text)) check_account(*account);
  if (const auto seal = read_seal_xml(text, 7)) check_seal(*seal);
  return 0;
}
