/*
 * Follows the master password from the text file to the answer given at a login: verifier lines
 * are made and parsed, the loader trims and vets the file's first line, and MasterPassword answers
 * from the line it was configured with. Two line forms pass through these steps, the program's own
 * verifier and argon2id, which is still accepted but draws a warning. The rules for choosing and
 * generating a password are checked at the end. libsodium has to be initialised first, which the
 * fixture does in SetUp and the generator test does for itself.
 */
#include "config/master_password.h"

#include "config/master_strength.h"
#include "config/master_verifier.h"
#include "base/console.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace quorv {
namespace {

// Both texts are searched for inside what the loader prints, so they need to match only a part of
// the warning.
constexpr std::string_view kInvalid = "AVISO: senhamestre.txt inválido — login mestre desligado";
constexpr std::string_view kSlow = "AVISO: senhamestre.txt em argon2id";

// An argon2id line as the earlier tool wrote them, at the cheapest cost so
// the tests stay quick.
std::string argon2id_line(std::string_view password) {
  // crypto_pwhash_STRBYTES includes the terminating zero, which lets the buffer be returned as a
  // string.
  char out[crypto_pwhash_STRBYTES];
  EXPECT_EQ(crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                                  crypto_pwhash_MEMLIMIT_MIN, crypto_pwhash_ALG_ARGON2ID13),
            0);
  return out;
}

class MasterPasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    // The process id keeps test processes running at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("quorv-master-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& content) {
    const auto path = dir_ / "senhamestre.txt";
    // The stream is a temporary, closed at the end of this statement, so the content is on file
    // before the path is returned. Binary mode keeps \r\n as given.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // The line the loader keeps, and what it printed on standard error.
  std::pair<std::string, std::string> load(const std::string& content) {
    // The capture must start before the load, and the console is flushed before the capture is
    // read, so that no warning is missed.
    testing::internal::CaptureStderr();
    std::string line = load_master_password_hash(write(content));
    console_flush();
    return {line, testing::internal::GetCapturedStderr()};
  }
  std::filesystem::path dir_;
};

TEST_F(MasterPasswordTest, VerifierMatchesOnlyItsOwnPasswordAndSurvivesItsLine) {
  const MasterVerifier made = MasterVerifier::make("Segredo-42");
  const auto parsed = MasterVerifier::parse(made.line());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->line(), made.line());
  EXPECT_TRUE(made.line().starts_with(kMasterVerifierPrefix));
  // The same checks run on the verifier as made and on the one read back, so anything lost in the
  // text form would show.
  for (const MasterVerifier& verifier : {made, *parsed}) {
    EXPECT_TRUE(verifier.matches("Segredo-42"));
    EXPECT_FALSE(verifier.matches("segredo-42"));
    EXPECT_FALSE(verifier.matches("Segredo-4"));
    EXPECT_FALSE(verifier.matches("Segredo-42 "));
    EXPECT_FALSE(verifier.matches(""));
  }
  // A fresh salt every time: equal passwords never give equal lines.
  EXPECT_NE(MasterVerifier::make("Segredo-42").line(), made.line());
  EXPECT_EQ(made.line().find("Segredo"), std::string::npos);
}

TEST_F(MasterPasswordTest, VerifierLinesAreReadExactly) {
  const std::string good = MasterVerifier::make("Segredo-42").line();
  // The last dollar sign parts salt from digest, which lets the cases below rebuild the line with
  // a single part changed.
  const std::size_t dollar = good.rfind('$');
  const std::string salt = good.substr(kMasterVerifierPrefix.size(), dollar - kMasterVerifierPrefix.size());
  const std::string digest = good.substr(dollar + 1);
  const std::string prefix(kMasterVerifierPrefix);
  // Missing parts, extra characters, a shortened or lengthened part, another version and a leading
  // space must all be refused: parse does no trimming, the loader does.
  const std::string cases[] = {
      "",
      prefix,
      prefix + salt,
      prefix + salt + "$",
      prefix + "$" + digest,
      prefix + salt + "$" + digest + "$",
      prefix + salt + "$" + digest + "=",
      prefix + salt + "$" + digest.substr(1),
      prefix + salt + "A$" + digest,
      prefix + salt + "$" + digest + "AA",
      prefix + salt + "$" + digest.substr(0, digest.size() - 1) + "*",
      "$quorv-blake2b$v=2$" + salt + "$" + digest,
      " " + good,
  };
  for (const std::string& line : cases) EXPECT_FALSE(MasterVerifier::parse(line)) << line;
}

// Before and after the first match a deployed password must answer exactly
// as its line does; for an argon2id line the answers after a match come from
// the verifier remembered then.
TEST_F(MasterPasswordTest, DeployedPasswordAnswersLikeItsLine) {
  MasterPassword master;
  EXPECT_FALSE(master.enabled());
  EXPECT_FALSE(master.matches(""));
  // One object takes both lines in turn, so configure must fully replace what was set before.
  for (const std::string& line : {MasterVerifier::make("Segredo-42").line(), argon2id_line("Segredo-42")}) {
    master.configure(line);
    ASSERT_TRUE(master.enabled()) << line;
    // Round 0 begins with a wrong password before any match has happened; round 1 asks the same
    // questions after one.
    for (int round = 0; round < 2; ++round) {
      EXPECT_FALSE(master.matches("outra")) << line;
      EXPECT_TRUE(master.matches("Segredo-42")) << line;
      EXPECT_FALSE(master.matches("Segredo-4")) << line;
      EXPECT_FALSE(master.matches("Segredo-42 ")) << line;
    }
  }
  master.configure(argon2id_line("Nova-senha1"));
  EXPECT_FALSE(master.matches("Segredo-42")) << "nothing remembered from the previous line";
  EXPECT_TRUE(master.matches("Nova-senha1"));
  // An empty line, which is also what the loader returns for a missing or refused file, switches
  // the master password off.
  master.configure("");
  EXPECT_FALSE(master.enabled());
  EXPECT_FALSE(master.matches("Nova-senha1"));
}

TEST_F(MasterPasswordTest, FileIsReadTrimmedAndCheckedForItsForm) {
  const std::string verifier = MasterVerifier::make("Segredo-42").line();
  // Blanks and the carriage return around the first line go, later lines are ignored, and a good
  // verifier prints nothing.
  EXPECT_EQ(load("  " + verifier + " \r\nrest\n"), std::make_pair(verifier, std::string()));
  // Calls the loader directly, because the load helper would create the file.
  EXPECT_EQ(load_master_password_hash(dir_ / "missing.txt"), "");
  EXPECT_EQ(load("\n"), std::make_pair(std::string(), std::string()));

  const auto [legacy, legacy_warning] = load(argon2id_line("Segredo-42") + "\n");
  EXPECT_TRUE(legacy.starts_with("$argon2id$"));
  EXPECT_NE(legacy_warning.find(kSlow), std::string::npos) << legacy_warning;
  EXPECT_NE(legacy_warning.find("quorvctl master-hash"), std::string::npos) << legacy_warning;
  EXPECT_EQ(legacy_warning.find(kInvalid), std::string::npos);
}

// Checking an argon2id line costs what it asks for, on every login until the
// first match; one asking for far more than ordinary settings is refused.
TEST_F(MasterPasswordTest, RefusesClearTextAndArgon2idLinesAskingTooMuch) {
  const std::string ordinary = argon2id_line("Segredo-42");
  // Starts at the first dollar sign after the costs, so it holds salt and hash; with_cost then
  // changes nothing but the cost part.
  const std::string tail = ordinary.substr(ordinary.find('$', ordinary.find("m=")));
  const auto with_cost = [&](std::string_view cost) { return "$argon2id$v=19$" + std::string(cost) + tail; };
  // These costs do not belong to the hash in the tail, which is no matter here, as loading
  // compares no password. One step more in either number, m=262145 or t=5, is refused below.
  EXPECT_FALSE(load(with_cost("m=262144,t=4,p=1") + "\n").first.empty()) << "the largest cost accepted";
  // Besides high costs, the list holds a second lane, zero memory, a plus sign, a missing or
  // misplaced cost, a number too big for 64 bits and the argon2i variant.
  const std::string cases[] = {
      "segredo-em-claro",
      with_cost("m=65536,t=4294967295,p=1"),
      with_cost("m=1048576,t=2,p=1"),
      with_cost("m=262145,t=1,p=1"),
      with_cost("m=65536,t=5,p=1"),
      with_cost("m=65536,t=2,p=2"),
      with_cost("m=0,t=2,p=1"),
      with_cost("m=+65536,t=2,p=1"),
      with_cost("m=65536,t=2"),
      with_cost("t=2,m=65536,p=1"),
      with_cost("m=99999999999999999999999,t=2,p=1"),
      "$argon2i$v=19$m=65536,t=2,p=1" + tail,
  };
  for (const std::string& line : cases) {
    const auto [kept, warning] = load(line + "\n");
    EXPECT_EQ(kept, "") << line;
    EXPECT_NE(warning.find(kInvalid), std::string::npos) << line;
  }
}

// A password needs 10 to 12 bytes and two kinds of character, such as lower case with a digit.
// Length counts bytes: five two-byte letters make 10, yet are refused for being non-ASCII only.
TEST(MasterStrength, RefusesShortLongAndOneClassPasswords) {
  const struct {
    std::string_view password;
    bool accepted;
  } cases[] = {
      {"", false},
      {"Ab1Ab1Ab1", false},        // 9 bytes
      {"Ab1Ab1Ab1A", true},        // 10
      {"Ab1Ab1Ab1Ab1", true},      // 12
      {"Ab1Ab1Ab1Ab1x", false},    // 13: could never be typed
      {"abcdefghijkl", false},
      {"ABCDEFGHIJKL", false},
      {"123456789012", false},
      {"!@#$%^&*()-+", false},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", false},  // non-ASCII only
      {"abcdefghijk1", true},
      {"abcdefghijk!", true},
      {"ABCDEFGHIJKl", true},
  };
  for (const auto& c : cases) {
    // The function returns a reason to refuse, so an empty optional means accepted.
    EXPECT_EQ(!master_password_refusal(c.password).has_value(), c.accepted) << c.password;
  }
}

TEST(MasterStrength, GeneratedPasswordsAreFullLengthAcceptedAndDistinct) {
  ASSERT_GE(sodium_init(), 0);
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string password = generate_master_password();
    EXPECT_EQ(password.size(), kMaxMasterPasswordBytes);
    EXPECT_FALSE(master_password_refusal(password)) << password;
    seen.insert(password);
  }
  // A set drops duplicates, so 50 entries mean no password came twice.
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace quorv
