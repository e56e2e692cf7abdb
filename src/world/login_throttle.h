// Slowing down password guessing: an account that gets too many wrong
// passwords within a window, from any game server, refuses every login for
// a while, as a blocked account does. Off unless configured
// (LoginThrottleRule). Caller holds the state lock for every member.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/server_config.h"

namespace quorv {

// The accounts a lock holds at one moment, for the operators.
struct HeldLogins {
  struct Account {
    std::string name;
    std::time_t until = 0;
  };
  std::size_t count = 0;
  std::vector<Account> first;  // at most the number asked for, by name
};

// The panel and `status` list this many of the accounts a lock holds, and
// count the rest.
inline constexpr std::size_t kListedHeldLogins = 50;

class LoginThrottle {
 public:
  void set_rule(const LoginThrottleRule& rule) { rule_ = rule; }
  const LoginThrottleRule& rule() const { return rule_; }

  // True while the account is locked.
  bool locked(std::string_view name, std::time_t now) const;

  // Counts one wrong password (or relog key). True when it locks the
  // account: the caller logs that once.
  bool count_failure(const std::string& name, std::time_t now);

  // A login that passed forgets the account's earlier failures.
  void forget(const std::string& name) { accounts_.erase(name); }

  // Lifts a lock (or forgets the failures) at once. False when there was
  // nothing to lift.
  bool unlock(const std::string& name, std::time_t now);

  // How many accounts are locked at `now`, and the first `limit` of them by
  // name (the table holds only existing accounts, so it is never larger
  // than the world).
  HeldLogins held(std::time_t now, std::size_t limit) const;

 private:
  struct Attempts {
    std::vector<std::time_t> failures;  // within the window, oldest first
    std::time_t lockedUntil = 0;
  };

  // Drops accounts with neither a lock nor a failure in the window, so the
  // table never holds more than the accounts guessed at lately.
  void prune(std::time_t now);

  LoginThrottleRule rule_;
  std::unordered_map<std::string, Attempts> accounts_;
};

}  // namespace quorv
