/*
 * Implements the decoding behind TextField::text(), keeping base/text.h out of the header.
 */
#include "records/records.h"

#include "base/text.h"

namespace quorv {

std::string text_field_text(std::string_view raw) { return decode_utf8_lossy(raw); }

}  // namespace quorv
