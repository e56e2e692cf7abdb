// The answer of an operation that can fail.
//
// Result<T> is exactly one of three: found, with the value; absent, when
// there is nothing there (a name nobody stored, a file nobody wrote), which
// is no failure; or failed, with the reason, fit for the operator, when
// something is there but cannot be read, or the operation could not be done.
// Result<void>, for an operation that gives no value, is ok or failed, with
// the reason and, for a failed system call, its error number (for a caller
// that acts on the kind of failure, as a copy does when a link cannot be
// made there at all).
//
// Both must be looked at: a caller that drops one would treat a damaged
// account like a missing one and write a new one over it, or take a lost
// save for a kept one.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quorv {

template <typename T>
class [[nodiscard]] Result {
 public:
  enum class Kind { kFound, kAbsent, kFailed };

  static Result found(T value) { return Result(Kind::kFound, std::move(value), {}); }
  static Result absent() { return Result(Kind::kAbsent, std::nullopt, {}); }
  static Result failure(std::string reason) { return Result(Kind::kFailed, std::nullopt, std::move(reason)); }

  Kind kind() const { return kind_; }
  bool is_found() const { return kind_ == Kind::kFound; }
  bool is_absent() const { return kind_ == Kind::kAbsent; }
  bool failed() const { return kind_ == Kind::kFailed; }
  explicit operator bool() const { return is_found(); }

  // Only for a found value.
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // The value when found, else nothing.
  std::optional<T>& value() { return value_; }
  const std::optional<T>& value() const { return value_; }

  // Empty unless failed.
  const std::string& reason() const { return reason_; }

 private:
  Result(Kind kind, std::optional<T> value, std::string reason)
      : kind_(kind), value_(std::move(value)), reason_(std::move(reason)) {}

  Kind kind_;
  std::optional<T> value_;
  std::string reason_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  static Result ok() { return Result({}, 0); }
  static Result failure(std::string reason, int error = 0) { return Result(std::move(reason), error); }

  bool is_ok() const { return !reason_; }
  bool failed() const { return reason_.has_value(); }
  explicit operator bool() const { return is_ok(); }

  // Empty unless failed.
  const std::string& reason() const {
    static const std::string none;
    return reason_ ? *reason_ : none;
  }
  // The system's error number of a failed call; 0 when none was given.
  int error() const { return error_; }

 private:
  Result(std::optional<std::string> reason, int error) : reason_(std::move(reason)), error_(error) {}
  std::optional<std::string> reason_;
  int error_;
};

}  // namespace quorv
