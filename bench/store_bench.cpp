// The account store's save and load beside the bare cost of the same file
// work: the five files written as flushed temporaries and renamed (then the
// two folders flushed, as any durable replace needs), and read back. Both
// sides encode and decode the same records, so the ratio is the price of the
// store's commit protocol and bookkeeping alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/store.h"
#include "records/layout.h"

namespace quorv {
namespace {

// Four characters with full equipment, some inventory and affects, and a
// storage half full: the shape of an account that has been played.
Account realistic_account() {
  // The braces initialise what is not set below, so the encoded records hold no leftover memory.
  Account a{};
  a.username.set("PLAYERONE");
  a.password.set("secret");
  a.cash = 1500;
  a.storageGold = 2'000'000;
  for (std::size_t i = 0; i < kStoragePlaces / 2; ++i)
    a.storageItems[i] = Item{static_cast<std::uint16_t>(400 + i), 1, 2, 3, 4, 5, 6};
  for (std::size_t slot = 0; slot < kCharacterSlots; ++slot) {
    Player& p = a.characters[slot];
    p.base.name.set("Hero" + std::to_string(slot));
    p.base.gold = 123456;
    p.base.baseStatus.level = 300;
    for (std::size_t i = 0; i < kEquipPlaces; ++i)
      p.base.equips[i] = Item{static_cast<std::uint16_t>(1000 + i), 43, 9, 0, 0, 0, 0};
    for (std::size_t i = 0; i < 40; ++i)
      p.base.inventory[i] = Item{static_cast<std::uint16_t>(2000 + i), 0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < 10; ++i) p.affects[i] = Affect{static_cast<std::uint8_t>(i), 1, 10, 3600};
  }
  return a;
}

// Gives each benchmark an empty folder and removes it with all its contents at the end of the
// scope.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorv-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern holds
    // the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload reports a failure instead of throwing, because an exception that
    // leaves a destructor ends the program.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The order matters to the bare benchmarks: entry 0 is the account and entry slot + 1 is that
// character's file, so more than four character slots would need more entries.
const std::array<std::string, 5> kFiles = {"Account.bin", "Chars/0.bin", "Chars/1.bin", "Chars/2.bin", "Chars/3.bin"};

// A rename changes a folder's entries, not the file's contents, so it lasts through a crash only
// once the folder itself is flushed.
void flush_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(fd);
  ::close(fd);
}

// The flush has to come before the caller's rename, or a crash could leave the final name on
// incomplete contents. A short write throws.
void write_flushed(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("write");
  ::fsync(fd);
  ::close(fd);
}

std::string read_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  struct stat st {};
  ::fstat(fd, &st);
  // The spare byte keeps the last read from being one of length zero, so its 0 means end of file:
  // a 100-byte file gets a buffer of 101, reads 100, then 0, and is cut back to 100.
  std::string content(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t used = 0;
  for (ssize_t n; (n = ::read(fd, content.data() + used, content.size() - used)) > 0;)
    used += static_cast<std::size_t>(n);
  ::close(fd);
  content.resize(used);
  return content;
}

// A view without a copy, valid only as long as the string lives.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Folder and account are made outside the timed loop, while encoding is inside it as part of each
// save. All five temporaries are written before the first rename, so no file of the previous pass
// is replaced while a new one is still being written.
void BM_BareWrite(benchmark::State& state) {
  TempFolder dir;
  const std::filesystem::path folder = dir.path() / "bare";
  std::filesystem::create_directories(folder / "Chars");
  const Account account = realistic_account();
  for (auto _ : state) {
    write_flushed(folder / ".tmp-0", encode_account(account));
    for (std::size_t slot = 0; slot < kCharacterSlots; ++slot) {
      write_flushed(folder / (".tmp-" + std::to_string(slot + 1)), encode_player(account.characters[slot]));
    }
    for (std::size_t i = 0; i < kFiles.size(); ++i) {
      // Temporary i becomes entry i of kFiles: .tmp-0 turns into Account.bin and .tmp-3 into
      // Chars/2.bin. The temporaries lie in the same folder tree because rename cannot cross file
      // systems.
      std::filesystem::rename(folder / (".tmp-" + std::to_string(i)), folder / kFiles[i]);
    }
    // The renames took entries out of folder and put four of them into Chars, so both folders have
    // changed and need a flush.
    flush_folder(folder / "Chars");
    flush_folder(folder);
  }
}

// The first pass finds an empty store; later ones save the same account over the one already
// there, as the bare benchmark does with its files.
void BM_SaveAccount(benchmark::State& state) {
  TempFolder dir;
  AccountStore store(dir.path());
  const Account account = realistic_account();
  for (auto _ : state) {
    if (!store.save_account(account)) state.SkipWithError("save failed");
  }
}

// The store writes the files once, before timing, so both read benchmarks work from the same
// account.
void BM_BareRead(benchmark::State& state) {
  TempFolder dir;
  AccountStore store(dir.path());
  if (!store.save_account(realistic_account())) state.SkipWithError("save failed");
  // Spells out where the store keeps this account, so a new user name in realistic_account or a
  // new store layout has to be followed here.
  const std::filesystem::path folder = dir.path() / "account/P/PLAYERONE";
  for (auto _ : state) {
    // The string from read_file lives until the end of the statement, long enough for the decoder
    // to read through the span.
    Account account = decode_account_image(bytes_of(read_file(folder / kFiles[0])));
    for (std::size_t slot = 0; slot < kCharacterSlots; ++slot) {
      account.characters[slot] = decode_player_image(bytes_of(read_file(folder / kFiles[slot + 1])));
    }
    benchmark::DoNotOptimize(account);
  }
}

// The name has to be the one realistic_account sets, or there is nothing to load.
void BM_LoadAccount(benchmark::State& state) {
  TempFolder dir;
  AccountStore store(dir.path());
  if (!store.save_account(realistic_account())) state.SkipWithError("save failed");
  for (auto _ : state) {
    Result<Account> account = store.load_account("PLAYERONE");
    benchmark::DoNotOptimize(account);
  }
}

// Saves wait on the disk, so wall time is what counts.
BENCHMARK(BM_BareWrite)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
// Same settings as the bare write, so the two can be divided directly. Nine repetitions are run
// and only their aggregates, such as mean and median, are printed.
BENCHMARK(BM_SaveAccount)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRead)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
// Compare with BM_BareRead, which is also reported in microseconds.
BENCHMARK(BM_LoadAccount)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorv
