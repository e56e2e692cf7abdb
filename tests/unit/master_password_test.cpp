#include "config/master_password.h"

#include "base/console.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>

namespace quorv {
namespace {

class MasterPasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    dir_ = std::filesystem::temp_directory_path() / ("quorv-master-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& content) {
    const auto path = dir_ / "senhamestre.txt";
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(MasterPasswordTest, HashVerifiesOnlyItsOwnPassword) {
  const std::string hash = hash_master_password("segredo");
  ASSERT_FALSE(hash.empty());
  EXPECT_TRUE(master_password_matches(hash, "segredo"));
  EXPECT_FALSE(master_password_matches(hash, "segredO"));
  EXPECT_FALSE(master_password_matches(hash, ""));
  EXPECT_FALSE(master_password_matches("", "segredo"));
}

// After the first successful check the answers come from the remembered
// digest; they must stay exactly those of the hash.
TEST_F(MasterPasswordTest, DeployedPasswordAnswersLikeItsHashBeforeAndAfterAMatch) {
  MasterPassword master;
  EXPECT_FALSE(master.enabled());
  EXPECT_FALSE(master.matches(""));
  master.configure(hash_master_password("segredo"));
  ASSERT_TRUE(master.enabled());
  EXPECT_FALSE(master.matches("outra"));
  EXPECT_TRUE(master.matches("segredo"));
  EXPECT_FALSE(master.matches("outra"));
  EXPECT_FALSE(master.matches("segred"));
  EXPECT_FALSE(master.matches("segredo "));
  EXPECT_TRUE(master.matches("segredo"));
  master.configure(hash_master_password("nova"));
  EXPECT_FALSE(master.matches("segredo"));
  EXPECT_TRUE(master.matches("nova"));
}

TEST_F(MasterPasswordTest, FileIsReadTrimmedAndCheckedForTheHashForm) {
  const std::string hash = hash_master_password("x");
  EXPECT_EQ(load_master_password_hash(write("  " + hash + " \r\nrest\n")), hash);
  EXPECT_EQ(load_master_password_hash(dir_ / "missing.txt"), "");
  EXPECT_EQ(load_master_password_hash(write("\n")), "");

  testing::internal::CaptureStderr();
  EXPECT_EQ(load_master_password_hash(write("segredo-em-claro\n")), "");
  console_flush();
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "AVISO: senhamestre.txt inválido — login mestre desligado"),
            std::string::npos);
}

}  // namespace
}  // namespace quorv
