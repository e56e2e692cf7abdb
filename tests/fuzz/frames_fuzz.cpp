// Fuzz target: the frame extractor of a session on whatever a peer sends.
//
// The first byte chooses what the rest is. Even: raw bytes off the wire, cut
// into the chunks a socket might deliver. Odd: plain frames (a length, then
// that many bytes) that are enciphered and finished as a game server would,
// behind the connection preamble, so the fuzzer gets past the checksum; each
// must then come out exactly as it went in.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <vector>

#include "wire/frame.h"

namespace {

using namespace quorv;

constexpr std::size_t kMaxChunk = 4096;

struct Stream {
  std::vector<std::uint8_t> bytes;
  std::deque<Frame> expected;  // the frames that must come out, in order
};

Stream raw_stream(FuzzedDataProvider& in) {
  return {in.ConsumeRemainingBytes<std::uint8_t>(), {}};
}

Stream finished_stream(FuzzedDataProvider& in) {
  Stream stream{{kPreamble.begin(), kPreamble.end()}, {}};
  Rng rng;
  while (in.remaining_bytes() > 0) {
    const auto size = in.ConsumeIntegralInRange<std::size_t>(kHeaderSize, kMaxFrameSize);
    Frame frame = in.ConsumeBytes<std::uint8_t>(size);
    frame.resize(size);
    finish_frame(frame, default_cipher_table(), rng);
    stream.bytes.insert(stream.bytes.end(), frame.begin(), frame.end());
    decipher(frame, frame[2], default_cipher_table());
    stream.expected.push_back(std::move(frame));
  }
  return stream;
}

void check_frame(const Frame& frame, Stream& stream) {
  const auto size = static_cast<std::size_t>(frame[0] | (frame[1] << 8));
  if (size != frame.size() || size < kHeaderSize || size > kMaxFrameSize) std::abort();
  Frame copy = frame;
  if (encipher(copy, copy[2], default_cipher_table()) != copy[3]) std::abort();  // a bad checksum got through
  if (stream.expected.empty()) return;
  if (frame != stream.expected.front()) std::abort();
  stream.expected.pop_front();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool finished = (in.ConsumeIntegral<std::uint8_t>() & 1) != 0;
  // Chunk sizes come from the input's far end, before the stream takes the rest.
  std::vector<std::size_t> chunks;
  for (int i = 0, n = in.ConsumeIntegralInRange(0, 16); i < n; ++i) {
    chunks.push_back(in.ConsumeIntegralInRange<std::size_t>(1, kMaxChunk));
  }
  Stream stream = finished ? finished_stream(in) : raw_stream(in);

  FrameExtractor extractor(default_cipher_table());
  Frame frame;
  std::size_t fed = 0;
  bool ended = false;
  for (std::size_t i = 0; fed < stream.bytes.size() && !ended; ++i) {
    const std::size_t chunk = std::min(i < chunks.size() ? chunks[i] : kMaxChunk, stream.bytes.size() - fed);
    extractor.append(std::span(stream.bytes).subspan(fed, chunk));
    fed += chunk;
    for (;;) {
      const auto result = extractor.next(frame);
      if (result == FrameExtractor::Result::kFrame) {
        check_frame(frame, stream);
        continue;
      }
      ended = result == FrameExtractor::Result::kEndSession;
      break;
    }
  }
  // Well-formed frames from a well-behaved peer never end the session, and
  // all of them come out.
  if (finished && (ended || !stream.expected.empty())) std::abort();
  return 0;
}
