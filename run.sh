#!/usr/bin/env bash
# Runs quorvd with DIR as its working directory, building it first (Release)
# only when the binary is missing or older than a source file, or when
# --build is given. Missing Debian packages are installed only for a build.
# Usage: ./run.sh [--build] [DIR]     (DIR defaults to ./data and is created if missing)
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
force=0
if [ "${1:-}" = "--build" ]; then force=1; shift; fi
dir="${1:-$root/data}"
binary="$root/build/quorvd"

stale() {
  [ ! -x "$binary" ] && return 0
  [ -n "$(find "$root/src" "$root/tools" "$root/CMakeLists.txt" -newer "$binary" -print -quit)" ]
}

if [ "$force" -eq 1 ] || stale; then
  . "$root/scripts_common.sh"
  quorv_need_packages
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORV_TESTS=OFF -DQUORV_BENCH=OFF >/dev/null
  cmake --build "$root/build" --target quorvd quorvctl
fi
mkdir -p "$dir"
cd "$dir"
exec "$binary"
