// Every record the XML files hold, with every field set, comes back from its
// own text equal, except the fields the form does not carry at all: an
// account saved as XML because its binary form could not be written must not
// lose what the file holds. The records are filled by the binary walk, which
// names every field of the layout, so a field the XML description forgets, or
// reads within a narrower range than it writes, shows up here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/layout.h"
#include "records/record_walk.h"
#include "xml/account_xml.h"
#include "xml/seal_xml.h"

namespace quorv {
namespace {

// A non-zero value for every field, unlike its neighbours', near the top and
// the bottom of its type's range in turn, so a field read into its neighbour
// or read as a narrower kind than it is written as shows up. Texts carry what
// the writer escapes. No value is a seal skill's all-ones "no skill" mark.
class Filler {
 public:
  template <typename... T>
  void operator()(T&... fields) {
    (one(fields), ...);
  }
  void pad(std::size_t) {}

 private:
  void one(bool& flag) { flag = true; }
  template <std::integral T>
  void one(T& field) {
    ++n_;
    const auto step = static_cast<T>(n_ % 100 + 1);
    field = n_ % 2 == 1 ? static_cast<T>(std::numeric_limits<T>::max() - step)
                        : static_cast<T>(std::numeric_limits<T>::min() + step);
  }
  template <typename T, std::size_t N>
  void one(std::array<T, N>& fields) {
    for (T& field : fields) one(field);
  }
  template <std::size_t N>
  void one(TextField<N>& field) {
    field.set("<&\"'>\t" + std::to_string(++n_));
  }

  std::uint32_t n_ = 0;
};

template <typename Record>
Record filled() {
  Record record{};
  Filler fill;
  record_walk::walk(fill, record);
  return record;
}

Seal filled_seal() {
  Seal seal{};
  seal.character = filled<Player>();
  Filler fill;
  fill(seal.number, seal.face, seal.level, seal.STR, seal.INT, seal.DEX, seal.CON, seal.evolution, seal.cape,
       seal.unk3, seal.skills, seal.quest);
  return seal;
}

// What a character keeps of itself through an XML file.
void drop_unread(Player& p) {
  p.base.reservedBytes = {};
  p.base.reservedInt = p.reservedA = p.reservedInt2 = 0;
  p.reservedDate1 = p.reservedDate2 = {};
  p.reservedCounters = {};
}

void drop_unread(Account& a) {
  a.loginLockYear = a.loginLockFlag = 0;
  for (auto& name : a.friends) name.clear();
  for (Player& p : a.characters) drop_unread(p);
}

void drop_unread(Seal& s) {
  s.number = 0;  // the number a seal is read under is the caller's
  drop_unread(s.character);
}

// The binary image, which shows any field that differs, padding aside.
std::vector<std::uint8_t> image(const Account& account) { return encode_account(account); }
std::vector<std::uint8_t> image(const Seal& seal) { return encode_player(seal.character); }

// The offset of the first byte that differs, or the common size when none does.
std::size_t first_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  return static_cast<std::size_t>(std::ranges::mismatch(a, b).in1 - a.begin());
}

template <typename Record>
struct RoundTrip {
  std::string_view name;
  Record record;
  std::string (*write)(const Record&);
  std::optional<Record> (*read)(std::string_view);
};

template <typename Record>
void expect_round_trip(const RoundTrip<Record>& c) {
  Record expected = c.record;
  drop_unread(expected);
  const auto back = c.read(c.write(c.record));
  ASSERT_TRUE(back) << c.name;
  EXPECT_EQ(c.write(*back), c.write(expected)) << c.name;  // shows which element differs
  const auto back_image = image(*back), expected_image = image(expected);
  ASSERT_EQ(back_image.size(), expected_image.size()) << c.name;
  EXPECT_EQ(first_difference(back_image, expected_image), expected_image.size()) << c.name << ": first byte differing";
  EXPECT_TRUE(*back == expected) << c.name;  // also what neither the text nor the image shows
}

TEST(XmlRoundTrip, EveryWrittenFieldComesBack) {
  expect_round_trip(RoundTrip<Account>{"account", filled<Account>(), write_account_xml, read_account_xml});
  expect_round_trip(RoundTrip<Seal>{"seal", filled_seal(), write_seal_xml,
                                    [](std::string_view text) { return read_seal_xml(text, 0); }});
}

}  // namespace
}  // namespace quorv
