/*
 * Gives the process one temporary directory as its working directory and puts its files back to a
 * remembered state on demand. The first enter() creates it, snapshot() keeps the regular files'
 * contents in memory by relative path, and restore() compares the tree with them. Without a
 * snapshot, restore() treats every entry as a stray.
 */
#include "fuzz/fuzz_dir.h"

#include <stdlib.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace quorv::fuzzing {
namespace {

std::filesystem::path temporary_root() {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

}  // namespace

FuzzDir& FuzzDir::enter() {
  static FuzzDir dir;
  return dir;
}

FuzzDir::FuzzDir() {
  std::string pattern = (temporary_root() / "quorv-fuzz-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the buffer must be writable and afterwards holds the
  // real name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = pattern;
  std::filesystem::current_path(path_);
}

FuzzDir::~FuzzDir() {
  std::error_code ec;
  // Step out of the directory before deleting it; the error codes keep failures from throwing out
  // of the destructor.
  std::filesystem::current_path(path_.parent_path(), ec);
  std::filesystem::remove_all(path_, ec);
}

namespace {

std::optional<std::string> content_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

void FuzzDir::snapshot() {
  files_.clear();
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ec)) {
    if (!entry.is_regular_file()) continue;
    if (auto content = content_of(entry.path())) files_.emplace(entry.path().lexically_relative(path_), *content);
  }
}

void FuzzDir::restore() const {
  std::error_code ec;
  std::vector<std::filesystem::path> strays;
  // Starts as every saved file; unchanged ones are struck off below, leaving those missing or
  // altered to be rewritten.
  auto remaining = files_;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ec)) {
    const auto relative = entry.path().lexically_relative(path_);
    // The added slash makes "a" match "a/x" but not "ab/x".
    const bool kept_folder = entry.is_directory() && std::any_of(files_.begin(), files_.end(), [&](const auto& file) {
                               return file.first.native().starts_with(relative.native() + "/");
                             });
    if (kept_folder) continue;
    const auto found = remaining.find(relative);
    if (found == remaining.end()) {
      strays.push_back(entry.path());
      continue;
    }
    if (content_of(entry.path()) == found->second) remaining.erase(found);
  }
  // Strays go after the walk, so the iterator never runs over a tree being deleted, and before the
  // writes, so a stray file cannot block a folder that must be recreated.
  for (const auto& stray : strays) std::filesystem::remove_all(stray, ec);
  for (const auto& [relative, content] : remaining) write(relative, content);
}

void FuzzDir::write(const std::filesystem::path& relative, std::string_view data) const {
  const std::filesystem::path target = path_ / relative;
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  std::ofstream(target, std::ios::binary | std::ios::trunc).write(data.data(), static_cast<std::streamsize>(data.size()));
}

}  // namespace quorv::fuzzing
