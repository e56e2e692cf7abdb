// A small but complete account for store tests.
#pragma once

#include <string_view>

#include "records/records.h"

namespace quorv {

// Every character slot used, items in storage and inventories, and values
// that change with `tag`, so Account.bin and each Chars file of two tags
// differ. Only fields the XML form carries both ways are set, so the account
// also comes back unchanged through XML.
Account sample_account(std::string_view name, int tag);

// What an Account.bin cut after its first 100 bytes still holds of the
// account: name, password, cash, ban and token; everything else reads as 0.
Account account_head(const Account& full);

}  // namespace quorv
