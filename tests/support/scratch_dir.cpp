/*
 * Owns a temporary folder for one test and gives access to files by relative path. The constructor
 * creates the folder, the members resolve paths against it, and the destructor removes the tree.
 */
#include "support/scratch_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quorv {

ScratchDir::ScratchDir() {
  // mkdtemp replaces the six X characters in place, so the string must be writable and holds the
  // real folder name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "quorv-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void ScratchDir::write(const std::filesystem::path& relative, std::string_view data) const {
  const std::filesystem::path target = path_ / relative;
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string ScratchDir::read(const std::filesystem::path& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> ScratchDir::files() const {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
    if (entry.is_regular_file()) found.push_back(entry.path().lexically_relative(path_).string());
  }
  // Directory iteration has no specified order, so sorting is what lets tests compare whole lists.
  std::sort(found.begin(), found.end());
  return found;
}

std::set<std::string> folder_listing(const std::filesystem::path& dir) {
  std::set<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    paths.insert(std::filesystem::relative(entry.path(), dir).string());
  }
  return paths;
}

}  // namespace quorv
