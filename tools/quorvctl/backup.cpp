// quorvctl backup: the running server writes a consistent copy of its world
// into a folder (admin/backup.h); --archive packs that copy into one
// compressed file with the system's tar, beside which the copy is made and
// then removed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "quorvctl/commands.h"

extern char** environ;

namespace quorv::ctl {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsage = "uso: quorvctl backup PASTA | quorvctl backup --archive ARQUIVO.tar.zst|.tar.gz\n";

struct Compression {
  std::string_view suffix;
  std::string_view tarFlag;
  std::string_view program;  // what tar runs to compress
};
constexpr Compression kCompressions[] = {
    {".tar.zst", "--zstd", "zstd"},
    {".tar.gz", "--gzip", "gzip"},
};

bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / std::string(program);
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
  }
  return false;
}

// The path as the operator meant it: relative to where quorvctl started.
fs::path from_caller(std::string_view typed) { return (caller_folder() / std::string(typed)).lexically_normal(); }

// The copy the server made, or an exit status after saying why.
struct Copied {
  int status = kExitOk;
  std::string counts;  // "N contas, N arquivos, N bytes, T s"
};

// `archive`, when the copy is to be packed: the server's audit line names
// it, not the folder where the copy waits for tar.
Copied copy_world(const fs::path& folder, const std::optional<fs::path>& archive = std::nullopt) {
  const std::string target = folder.string();
  std::vector<std::string_view> words = {"backup", target};
  const std::string packed = archive ? archive->string() : std::string();
  if (archive) words.push_back(packed);
  const std::optional<AdminReply> reply = ask_long(words);
  if (!reply) return {kExitFailed, {}};
  if (!reply->ok) {
    std::cerr << "erro: " << reply->message << '\n';
    return {is_retry_later(*reply) ? kExitRetryLater : kExitFailed, {}};
  }
  const std::size_t named = reply->message.find(target + ": ");
  return {kExitOk, named == std::string::npos ? reply->message : reply->message.substr(named + target.size() + 2)};
}

int backup_folder(const fs::path& folder) {
  const Copied copied = copy_world(folder);
  if (copied.status == kExitOk) std::cout << "cópia de segurança completa em " << folder.string() << ": " << copied.counts << '\n';
  return copied.status;
}

// tar writing the folder `member` of `parent` to the open file; its own
// errors reach standard error as they are.
bool run_tar(const Compression& how, const fs::path& parent, const std::string& member, int out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  std::vector<std::string> argv = {"tar", "--create", std::string(how.tarFlag), "--file=-", "-C", parent.string(), member};
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "tar", &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::cerr << "erro: tar: " << std::strerror(spawned) << '\n';
    return false;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The archive, written under a temporary name and renamed once whole and
// flushed: a failure never leaves a file that looks complete.
bool pack(const Compression& how, const fs::path& staging, const std::string& member, const fs::path& archive) {
  const fs::path partial = archive.string() + ".partial";
  // Account files hold passwords: the archive is the owner's alone.
  const int out = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    std::cerr << "erro: " << partial.string() << ": " << std::strerror(errno) << '\n';
    return false;
  }
  bool packed = run_tar(how, staging, member, out);
  if (packed && ::fsync(out) != 0) {
    std::cerr << "erro: " << partial.string() << ": " << std::strerror(errno) << '\n';
    packed = false;
  }
  packed = ::close(out) == 0 && packed;
  std::error_code ec;
  // sudo quorvctl backup into the service user's folder: that user's file.
  packed = packed && give_to_folder_owner(partial);
  if (packed) fs::rename(partial, archive, ec);
  if (!packed || ec) {
    if (ec) std::cerr << "erro: " << archive.string() << ": " << ec.message() << '\n';
    fs::remove(partial, ec);
    return false;
  }
  if (const int folder = ::open(archive.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
    static_cast<void>(::fsync(folder));
    ::close(folder);
  }
  return true;
}

int backup_archive(const fs::path& archive) {
  const std::string name = archive.filename().string();
  const Compression* how = nullptr;
  for (const Compression& each : kCompressions) {
    if (name.size() > each.suffix.size() && name.ends_with(each.suffix)) how = &each;
  }
  if (how == nullptr) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  if (!on_path(how->program)) {
    std::cerr << "erro: " << how->program << " não encontrado; use um arquivo .tar.gz\n";
    return kExitFailed;
  }
  std::error_code ec;
  if (fs::symlink_status(archive, ec).type() != fs::file_type::not_found) {
    std::cerr << "erro: " << archive.string() << " já existe\n";
    return kExitFailed;
  }
  // The copy is made beside the archive, under the name the archive's one
  // folder will have.
  const std::string member = name.substr(0, name.size() - how->suffix.size());
  const fs::path staging = archive.parent_path() / (".quorv-archive-" + member);
  fs::remove_all(staging, ec);
  const Copied copied = copy_world(staging / member, archive);
  bool packed = false;
  const auto packing = std::chrono::steady_clock::now();
  if (copied.status == kExitOk) packed = pack(*how, staging, member, archive);
  const std::chrono::duration<double> packed_in = std::chrono::steady_clock::now() - packing;
  fs::remove_all(staging, ec);
  if (copied.status != kExitOk) return copied.status;
  if (!packed) {
    std::cerr << "erro: falha ao criar " << archive.string() << '\n';
    return kExitFailed;
  }
  // The server's figures time the copy alone; the packing gets a time of its
  // own.
  std::cout << "cópia de segurança completa em " << archive.string() << ": " << copied.counts << " de cópia; arquivo de "
            << fs::file_size(archive, ec) << " bytes, empacotado em " << std::fixed << std::setprecision(1)
            << packed_in.count() << " s\n";
  return kExitOk;
}

}  // namespace

fs::path& caller_folder() {
  static fs::path folder;
  return folder;
}

int take_backup(Args args) {
  if (args.size() == 1 && !args[0].starts_with("-")) return backup_folder(from_caller(args[0]));
  if (args.size() == 2 && args[0] == "--archive") return backup_archive(from_caller(args[1]));
  std::cerr << kUsage;
  return kExitUsage;
}

}  // namespace quorv::ctl
