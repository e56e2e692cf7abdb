#!/usr/bin/env bash
# Builds quorvd (Release) and runs it with DIR as its working directory.
# Usage: ./run.sh [DIR]     (DIR defaults to ./data and is created if missing)
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
. "$root/scripts_common.sh"
quorv_need_packages
dir="${1:-$root/data}"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORV_TESTS=OFF -DQUORV_BENCH=OFF >/dev/null
cmake --build "$root/build" --target quorvd quorvctl
mkdir -p "$dir"
cd "$dir"
exec "$root/build/quorvd"
