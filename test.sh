#!/usr/bin/env bash
# Builds everything and runs the whole test suite twice: once as built for
# release, once under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
. "$root/scripts_common.sh"
quorv_need_packages
jobs="$(nproc)"

run_suite() {
  local build="$1"; shift
  cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
  cmake --build "$build" -j "$jobs"
  ctest --test-dir "$build" --output-on-failure -j "$jobs"
}

echo "== layers =="
"$root/tools/check_layers.sh"
echo "== tests (release build) =="
run_suite "$root/build" -DCMAKE_BUILD_TYPE=Release
echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer) =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DQUORV_SANITIZE=ON -DQUORV_BENCH=OFF
