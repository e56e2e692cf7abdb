/*
 * Holds the frame cipher, its checksum, the generator, the frame extractor and the table loader to
 * expected results. A slow reference written here turns a table, a selector and a plain frame into
 * wire bytes and a checksum; the library's cipher is compared with it, and the extractor tests
 * build their streams from it. In a frame, bytes 0 to 3 stay clear (size in little-endian order,
 * selector, checksum) and enciphering starts at byte 4. Random input comes from fixed seeds, so a
 * failure repeats.
 */
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wire/cipher_kernel.h"
#include "wire/frame.h"
#include "config/cipher_file.h"

namespace quorv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The per-byte transform exactly as the link defines it, one byte at a time.
std::uint8_t key_byte(const CipherTable::Bytes& t, std::uint8_t selector, std::size_t offset) {
  // Even bytes of the table hold a start position per selector, odd bytes hold the key, read as a
  // ring of 256. With selector 3 and t[6] = 250, offset 4 reads t[501], and offset 10 wraps to
  // (250 + 6) % 256 = 0, so t[1].
  std::size_t start = t[2 * selector];
  return t[2 * ((start + offset - 4) % 256) + 1];
}

// Enciphers in place and returns the sum of cipher minus plain, modulo 256. With i = 4, k = 200
// and plain 10, 2 * k is 400, which counts as 144 in eight bits: the cipher byte is 154 and the
// sum grows by 144. A frame of four bytes or fewer stays as it is and sums to 0.
std::uint8_t reference_encipher(Bytes& frame, std::uint8_t selector, const CipherTable::Bytes& t) {
  std::uint8_t sum = 0;
  for (std::size_t i = 4; i < frame.size(); ++i) {
    std::uint8_t k = key_byte(t, selector, i), plain = frame[i], cipher = 0;
    switch (i % 4) {
      case 0: cipher = plain + 2 * k; break;
      case 1: cipher = plain - (k >> 3); break;
      case 2: cipher = plain + 4 * k; break;
      case 3: cipher = plain - (k >> 5); break;
    }
    frame[i] = cipher;
    sum += cipher - plain;
  }
  return sum;
}

// Undoes reference_encipher by the opposite sign in each case. The sum is still cipher minus
// plain, so both directions return the same number for one frame.
std::uint8_t reference_decipher(Bytes& frame, std::uint8_t selector, const CipherTable::Bytes& t) {
  std::uint8_t sum = 0;
  for (std::size_t i = 4; i < frame.size(); ++i) {
    std::uint8_t k = key_byte(t, selector, i), cipher = frame[i], plain = 0;
    switch (i % 4) {
      case 0: plain = cipher - 2 * k; break;
      case 1: plain = cipher + (k >> 3); break;
      case 2: plain = cipher - 4 * k; break;
      case 3: plain = cipher + (k >> 5); break;
    }
    frame[i] = plain;
    sum += cipher - plain;
  }
  return sum;
}

// The standard fixes the sequence of std::mt19937, so a seed gives the same bytes on each
// platform. Each byte uses one draw of the caller's generator.
Bytes random_bytes(std::mt19937& gen, std::size_t n) {
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

CipherTable random_table(std::uint32_t seed) {
  std::mt19937 gen(seed);
  CipherTable::Bytes bytes;
  for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
  return CipherTable(bytes);
}

std::vector<CipherPath> supported_paths() {
  std::vector<CipherPath> paths{CipherPath::kSse2};
  // SSE2 is part of x86-64 and needs no question. AVX2 must be asked for first, as its
  // instructions would stop the process on a processor without them.
  if (cipher_path_supported(CipherPath::kAvx2)) paths.push_back(CipherPath::kAvx2);
  return paths;
}

// Runs both directions of one path against the reference on one frame.
void expect_matches_reference(const CipherTable& table, CipherPath path, const Bytes& plain, std::uint8_t selector) {
  // A failed ASSERT leaves only this helper, so callers that loop test HasFatalFailure to stop at
  // the first mismatch.
  SCOPED_TRACE(testing::Message() << "size " << plain.size() << " selector " << int(selector) << " path "
                                  << int(path));
  Bytes want = plain;
  std::uint8_t want_sum = reference_encipher(want, selector, table.bytes());
  Bytes got = plain;
  ASSERT_EQ(cipher_frame(got, selector, table, CipherDirection::kEncipher, path), want_sum);
  ASSERT_EQ(got, want);

  // By now got equals want, so the library undoes its own output while the reference undoes a
  // copy.
  Bytes back = want;
  ASSERT_EQ(reference_decipher(back, selector, table.bytes()), want_sum);
  ASSERT_EQ(cipher_frame(got, selector, table, CipherDirection::kDecipher, path), want_sum);
  ASSERT_EQ(got, back);
  ASSERT_EQ(got, plain);
}

// Takes each size from the bare header to the limit as a prefix of one buffer, so every tail
// length a vector loop can leave turns up. The selector is size * 7 modulo 256: size 12 gives 84,
// size 37 gives 3. As 7 is odd, 256 sizes in a row use each selector once.
TEST(Cipher, EveryLengthMatchesReference) {
  CipherTable table = random_table(7);
  std::mt19937 gen(11);
  Bytes source = random_bytes(gen, kMaxFrameSize);
  for (CipherPath path : supported_paths()) {
    for (std::size_t size = kHeaderSize; size <= kMaxFrameSize; ++size) {
      Bytes plain(source.begin(), source.begin() + size);
      expect_matches_reference(table, path, plain, static_cast<std::uint8_t>(size * 7));
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(Cipher, EverySelectorMatchesReference) {
  std::mt19937 gen(13);
  for (const CipherTable& table : {default_cipher_table(), random_table(17)}) {
    for (CipherPath path : supported_paths()) {
      // Less the four clear bytes, 20 leaves 16 to encipher, one SSE2 register; 35, 36 and 37
      // leave 31, 32 and 33, around one AVX2 register; 259, 260 and 261 leave 255, 256 and 257,
      // around one turn of the key ring.
      for (std::size_t size : {12, 13, 15, 20, 35, 36, 37, 259, 260, 261, 291, 1988, 3608, 20000}) {
        Bytes plain = random_bytes(gen, size);
        for (int selector = 0; selector < 256; ++selector) {
          expect_matches_reference(table, path, plain, static_cast<std::uint8_t>(selector));
          if (testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(Cipher, RoundTripKeepsClearBytesAndAgreesOnChecksum) {
  std::mt19937 gen(19);
  const CipherTable& table = default_cipher_table();
  for (int selector = 0; selector < 256; ++selector) {
    Bytes plain = random_bytes(gen, 4 + gen() % 600);
    Bytes frame = plain;
    std::uint8_t sent = encipher(frame, static_cast<std::uint8_t>(selector), table);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 4, frame.begin()));
    std::uint8_t received = decipher(frame, static_cast<std::uint8_t>(selector), table);
    EXPECT_EQ(sent, received);
    EXPECT_EQ(frame, plain) << "selector " << selector;
  }
}

TEST(Cipher, BuiltInTableIsStable) {
  // Game servers are built with these values: changing them breaks the link.
  const auto& b = default_cipher_table().bytes();
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{0xD2, 0x58, 0x6B, 0xE4, 0xA9, 0x12, 0x03, 0xE3}));
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest;
  crypto_hash_sha256(digest.data(), b.data(), b.size());
  // sodium_bin2hex ends its output with a NUL, so 32 digest bytes need 65 characters. The pop_back
  // drops that NUL, which would otherwise make the comparison fail.
  std::string hex(2 * digest.size() + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  EXPECT_EQ(hex, "bc716060c732f0bbd58c1623bca71bc11793bb11ba86878c9087dc42ebb5b03a");
  EXPECT_EQ(CipherTable().bytes(), b);
}

// Derives the checksum from the two buffers alone, without table or selector. The plain buffer
// must be at least as long as the cipher one.
std::uint8_t wire_sum(const Bytes& cipher, const Bytes& plain) {
  std::uint8_t sum = 0;
  for (std::size_t i = 4; i < cipher.size(); ++i) sum += cipher[i] - plain[i];
  return sum;
}

TEST(FinishFrame, HeaderOnlyFrameChecksumsItsEightEncipheredBytes) {
  CipherTable table = random_table(23);
  Frame frame = start_frame(0x0101, 0x0322);
  Bytes plain = frame;
  finish_frame_fixed_key(frame, table);
  ASSERT_EQ(frame.size(), 12u);
  EXPECT_EQ(frame[0], 12);
  EXPECT_EQ(frame[1], 0);
  EXPECT_EQ(frame[2], 2);
  plain[0] = 12;
  plain[2] = 2;
  EXPECT_NE(Bytes(frame.begin() + 4, frame.end()), Bytes(plain.begin() + 4, plain.end()));
  EXPECT_EQ(frame[3], wire_sum(frame, plain));
  Frame copy = frame;
  // Byte 3 is clear, so it can be compared with the sum that deciphering returns. Opcode and
  // client id lie in the enciphered part and can be read only after this call.
  EXPECT_EQ(decipher(copy, 2, table), frame[3]);
  EXPECT_EQ(frame_opcode(copy), 0x0101);
  EXPECT_EQ(frame_client_id(copy), 0x0322);
  EXPECT_EQ(Bytes(copy.begin() + 8, copy.end()), Bytes(4, 0));
}

TEST(FinishFrame, DrawsOneKeySelectorFromTheGenerator) {
  const CipherTable& table = default_cipher_table();
  Rng rng;
  std::uint64_t before = rng.state();
  for (int round = 0; round < 50; ++round) {
    // A copy of the generator runs one draw ahead and predicts the selector. Equal states after
    // finish_frame then show that it took one draw and no more.
    Rng expected = rng;
    std::uint8_t selector = expected.key_selector();
    Frame frame = start_frame(0x0A0B, 7, 300);
    for (int i = 0; i < 300; ++i) frame.push_back(static_cast<std::uint8_t>(i));
    Bytes plain = frame;
    finish_frame(frame, table, rng);
    EXPECT_EQ(rng.state(), expected.state());
    EXPECT_EQ(frame[2], selector);
    // 12 header bytes and 300 more make 312, or 0x138: byte 0 is 0x38 and byte 1 is 1.
    EXPECT_EQ(frame[0] | frame[1] << 8, 312);
    EXPECT_EQ(frame[3], wire_sum(frame, plain));
    decipher(frame, frame[2], table);
    EXPECT_EQ(Bytes(frame.begin() + 4, frame.end()), Bytes(plain.begin() + 4, plain.end()));
  }
  EXPECT_NE(rng.state(), before);
}

TEST(Rng, DrawsAreBitsSixteenAndUpOfTheNewState) {
  Rng rng;
  std::uint64_t state = rng.state();
  for (int i = 0; i < 1000; ++i) {
    // Unsigned arithmetic wraps modulo 2^64 here. The draw comes from the state after the step,
    // and the mask keeps 15 bits: a state ending in 0xABCD1234 gives 0xABCD & 0x7FFF = 0x2BCD.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    std::uint32_t n = rng.number();
    ASSERT_EQ(n, (state >> 16) & 0x7FFF);
    ASSERT_LE(n, 32767u);
  }
  Rng a, b;
  EXPECT_EQ(a.state(), b.state()) << "every process starts from the same seed";
}

// A frame as a game server puts it on the wire, and the same frame as the
// dispatcher must receive it (clear bytes as sent, the rest deciphered).
struct SentFrame {
  Bytes wire;
  Bytes plain;
};

SentFrame make_frame(std::mt19937& gen, const CipherTable& table, std::size_t size) {
  SentFrame f;
  f.plain = random_bytes(gen, size);
  f.plain[0] = static_cast<std::uint8_t>(size);
  f.plain[1] = static_cast<std::uint8_t>(size >> 8);
  f.plain[2] = static_cast<std::uint8_t>(gen());
  f.wire = f.plain;
  // Byte 3 is still random while the sum is worked out, which doesn't matter as the sum starts at
  // byte 4. Both copies then get the checksum, because the extractor hands it on unchanged.
  f.plain[3] = f.wire[3] = reference_encipher(f.wire, f.plain[2], table.bytes());
  return f;
}

Bytes preamble() { return Bytes(kPreamble.begin(), kPreamble.end()); }

void add(Bytes& stream, const Bytes& more) { stream.insert(stream.end(), more.begin(), more.end()); }

using Result = FrameExtractor::Result;

TEST(FrameExtractor, CutsFramesWhateverTheReceiveSizes) {
  CipherTable table = random_table(29);
  std::mt19937 gen(31);
  std::vector<Bytes> sent;
  std::vector<std::size_t> ends;  // stream offset just past each frame
  Bytes stream = preamble();
  for (std::size_t size : {12, 13, 300, 20000, 12, 4000, 17, 12}) {
    SentFrame f = make_frame(gen, table, size);
    add(stream, f.wire);
    sent.push_back(f.plain);
    ends.push_back(stream.size());
  }
  for (std::size_t chunk : {1, 2, 3, 5, 7, 64, 1000, 65536}) {
    SCOPED_TRACE(testing::Message() << "receives of " << chunk << " bytes");
    FrameExtractor extractor(table);
    std::vector<Bytes> got;
    Frame out;
    // The body moves fed on, not the loop header. With 64-byte receives, the first holds the ends
    // of the frames at 16 and 29, so next yields both; the 300-byte frame ends at 329 and waits
    // for the sixth receive, which takes fed from 320 to 384.
    for (std::size_t fed = 0; fed < stream.size();) {
      std::size_t n = std::min(chunk, stream.size() - fed);
      extractor.append(std::span(stream).subspan(fed, n));
      fed += n;
      Result r;
      while ((r = extractor.next(out)) == Result::kFrame) {
        // Stops before an extra frame would index past ends.
        ASSERT_LT(got.size(), ends.size());
        // Handled in the receive that brought its last byte, not before or after.
        EXPECT_GE(fed, ends[got.size()]);
        EXPECT_LT(fed - n, ends[got.size()]);
        got.push_back(out);
      }
      ASSERT_EQ(r, Result::kNeedMore);
    }
    EXPECT_EQ(got, sent);
  }
}

TEST(FrameExtractor, SizeLimits) {
  CipherTable table = random_table(37);
  std::mt19937 gen(41);
  struct Case {
    std::size_t size;
    Result want;
  };
  for (Case c : {Case{0, Result::kEndSession}, Case{11, Result::kEndSession}, Case{12, Result::kFrame},
                 Case{20000, Result::kFrame}, Case{20001, Result::kEndSession}, Case{65535, Result::kEndSession}}) {
    SCOPED_TRACE(testing::Message() << "size " << c.size);
    // The size alone decides: the bytes of a too-large frame need not arrive.
    SentFrame f = make_frame(gen, table, std::max<std::size_t>(c.size, kHeaderSize));
    if (c.size > kMaxFrameSize) f.wire.resize(kHeaderSize);
    // Sizes 0 and 11 are put in only now, as make_frame needs room for a header. The checksum
    // stays valid because it skips the first four bytes, so the size is the one thing wrong.
    f.wire[0] = static_cast<std::uint8_t>(c.size);
    f.wire[1] = static_cast<std::uint8_t>(c.size >> 8);
    Bytes stream = preamble();
    add(stream, f.wire);
    FrameExtractor extractor(table);
    extractor.append(stream);
    Frame out;
    ASSERT_EQ(extractor.next(out), c.want);
    if (c.want == Result::kFrame) {
      EXPECT_EQ(out, f.plain);
      EXPECT_EQ(extractor.next(out), Result::kNeedMore);
    }
  }
}

TEST(FrameExtractor, PreambleIsCheckedOnce) {
  CipherTable table = random_table(43);
  std::mt19937 gen(47);
  SentFrame f = make_frame(gen, table, 40);
  Frame out;

  // Three of four preamble bytes can't settle the matter yet, so the extractor keeps them and asks
  // for more.
  FrameExtractor partial(table);
  partial.append(Bytes{0x11, 0xF3, 0x11});
  EXPECT_EQ(partial.next(out), Result::kNeedMore);
  Bytes rest{0x1F};
  add(rest, f.wire);
  add(rest, f.wire);  // a second copy of the same bytes: no preamble before it
  partial.append(rest);
  EXPECT_EQ(partial.next(out), Result::kFrame);
  EXPECT_EQ(out, f.plain);
  EXPECT_EQ(partial.next(out), Result::kFrame);
  EXPECT_EQ(partial.next(out), Result::kNeedMore);

  // A wrong last byte, the right bytes in rotated order, and a frame with no preamble. The loop
  // copies each one because add appends to it.
  for (Bytes wrong : {Bytes{0x11, 0xF3, 0x11, 0x1E}, Bytes{0x1F, 0x11, 0xF3, 0x11}, f.wire}) {
    FrameExtractor extractor(table);
    if (wrong != f.wire) add(wrong, f.wire);
    extractor.append(wrong);
    EXPECT_EQ(extractor.next(out), Result::kEndSession);
  }
}

TEST(FrameExtractor, BadChecksumDropsOnlyThatFrame) {
  CipherTable table = random_table(53);
  std::mt19937 gen(59);
  SentFrame bad = make_frame(gen, table, 100);
  SentFrame good = make_frame(gen, table, 60);
  SentFrame later = make_frame(gen, table, 12);
  // One flipped bit in the checksum leaves the size bytes intact, so the start of the next frame
  // can still be found.
  bad.wire[3] ^= 0x40;
  Frame out;

  // The good frame behind the bad one is yielded without waiting for more data.
  Bytes stream = preamble();
  add(stream, bad.wire);
  add(stream, good.wire);
  FrameExtractor extractor(table);
  extractor.append(stream);
  ASSERT_EQ(extractor.next(out), Result::kFrame);
  EXPECT_EQ(out, good.plain);

  // A bad frame with nothing behind it leaves the session open for the next.
  extractor.append(bad.wire);
  EXPECT_EQ(extractor.next(out), Result::kNeedMore);
  extractor.append(later.wire);
  ASSERT_EQ(extractor.next(out), Result::kFrame);
  EXPECT_EQ(out, later.plain);
}

class CipherFile : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer, and
    // pattern is the real path only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorv-cipher-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path write(std::size_t size, std::uint8_t first) {
    std::filesystem::path path = dir_ / "cipher.bin";
    // Byte i is first + i * 7 modulo 256: with first = 3, byte 37 is 262, stored as 6. The stream
    // closes on return, so callers load a complete file.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < size; ++i) file.put(static_cast<char>(first + i * 7));
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(CipherFile, AbsentFileGivesBuiltInTable) {
  const auto table = load_cipher_table(dir_ / "cipher.bin");
  ASSERT_TRUE(table) << table.reason();
  EXPECT_EQ(table->bytes(), default_cipher_table().bytes());
}

TEST_F(CipherFile, ExactSizeFileBecomesTheTable) {
  auto path = write(512, 3);
  const auto table = load_cipher_table(path);
  ASSERT_TRUE(table) << table.reason();
  for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(table->bytes()[i], static_cast<std::uint8_t>(3 + i * 7));
  // The derived deltas follow the loaded bytes, not the ones it replaced.
  std::mt19937 gen(67);
  expect_matches_reference(*table, fastest_cipher_path(), random_bytes(gen, 700), 99);
}

// An empty file is refused, while an absent one gives the built-in table. The three sizes share
// one path, which write truncates. For a folder, some reason must be given but its wording is left
// open.
TEST_F(CipherFile, WrongSizeOrNotAFileIsRefused) {
  struct Case {
    std::size_t size;
    std::string error;
  };
  for (const Case& c : {Case{0, "tamanho 0 bytes, esperado 512"}, Case{511, "tamanho 511 bytes, esperado 512"},
                        Case{513, "tamanho 513 bytes, esperado 512"}}) {
    auto path = write(c.size, 1);
    const auto table = load_cipher_table(path);
    EXPECT_TRUE(table.failed());
    EXPECT_EQ(table.reason(), c.error);
    EXPECT_FALSE(table.value().has_value());
  }
  std::filesystem::create_directory(dir_ / "folder");
  const auto table = load_cipher_table(dir_ / "folder");
  EXPECT_TRUE(table.failed());
  EXPECT_FALSE(table.reason().empty());
}

}  // namespace
}  // namespace quorv
