// Lock contracts the compiler checks. Clang's -Wthread-safety reads these
// attributes and turns a field touched without its lock, or a function
// called without the lock it requires, into a build error; other compilers
// see nothing.
//
//   int connected GUARDED_BY(lock);          the field needs the lock held
//   void drop(World& w) REQUIRES(w.lock);    so does the caller
//   void take() ACQUIRE(mutex_);             the function returns holding it
#pragma once

#if defined(__clang__)
#define QUORV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QUORV_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) QUORV_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY QUORV_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) QUORV_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) QUORV_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) QUORV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) QUORV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) QUORV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) QUORV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) QUORV_THREAD_ANNOTATION(assert_capability(x))
#define ACQUIRED_AFTER(...) QUORV_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) QUORV_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS QUORV_THREAD_ANNOTATION(no_thread_safety_analysis)
