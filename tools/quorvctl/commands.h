// The commands of quorvctl, each a function of its arguments (the words after
// the command's own) that answers the process exit status.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <span>
#include <string_view>

#include "admin/admin_protocol.h"

namespace quorv::ctl {

using Args = std::span<const std::string_view>;

// Exit statuses: done; something is wrong or was refused; a bad command line;
// a change refused that may pass if tried again later (the player is online,
// writes are held), nothing changed; no answer in time, so whether a change
// was made is unknown (the activity log tells).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitRetryLater = 3;
inline constexpr int kExitUnknown = 4;

// Through the running server's admin console (console_client.cpp). `words`
// is the whole request: the command's words, then its arguments.
int ask_server(Args words);
// account show: the server's answer while it runs, else the files.
int show_account(Args args);
// A command that runs long (a backup): its progress lines go to standard
// error as they arrive, and there is no deadline for the whole, only for a
// silence. Nothing, after saying why on standard error, when no reply came.
std::optional<AdminReply> ask_long(Args words);

// backup DIR | backup --archive FILE (backup.cpp).
int take_backup(Args args);
// The folder quorvctl was started in, before -C: paths the operator typed
// are taken from there.
std::filesystem::path& caller_folder();

// Reading a working directory without the server (offline.cpp).
// Its secrets hidden unless `secrets` (admin/account_secrets.h).
int show_stored_account(std::string_view name, bool secrets);
int list_accounts(Args args);
int check_store(Args args);

// The process id of a server holding the working directory, said on
// standard error with what it means for this command; nothing when none
// does (offline.cpp).
std::optional<std::string> note_running_server(std::string_view meaning);

// journal verify | show | salvage (journal.cpp).
int journal_command(Args args);

// Single files (files.cpp).
// When root wrote the file into a folder another user owns (sudo quorvctl in
// the service user's folder), gives it to that user: a root-owned file there
// is one the server cannot read or replace.
bool give_to_folder_owner(const std::filesystem::path& path);
// cipher.bin and senhamestre.txt: mode 0640 whatever the umask and, when root
// writes one into a folder another user owns, that user's. `replace`: an
// existing file is replaced, else left alone (false).
bool write_secret_file(const std::filesystem::path& path, std::string_view data, bool replace);
int check_template(Args args);
int new_template(Args args);
int new_cipher(Args args);

}  // namespace quorv::ctl
