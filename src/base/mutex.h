// A mutex the thread-safety analysis knows (base/thread_annotations.h), its
// scoped holder, and a condition variable over it. The standard library's
// own carry no annotations, so a lock taken through them would be invisible
// to the check.
#pragma once

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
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
  friend class CondVar;

  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
};

// A condition variable over a Mutex. The waits take no predicate: callers
// loop on their condition (`while (!ready_) ready_changed_.wait();`) in
// code the analysis sees, so the fields the condition reads are checked
// against the lock like any other access. Every wait needs the mutex held.
class CondVar {
 public:
  explicit CondVar(Mutex& mutex) : mutex_(mutex) {}
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void wait() { wait_until(std::chrono::steady_clock::time_point::max()); }
  // Returns when signalled (or spuriously), or at the deadline: false once
  // it has passed, whatever the condition.
  bool wait_until(std::chrono::steady_clock::time_point deadline) {
    mutex_.assert_held();
    mutex_.owner_.store({}, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(mutex_.mutex_, std::adopt_lock);
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      condition_.wait(lock);
    } else {
      condition_.wait_until(lock, deadline);
    }
    lock.release();
    mutex_.owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return std::chrono::steady_clock::now() < deadline;
  }
  bool wait_for(std::chrono::steady_clock::duration pause) {
    return wait_until(std::chrono::steady_clock::now() + pause);
  }
  void signal() { condition_.notify_one(); }
  void signal_all() { condition_.notify_all(); }

 private:
  Mutex& mutex_;
  std::condition_variable condition_;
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
