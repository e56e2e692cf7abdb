// The working folder of a fuzz target. Readers and handlers use paths
// relative to the working directory, so the target moves into a folder of its
// own for the life of the process and clears it between inputs: nothing
// lands in the folder the fuzzer was started from, and no input sees files an
// earlier one left.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace quorv::fuzzing {

class FuzzDir {
 public:
  // Creates the folder and makes it the working directory; the first call
  // does, later ones answer the same folder. It lives in /dev/shm when there
  // is one, so the flushes of every file replacement cost nothing, and is
  // removed when the process exits normally.
  static FuzzDir& enter();

  const std::filesystem::path& path() const { return path_; }
  // Writes the file at the relative path, creating its folders.
  void write(const std::filesystem::path& relative, std::string_view data) const;

  // Remembers every file in the folder now as the state restore() returns
  // to; until then that state is an empty folder.
  void snapshot();
  // Brings the folder back to the snapshot. Only what differs is touched,
  // which costs far less than writing the snapshot anew for every input.
  void restore() const;

 private:
  FuzzDir();
  ~FuzzDir();

  std::filesystem::path path_;
  std::map<std::filesystem::path, std::string> files_;  // relative path, content
};

}  // namespace quorv::fuzzing
