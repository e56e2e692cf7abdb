#include "base/threads.h"

#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "base/console.h"

namespace quorv {

void spawn_detached(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error&) {
    console_err("failed to spawn thread");
    console_flush();  // abort skips the flush that runs at exit
    std::abort();
  }
}

}  // namespace quorv
