// Must not build: it reads a field of the journal writer's commit queue
// without the queue's lock. ./test.sh builds it under clang and expects
// exactly that error, so the writer's lock contracts are as live as the
// world's (the field is private; opening it up is the probe's only trick).
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#define private public
#include "store/commit_queue.h"
#undef private

std::uint64_t durable_without_lock(quorv::CommitQueue& queue) { return queue.durableNumber_; }

int main() { return 0; }
