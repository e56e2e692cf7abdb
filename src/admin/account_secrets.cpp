/*
 * Masks the secret fields on a by-value copy, so the caller's own account keeps its real values.
 */
#include "admin/account_secrets.h"

namespace quorv {
namespace {

template <std::size_t N>
void hide(TextField<N>& field) {
  if (!field.empty()) field.set(kHiddenSecret);
}

}  // namespace

Account hide_secrets(Account account) {
  hide(account.password);
  hide(account.blockPassword);
  hide(account.token);
  hide(account.tempkey);
  return account;
}

}  // namespace quorv
