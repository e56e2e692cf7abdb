// Results that say what went wrong. A store read answers found, absent or
// unreadable (with the reason); a write answers an IoStatus. Both must be looked
// at: a caller that drops one would treat a damaged account like a missing
// one and write a new one over it.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quorv {

class [[nodiscard]] IoStatus {
 public:
  static IoStatus ok() { return IoStatus({}); }
  static IoStatus failure(std::string reason) { return IoStatus(std::move(reason)); }

  bool is_ok() const { return !reason_; }
  explicit operator bool() const { return is_ok(); }
  // Empty for a success.
  const std::string& reason() const {
    static const std::string none;
    return reason_ ? *reason_ : none;
  }

 private:
  explicit IoStatus(std::optional<std::string> reason) : reason_(std::move(reason)) {}
  std::optional<std::string> reason_;
};

// What a read found: the value, nothing at all, or something that exists but
// cannot be read or understood (then the reason says why).
template <typename T>
class [[nodiscard]] Loaded {
 public:
  enum class Kind { kFound, kAbsent, kUnreadable };

  static Loaded found(T value) { return Loaded(Kind::kFound, std::move(value), {}); }
  static Loaded absent() { return Loaded(Kind::kAbsent, std::nullopt, {}); }
  static Loaded unreadable(std::string reason) { return Loaded(Kind::kUnreadable, std::nullopt, std::move(reason)); }

  Kind kind() const { return kind_; }
  bool is_found() const { return kind_ == Kind::kFound; }
  bool is_absent() const { return kind_ == Kind::kAbsent; }
  bool is_unreadable() const { return kind_ == Kind::kUnreadable; }
  explicit operator bool() const { return is_found(); }
  bool has_value() const { return is_found(); }

  // Only for a found value.
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  std::optional<T>& value() { return value_; }
  const std::optional<T>& value() const { return value_; }

  // Empty unless unreadable.
  const std::string& reason() const { return reason_; }

 private:
  Loaded(Kind kind, std::optional<T> value, std::string reason)
      : kind_(kind), value_(std::move(value)), reason_(std::move(reason)) {}

  Kind kind_;
  std::optional<T> value_;
  std::string reason_;
};

}  // namespace quorv
