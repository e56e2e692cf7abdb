// Reading the operator's text files: byte-order marks, numbered lines and the
// warnings that name file and line.
#include "base/text_file.h"

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace quorv {
namespace {

TEST(TextFile, ByteOrderMarkAtTheStartOnlyIsDropped) {
  struct Case {
    std::string content;
    std::optional<std::string> read;
  };
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBFjoe pw\n", "joe pw\n"},
      {"\xEF\xBB\xBF", ""},
      {"joe\xEF\xBB\xBF pw", "joe\xEF\xBB\xBF pw"},  // inside the text it is text
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // one mark, not every one
      {"\xEF\xBB", std::nullopt},                       // not UTF-8: absent
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    dir.write("f.txt", c.content);
    EXPECT_EQ(read_text_file(dir.path() / "f.txt"), c.read) << testing::PrintToString(c.content);
  }
}

TEST(TextFile, DataLinesKeepTheirNumbersInTheFile) {
  const std::vector<TextLine> lines = data_lines("# comment\n\n  a = 1 \r\n\t\nb\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].number, 3u);
  EXPECT_EQ(lines[0].text, "a = 1");
  EXPECT_EQ(lines[1].number, 5u);
  EXPECT_EQ(lines[1].text, "b");
}

TEST(TextFile, WarningsNameTheFileAsTypedFromTheWorkingFolder) {
  Warnings warnings;
  warn_at(&warnings, "./serverip.txt", 4, "x");
  warn_at(&warnings, "./../../serverlist.txt", 1, "y");
  warn_at(nullptr, "ignored.txt", 1, "z");
  EXPECT_EQ(warnings, (Warnings{"AVISO: serverip.txt linha 4: x", "AVISO: ../../serverlist.txt linha 1: y"}));
}

}  // namespace
}  // namespace quorv
