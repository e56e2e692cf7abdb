// What a warning is about, named where it is raised: the activity log's
// warning functions take one, and quorvd_warnings_total counts each warning
// under it there. Never worked out from a line's text: texts change, and a
// line nobody matched would be counted as something else.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quorv {

enum class WarningKind : std::size_t {
  kConnectionRefused,  // a peer refused: not allowed, or no free slot
  kChecksum,           // frames whose checksum fails
  kInternalError,      // a fault contained in a request, a duty or the console
  kSaveRefused,        // a save that did not match the player's state
  kDisk,               // the journal or a file that cannot be written or read
  kImport,             // an import file moved to err, waiting, or cut
  kConfiguration,      // a configuration file with lines left out or values replaced
  kLoginLocked,        // an account locked by wrong passwords
  kConsole,            // an admin console command refused
  kBackup,             // a backup refused or failed, or left behind
  kRecovery,           // start-up replayed the journal
  kStop,               // an orderly stop that could not do everything
  kStartUp,            // a start-up that failed
  kConsoleOutput,      // console lines dropped: nothing read them
};

// The label of each kind, in the enum's order: the `kind` of the metric.
inline constexpr std::array<std::string_view, 14> kWarningKindLabels = {
    "conexao_recusada", "checksum",      "erro_interno", "gravacao_recusada", "disco",  "importacao",
    "configuracao",     "login_bloqueado", "console",    "copia_seguranca",   "recuperacao", "parada",
    "partida",          "saida_descartada",
};
static_assert(kWarningKindLabels.size() == static_cast<std::size_t>(WarningKind::kConsoleOutput) + 1,
              "one label per kind");

constexpr std::string_view warning_kind_label(WarningKind kind) {
  return kWarningKindLabels[static_cast<std::size_t>(kind)];
}

}  // namespace quorv
