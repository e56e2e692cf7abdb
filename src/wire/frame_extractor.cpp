// Cutting a session's byte stream into frames.
#include <algorithm>

#include "wire/frame.h"

namespace quorv {
namespace {

constexpr std::size_t kInitialRoom = 65536;

std::size_t frame_size(std::span<const std::uint8_t> header) {
  return load_le<std::uint16_t>(header.data());
}

}  // namespace

FrameExtractor::FrameExtractor(const CipherTable& table) : table_(table) { buffer_.reserve(kInitialRoom); }

std::span<const std::uint8_t> FrameExtractor::waiting() const {
  return std::span<const std::uint8_t>(buffer_).subspan(consumed_);
}

void FrameExtractor::append(std::span<const std::uint8_t> received) {
  // Taken frames are only counted, not erased one by one: erasing from the
  // front per frame would move the whole backlog each time. The taken bytes
  // go in one move once they outweigh what is still waiting, so each byte
  // moves a bounded number of times.
  if (consumed_ > 0 && consumed_ >= buffer_.size() - consumed_) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
    consumed_ = 0;
  }
  buffer_.insert(buffer_.end(), received.begin(), received.end());
}

FrameExtractor::Result FrameExtractor::end_session() {
  buffer_.clear();
  consumed_ = 0;
  return Result::kEndSession;
}

FrameExtractor::Result FrameExtractor::next(Frame& out) {
  if (!preamble_seen_) {
    auto bytes = waiting();
    if (bytes.size() < kPreamble.size()) return Result::kNeedMore;
    if (!std::equal(kPreamble.begin(), kPreamble.end(), bytes.begin())) return end_session();
    consumed_ += kPreamble.size();
    preamble_seen_ = true;
  }
  for (;;) {
    auto bytes = waiting();
    if (bytes.size() < kHeaderSize) return Result::kNeedMore;
    std::size_t size = frame_size(bytes);
    if (size < kHeaderSize || size > kMaxFrameSize) return end_session();
    if (bytes.size() < size) return Result::kNeedMore;
    out.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    consumed_ += size;
    // A frame that fails its checksum is dropped on its own; the frames
    // behind it are already here and are tried at once rather than left
    // until the peer happens to send again.
    if (decipher(out, out[2], table_) == out[3]) return Result::kFrame;
    ++bad_checksums_;
  }
}

}  // namespace quorv
