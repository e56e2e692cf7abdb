/*
 * Blocks and waits on one shared signal set, because sigwait needs its signals blocked beforehand:
 * an unblocked one could take its default action and end the process.
 */
#include "server/service_signals.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>

namespace quorv {
namespace {

sigset_t service_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void block_service_signals() {
  const sigset_t set = service_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

ServiceSignal wait_for_service_signal(const char*& name) {
  const sigset_t set = service_signals();
  int signal = 0;
  // sigwait returns its error number directly, so a nonzero result means no signal was taken.
  while (sigwait(&set, &signal) != 0) {
  }
  switch (signal) {
    case SIGHUP:
      name = "SIGHUP";
      return ServiceSignal::kReload;
    case SIGINT:
      name = "SIGINT";
      return ServiceSignal::kStop;
    default:
      name = "SIGTERM";
      return ServiceSignal::kStop;
  }
}

}  // namespace quorv
