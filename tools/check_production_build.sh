#!/usr/bin/env bash
# Fails when a production build needs more than README's day-one install
# line gives it. That line must name exactly the packages run.sh installs
# (scripts_common.sh), and the build it configures must succeed with only
# those packages' files in sight: no pkg-config file but libsodium's, and
# neither GoogleTest nor Google Benchmark to be found. It must also plan no
# test and no benchmark.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts_common.sh
. "$root/scripts_common.sh"

fail() { echo "production build: $*"; exit 1; }

readme_line="$(grep -m1 -E '^ +sudo apt-get install ' "$root/README.md" | sed -E 's/^ +sudo apt-get install //')"
[ "$readme_line" = "${quorv_server_packages[*]}" ] ||
  fail "README installs '$readme_line', run.sh installs '${quorv_server_packages[*]}'"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/pkgconfig"
ln -s "$(pkg-config --variable=pcfiledir libsodium)/libsodium.pc" "$work/pkgconfig/"
configure_args="$(grep -m1 -E '^ +cmake -S \. -B build ' "$root/README.md" | sed -E 's/^ +cmake -S \. -B build //')"
# shellcheck disable=SC2086 # the README's arguments, word by word
if ! PKG_CONFIG_LIBDIR="$work/pkgconfig" PKG_CONFIG_PATH="" cmake -S "$root" -B "$work/build" $configure_args \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/configure.log" 2>&1; then
  cat "$work/configure.log"
  fail "README's configure line fails with only the server's packages"
fi
targets="$(ninja -C "$work/build" -t targets all)"
for unwanted in _test: _bench: load_bench: gtest; do
  if grep -q -- "$unwanted" <<<"$targets"; then fail "plans a target matching '$unwanted'"; fi
done
grep -q '^quorvd:' <<<"$targets" || fail "plans no quorvd"
echo "production build: README's packages suffice, and no test or benchmark is built"
