// A mutex the thread-safety analysis knows (base/thread_annotations.h), and
// its scoped holder. The standard library's own carry no annotations, so a
// lock taken through them would be invisible to the check.
#pragma once

#include <atomic>
#include <cassert>
#include <mutex>
#include <thread>

#include "base/thread_annotations.h"

namespace quorv {

class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  void unlock() RELEASE() {
    owner_.store({}, std::memory_order_relaxed);
    mutex_.unlock();
  }

  // Tells the analysis what it cannot see for itself: that a context built
  // from a world whose lock the caller holds (a Request, an
  // OperationContext) names that same lock. Checked when assertions are on.
  void assert_held() const ASSERT_CAPABILITY(this) {
    assert(owner_.load(std::memory_order_relaxed) == std::this_thread::get_id());
  }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
};

// Holds the mutex for its lifetime.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace quorv
