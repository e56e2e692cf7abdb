// Must not build: it reads a field of the journal writer's commit queue
// without the queue's lock. ./test.sh builds it under clang and expects
// exactly that error, so the writer's lock contracts are as live as the
// world's (the field is private; opening it up is the probe's only trick).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Everything the header includes is read first, so the trick below opens up
// the queue alone.
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "store/journal_format.h"

#define private public
#include "store/commit_queue.h"
#undef private

std::uint64_t durable_without_lock(quorv::CommitQueue& queue) { return queue.durableNumber_; }

int main() { return 0; }
