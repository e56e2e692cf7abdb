// Keeping a fault inside one unit of work. Requests and periodic duties run
// with the state lock held and share the state with every game server, so a
// fault in one must neither end the process nor leave the lock taken.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "base/thread_annotations.h"

namespace quorv {

// Runs `work`; a fault it raises comes back as its description instead of
// unwinding further. Runs it with whatever locks the caller holds, so the
// lock contracts of `work` are the caller's to meet; the analysis cannot
// follow a capability through the template.
template <typename Work>
std::optional<std::string> contain_fault(Work&& work) NO_THREAD_SAFETY_ANALYSIS {
  try {
    work();
    return std::nullopt;
  } catch (const std::exception& fault) {
    return std::string(fault.what());
  } catch (...) {
    return std::string("exceção desconhecida");
  }
}

}  // namespace quorv
