#!/usr/bin/env bash
# A long fuzzing campaign: each target in turn (all of them, or those named)
# for SECONDS (default 600), one at a time.
#
#   tools/fuzz_campaign.sh [SECONDS] [NAME...]
#
# The corpus each target builds up is kept between campaigns in
# fuzz-work/<name>/corpus (outside git). Every finding is copied into
# tests/fuzz/regressions/<name>/, so ./test.sh replays it from then on: fix
# the fault, then commit the input with the fix. Prints, per target, the
# executions, coverage (cov: edges, ft: features) and corpus size reached.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts_common.sh"
quorv_need_packages
quorv_need_fuzz_packages

seconds="${1:-600}"
[ $# -gt 0 ] && shift
names=("$@")
[ ${#names[@]} -gt 0 ] || mapfile -t names < <(quorv_fuzz_names "$root")

build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORV_FUZZ=ON \
  -DQUORV_TESTS=OFF -DQUORV_BENCH=OFF >/dev/null
cmake --build "$build" -j 2 --target fuzz_targets

status=0
for name in "${names[@]}"; do
  work="$root/fuzz-work/$name"
  log="$work/campaign.log"
  mkdir -p "$work"
  echo "== fuzz_$name: ${seconds} s (log: $log)"
  # A finding stops the run; the campaign goes on with the next target.
  quorv_fuzz_run "$root" "$build" "$name" "$seconds" "$work" >"$log" 2>&1 || status=1
  grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb|stat::slowest_unit_time_sec' "$log" || true
  echo "corpus: $(find "$work/corpus" -type f | wc -l) inputs"
  shopt -s nullglob
  # Slow units are kept in findings/ for a look, but are no faults: on a
  # loaded machine a nice'd fuzzer can wait seconds for the processor.
  for finding in "$work"/findings/{crash,leak,oom,timeout}-*; do
    mkdir -p "$root/tests/fuzz/regressions/$name"
    cp "$finding" "$root/tests/fuzz/regressions/$name/"
    echo "FINDING: $finding (copied into tests/fuzz/regressions/$name)"
    status=1
  done
  shopt -u nullglob
done
exit $status
