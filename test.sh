#!/usr/bin/env bash
# Builds and runs the test suite four ways: everything as built for release;
# everything under AddressSanitizer + UndefinedBehaviorSanitizer; the
# integration tests (the stress test among them) under ThreadSanitizer; and
# with clang, the server and its tools under the lock-contract check
# (-Wthread-safety as errors) and the fuzz targets, each replaying its
# regression inputs and then fuzzing for a few seconds (QUORV_FUZZ_SECONDS,
# default 5).
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
. "$root/scripts_common.sh"
quorv_need_packages
quorv_need_fuzz_packages
quorv_need_test_packages
jobs="$(nproc)"

stage_start=$SECONDS
stage() {
  [ -n "${stage_name:-}" ] && echo "== $stage_name: $((SECONDS - stage_start)) s"
  stage_name="$1"
  stage_start=$SECONDS
  [ -n "$stage_name" ] && echo "== $stage_name =="
  return 0
}

# Where ccache is installed, rebuilds of the four configurations reuse it.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

configure() {
  local build="$1"; shift
  cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" "$@" >/dev/null
}

run_suite() {
  local build="$1"; shift
  configure "$build" "$@"
  cmake --build "$build" -j "$jobs"
  ctest --test-dir "$build" --output-on-failure -j "$jobs"
}

stage "layers and the production build's needs"
"$root/tools/check_layers.sh"
"$root/tools/check_production_build.sh"

stage "tests (release build)"
run_suite "$root/build" -DCMAKE_BUILD_TYPE=Release -DQUORV_TESTS=ON -DQUORV_BENCH=ON

stage "tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DQUORV_SANITIZE=ON -DQUORV_BENCH=OFF

stage "integration and stress tests (ThreadSanitizer)"
# The server runs in child processes whose standard error the tests
# capture, so every report goes to a file of its own, checked below.
tsan="$root/build-tsan"
configure "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORV_TSAN=ON -DQUORV_BENCH=OFF
cmake --build "$tsan" -j "$jobs" --target quorvd quorvctl integration_tests
rm -rf "$tsan/tsan-reports" && mkdir -p "$tsan/tsan-reports"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 log_path=$tsan/tsan-reports/report" \
  ctest --test-dir "$tsan" -L integration --output-on-failure -j "$jobs"
if compgen -G "$tsan/tsan-reports/report*" >/dev/null; then
  cat "$tsan"/tsan-reports/report*
  exit 1
fi

stage "lock contracts and fuzz targets (clang: -Wthread-safety as errors, regression inputs, short runs)"
fuzz="$root/build-fuzz"
CC=clang CXX=clang++ configure "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORV_FUZZ=ON -DQUORV_TESTS=OFF \
  -DQUORV_BENCH=OFF
# The server and its tools build with every lock contract checked
# (CMakeLists.txt turns -Wthread-safety into errors under clang).
cmake --build "$fuzz" -j "$jobs" --target quorvd quorvctl fuzz_targets
# And the check is live: a read of a guarded field without the lock must
# fail to build, with the analysis's own error: the state lock's and the
# journal writer's.
for probe in "lock_contract_probe:world.lock" "writer_lock_probe:queue.mutex_"; do
  output="$(cmake --build "$fuzz" --target "${probe%%:*}" 2>&1 || true)"
  if ! grep -q "requires holding mutex '${probe#*:}'" <<<"$output"; then
    echo "$output" | tail -n 20
    echo "${probe%%:*}: the lock-contract check did not catch a read without the lock"
    exit 1
  fi
done
echo "lock contracts: checked (an unlocked read fails the build)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for name in $(quorv_fuzz_names "$root"); do
  log="$work/$name.log"
  if ! quorv_fuzz_replay "$root" "$fuzz" "$name" >"$log" 2>&1 ||
     ! quorv_fuzz_run "$root" "$fuzz" "$name" "${QUORV_FUZZ_SECONDS:-5}" "$work/$name" >>"$log" 2>&1; then
    tail -n 60 "$log"
    rm -rf "$fuzz/findings-$name" && cp -r "$work/$name/findings" "$fuzz/findings-$name" 2>/dev/null || true
    echo "fuzz_$name failed; what it found is kept in $fuzz/findings-$name"
    exit 1
  fi
  echo "fuzz_$name: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -n 1)"
done
stage ""
