/*
 * Checks the text helpers with tables of raw bytes and expected results: UTF-8 validity and
 * repair, trimming and splitting, number parsing and ASCII upper case. A loop feeds the rows of a
 * table to one helper and prints the input when a row fails. The tests share no state and can run
 * in any order. Some literals are written in two pieces because a letter such as b right after a
 * hex escape would be read as one more digit of it.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorv {
namespace {

using Pieces = std::vector<std::string_view>;

TEST(Utf8, Validity) {
  // Rows sit on both sides of each limit. F4 8F BF BF is the last code point, and F4 90 80 80
  // would be U+110000. E0 80 AF carries the value 2F, which has a one-byte form, so the longer
  // spelling is refused.
  const struct {
    std::string_view bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},                // é
      {"\xF0\x9F\x98\x80", true},        // U+1F600
      {"\xF4\x8F\xBF\xBF", true},        // U+10FFFF, the last code point
      {"\xEF\xBF\xBD", true},            // U+FFFD itself
      {"\xC3", false},                   // cut short
      {"\xE2\x82", false},               // cut short
      {"\x80", false},                   // lone continuation byte
      {"\xC0\x80", false},               // overlong NUL
      {"\xE0\x80\xAF", false},           // overlong '/'
      {"\xF0\x8F\xBF\xBF", false},       // overlong U+FFFF
      {"\xED\xA0\x80", false},           // surrogate
      {"\xF4\x90\x80\x80", false},       // above U+10FFFF
      {"\xF5\x80\x80\x80", false},       // lead byte never used
      {"\xFF", false},
      {"ok\xC3(", false},                // lead followed by ASCII
  };
  for (const auto& c : cases) {
    // PrintToString escapes the bytes, so a failing row stays readable even when it is not valid
    // text.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(Utf8, LossyDecodingReplacesEachIllFormedSequenceOnce) {
  const std::string_view kRep = "\xEF\xBF\xBD";
  // One mark stands for the longest run that could still have begun a character. E2 82 is such a
  // run and gives one mark; A0 cannot follow ED, so ED A0 80 gives three. The byte that breaks a
  // run is examined again, which is how the euro sign after a cut E2 82 survives.
  const struct {
    std::string_view bytes;
    std::string expected;
  } cases[] = {
      {"Lions \xC3\xA9", "Lions \xC3\xA9"},
      {"a\xE2\x82" "b", std::string("a").append(kRep).append("b")},           // truncated 3-byte char
      {"\xF0\x9F\x98" "A", std::string(kRep).append("A")},                    // truncated 4-byte char
      {"\xC0\x80", std::string(kRep).append(kRep)},                           // C0 never starts anything
      {"\xED\xA0\x80", std::string(kRep).append(kRep).append(kRep)},          // surrogate: byte by byte
      {"\xE2\x82\xE2\x82\xAC", std::string(kRep).append("\xE2\x82\xAC")},     // the breaking byte starts afresh
      {"\xFF\xFE", std::string(kRep).append(kRep)},
      {"x\xC3", std::string("x").append(kRep)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.expected) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(Whitespace, TrimRemovesUnicodeSpaceOnly) {
  // A space of several bytes counts only as its whole sequence, at either end: C2 A0 is removed,
  // while a lone A0 stays. Working byte by byte would damage other characters that contain these
  // values.
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      {"\xE3\x80\x80x\xC2\xA0", "x"},             // U+3000 and U+00A0
      {"\xC2\x85" "a\xE2\x80\xA8", "a"},          // U+0085 and U+2028
      {"\xE2\x80\x80\xE2\x80\x8A" "a", "a"},      // U+2000 and U+200A
      {"\xE1\x9A\x80" "a\xE2\x81\x9F", "a"},      // U+1680 and U+205F
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},   // U+200B is not White_Space
      {"\x1F" "a\x1C", "\x1F" "a\x1C"},           // nor are the ASCII separators
      {"\xA0" "a\xA0", "\xA0" "a\xA0"},           // a lone A0 byte is not U+00A0
      {"\x85" "a", "\x85" "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.text), c.expected) << testing::PrintToString(std::string(c.text));
  }
}

TEST(Whitespace, SplitDropsEmptyPieces) {
  // A run of separators makes a single cut, even when they are multi-byte ones, and separators at
  // the ends add no empty piece.
  const struct {
    std::string_view text;
    Pieces expected;
  } cases[] = {
      {"", {}},
      {" \t ", {}},
      {"a", {"a"}},
      {"3 0 10.0.0.5 extra", {"3", "0", "10.0.0.5", "extra"}},
      {"  a\t\tb\xE3\x80\x80" "c  ", {"a", "b", "c"}},
      {"a\xC2\xA0\xC2\xA0" "b", {"a", "b"}},
      {"\xC3\xA9 \xC3\xA9", {"\xC3\xA9", "\xC3\xA9"}},
      {"a\xA0" "b", {"a\xA0" "b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_whitespace(c.text), c.expected) << testing::PrintToString(std::string(c.text));
  }
}

TEST(Lines, SplitAtLineFeedDroppingOneCarriageReturn) {
  // A line feed ends a line and does not open another, so "a\n" is one line while "a\n\nb" is
  // three. A carriage return is dropped only right before a line feed, and only one: "a\r\r\nb"
  // keeps the first, and a final "a\r" stays whole.
  const struct {
    std::string_view text;
    Pieces expected;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"\n", {""}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\r\nb", {"a\r", "b"}},
      {"a\r", {"a\r"}},
      {"a\rb\n", {"a\rb"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_lines(c.text), c.expected) << testing::PrintToString(std::string(c.text));
  }
}

TEST(Numbers, Unsigned) {
  // The limit itself is allowed. 18446744073709551616 is 2 to the 64th and would wrap to 0, so
  // overflow has to be noticed while the digits are added up. Any minus sign is refused, even in
  // "-0".
  const struct {
    std::string_view text;
    std::uint64_t max;
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {"0", 9, 0},
      {"+7", 9, 7},
      {"007", 9, 7},
      {"10", 9, std::nullopt},
      {"65535", 65535, 65535},
      {"65536", 65535, std::nullopt},
      {"4294967295", UINT32_MAX, UINT32_MAX},
      {"4294967296", UINT32_MAX, std::nullopt},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt},
      {"", 9, std::nullopt},
      {"+", 9, std::nullopt},
      {"-", 9, std::nullopt},
      {"-1", 9, std::nullopt},
      {"-0", 9, std::nullopt},
      {"++1", 9, std::nullopt},
      {" 1", 9, std::nullopt},
      {"1 ", 9, std::nullopt},
      {"0x1", 9, std::nullopt},
      {"1.0", 9, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_unsigned(c.text, c.max), c.expected) << '"' << c.text << "\" max " << c.max;
  }
}

TEST(Numbers, Signed) {
  // Here "-0" is accepted. 4294967296 must be refused and not cut to 32 bits, which would make it
  // 0.
  const struct {
    std::string_view text;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+5", 5},
      {"-5", -5},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {"--5", std::nullopt},
      {"5-", std::nullopt},
      {"x", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_i32(c.text), c.expected) << '"' << c.text << '"';
  }
  // The lowest value has a magnitude one above INT64_MAX, so it cannot be parsed as a positive
  // int64_t and then negated.
  EXPECT_EQ(parse_signed("-9223372036854775808", INT64_MIN, INT64_MAX), INT64_MIN);
  EXPECT_EQ(parse_signed("9223372036854775807", INT64_MIN, INT64_MAX), INT64_MAX);
  EXPECT_EQ(parse_signed("9223372036854775808", INT64_MIN, INT64_MAX), std::nullopt);
  EXPECT_EQ(parse_signed("-9223372036854775809", INT64_MIN, INT64_MAX), std::nullopt);
  // The caller's bounds apply as well as the type's: each value lies just one outside 0 to 65534.
  EXPECT_EQ(parse_signed("-1", 0, 65534), std::nullopt);
  EXPECT_EQ(parse_signed("65535", 0, 65534), std::nullopt);
}

TEST(Case, AsciiUpperChangesOnlyLowerCaseLetters) {
  // The backquote and the brace are the ASCII neighbours of a and z, so they catch a range that is
  // one too wide; bytes above 7F pass through unchanged.
  EXPECT_EQ(ascii_upper("abz{`AZ09 \xC3\xA9\xC3\xBF"), "ABZ{`AZ09 \xC3\xA9\xC3\xBF");
}

}  // namespace
}  // namespace quorv
