// Every record the XML files hold, with every field set, comes back from its
// own text equal, except the fields the form does not carry or deliberately
// leaves unread. The records are filled by the binary walk, which names every
// field of the layout, so a field the XML description forgets shows up here.
#include <gtest/gtest.h>

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "records/record_walk.h"
#include "xml/account_xml.h"
#include "xml/seal_xml.h"

namespace quorv {
namespace {

// A different non-zero value for every field, negative every other time for
// signed fields, so a field read into its neighbour shows up. Values stay
// small enough for every reading kind (an affect `time` is read as signed
// 32-bit) and clear of a seal skill's all-ones "no skill" mark.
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
    field = static_cast<T>(n_ % 120 + 1);
    if constexpr (std::is_signed_v<T>) {
      if (n_ % 2 == 1) field = static_cast<T>(-field);
    }
  }
  template <typename T, std::size_t N>
  void one(std::array<T, N>& fields) {
    for (T& field : fields) one(field);
  }
  template <std::size_t N>
  void one(TextField<N>& field) {
    field.set("t" + std::to_string(++n_));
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
  p.base.critical = p.base.saveMana = 0;  // written, deliberately not read
}

void drop_unread(Account& a) {
  a.loginLockYear = a.loginLockFlag = 0;
  for (auto& name : a.friends) name.clear();
  a.charslot = 0;  // written, deliberately not read, like position
  a.position = {};
  for (Player& p : a.characters) drop_unread(p);
}

void drop_unread(Seal& s) {
  s.number = 0;  // the number a seal is read under is the caller's
  drop_unread(s.character);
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
  EXPECT_TRUE(*back == expected) << c.name;                // also what the text does not show
}

TEST(XmlRoundTrip, EveryFieldComesBackButTheUnreadOnes) {
  expect_round_trip(RoundTrip<Account>{"account", filled<Account>(), write_account_xml, read_account_xml});
  expect_round_trip(RoundTrip<Seal>{"seal", filled_seal(), write_seal_xml,
                                    [](std::string_view text) { return read_seal_xml(text, 0); }});
}

}  // namespace
}  // namespace quorv
