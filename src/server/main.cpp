// quorvd: the account and character database server of the game world.
// No arguments and no environment settings: everything comes from the files
// of the working directory.
#include <sodium.h>

#include <csignal>
#include <memory>

#include "config/cipher_file.h"
#include "config/master_password.h"
#include "base/console.h"
#include "server/server.h"
#include "server/startup.h"

int main() {
  // A peer or a console pipe that goes away must never kill the server.
  std::signal(SIGPIPE, SIG_IGN);
  if (sodium_init() < 0) {
    quorv::console_err("Falha ao iniciar libsodium");
    return 1;
  }
  auto state = std::make_unique<quorv::ServerState>();
  std::string error;
  if (!quorv::load_cipher_table("cipher.bin", state->settings.cipher, error)) {
    quorv::say_err("Falha ao ler cipher.bin: {}", error);
    quorv::console_flush();
    return 1;
  }
  state->settings.masterPassword.configure(quorv::load_master_password_hash("senhamestre.txt"));
  quorv::load_start_up_files(*state);
  // Saves a kill or a power cut left in the journal reach the account files
  // before any game server can load them.
  if (const std::uint64_t recovered = state->store.recover(); recovered > 0) {
    quorv::say_err("AVISO: recuperados {} registros do diário", recovered);
  }
  state->store.start_journal();
  return quorv::run_server(*state);
}
