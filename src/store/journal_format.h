// The save journal's file format. The journal, `journal.bin` in the working
// directory, is a sequence of records appended one batch at a time:
//
//   offset  size    content
//   0       4       payload length N, unsigned, little-endian
//   4       8       checksum: the first 8 bytes of BLAKE2b (libsodium's
//                   generic hash, 16-byte output) of the payload, as stored
//   12      N       payload: one whole account in the layout of Account.bin
//                   (9364 bytes, its four characters included)
//
// No header, no padding. A record whose length runs past the end of the
// file, or whose checksum does not match, is torn (a write cut short by a
// kill or a power cut): reading stops there, and it and everything after it
// are dropped. Records are in save order, so the last record of an account
// is its newest save.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorv {

inline constexpr std::string_view kJournalFile = "journal.bin";
inline constexpr std::size_t kJournalHeader = 12;

// One record around the payload.
std::string journal_record(std::string_view payload);

struct JournalScan {
  std::vector<std::string> payloads;  // every whole record's, in order
  std::size_t wholeBytes = 0;         // the bytes they take from the start
  bool torn = false;                  // something followed them
};

JournalScan scan_journal(std::string_view bytes);

}  // namespace quorv
