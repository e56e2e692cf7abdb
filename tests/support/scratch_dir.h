// A fresh, empty folder under the system temporary folder, removed with
// everything in it when the object goes away. For tests that need files.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorv {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `data` to the file at `relative`, creating its folders.
  void write(const std::filesystem::path& relative, std::string_view data) const;
  // The file's whole content; empty when it cannot be read.
  std::string read(const std::filesystem::path& relative) const;
  // Every regular file below the folder, as paths relative to it, sorted.
  std::vector<std::string> files() const;

 private:
  std::filesystem::path path_;
};

// Every entry below the folder (files and folders), as paths relative to it.
std::set<std::string> folder_listing(const std::filesystem::path& dir);

}  // namespace quorv
