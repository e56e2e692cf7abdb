// What a reader finds after a single-file write is killed or fails at any one step.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "store/store.h"
#include "base/console.h"
#include "support/faulty_file_system.h"
#include "support/sample_account.h"
#include "support/scratch_dir.h"

namespace quorv {
namespace {

// The single-file helpers: the target is the old or the new whole file, and
// no temporary outlives a failure.
TEST(AtomicFile, KillOrFailureAtAnyStepKeepsOneWholeFile) {
  using Write = Result<void> (*)(FileSystem&, const std::filesystem::path&, std::string_view);
  struct Case {
    const char* name;
    Write write;
    std::optional<std::string> before;  // what is at the target first
  };
  const Case cases[] = {
      {"replace", write_file_atomic, "old content"},
      {"replace nothing", write_file_atomic, std::nullopt},
      {"create", create_file_atomic, std::nullopt},
  };
  for (const Case& c : cases) {
    int steps = 0;
    {
      ScratchDir dir;
      auto fs = FaultyFileSystem::passing();
      EXPECT_TRUE(c.write(*fs, dir.path() / "f/target", "new content")) << c.name;
      steps = fs->steps();
    }
    for (const bool kill : {true, false}) {
      for (int step = 0; step <= steps; ++step) {
        SCOPED_TRACE(testing::Message() << c.name << (kill ? ", killed before " : ", fails at ") << step);
        ScratchDir dir;
        if (c.before) dir.write("f/target", *c.before);
        auto fs = kill ? FaultyFileSystem::stopping_from(step) : FaultyFileSystem::failing_at(step);
        const Result<void> result = c.write(*fs, dir.path() / "f/target", "new content");
        const bool written = result.is_ok();
        const std::string found = dir.read("f/target");
        // The reason is the failing step's own, never that of the tidying
        // after it (a removal of a temporary that was never made).
        if (!kill && !written) EXPECT_NE(result.reason().find("Input/output error"), std::string::npos) << result.reason();
        if (kill) {
          EXPECT_TRUE(found == "new content" || found == c.before.value_or(""));
          continue;
        }
        // A failed flush of the folder comes after the rename: the new file
        // is there, but the write says it may not survive a power cut.
        const bool after_rename = step < steps && fs->log()[step].starts_with("flush_folder ");
        EXPECT_TRUE(found == (written || after_rename ? "new content" : c.before.value_or(""))) << found;
        // Only a failing removal can leave the temporary behind.
        const bool removal_failed = step < steps && fs->log()[step].starts_with("remove ");
        if (!removal_failed) {
          EXPECT_LE(dir.files().size(), 1u);
        }
      }
    }
  }

  ScratchDir dir;
  dir.write("taken", "first");
  EXPECT_FALSE(create_file_atomic(*posix_file_system(), dir.path() / "taken", "second"));
  EXPECT_EQ(dir.read("taken"), "first");
  EXPECT_EQ(dir.files(), std::vector<std::string>{"taken"});
}

}  // namespace
}  // namespace quorv
