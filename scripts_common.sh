# Shared by run.sh and test.sh: installs the Debian packages the build needs.
quorv_install_missing() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

# What the server and quorvctl build with, and nothing more: README's
# day-one install line names exactly these (tools/check_production_build.sh).
quorv_server_packages=(cmake ninja-build g++ pkg-config libfmt-dev libsodium-dev libcivetweb-dev)

quorv_need_packages() {
  quorv_install_missing "${quorv_server_packages[@]}"
}

# What the tests and the benchmarks build with (GoogleTest, Google
# Benchmark, SQLite for the load benchmark's comparison, an HTTP client that
# is not the panel's own library), and what the panel tests run: a real
# Prometheus text parser and a headless browser.
quorv_need_test_packages() {
  quorv_install_missing libgtest-dev libbenchmark-dev libsqlite3-dev libcpp-httplib-dev \
    python3 python3-prometheus-client chromium
}

# The fuzz targets build with clang and libFuzzer.
quorv_need_fuzz_packages() {
  quorv_install_missing clang libclang-rt-14-dev
}

# The fuzz targets, by name: tests/fuzz/<name>_fuzz.cpp builds
# <build>/fuzz/fuzz_<name>.
quorv_fuzz_names() {
  local f
  for f in "$1"/tests/fuzz/*_fuzz.cpp; do basename "$f" _fuzz.cpp; done
}

# quorv_fuzz_run ROOT BUILD NAME SECONDS WORK [libFuzzer options...]
# Runs one fuzz target from its seeds in the tree. What it learns goes to
# WORK/corpus and what it finds to WORK/findings, never into the tree; WORK
# must be an absolute path, since the targets work in a folder of their own.
# An input runs in milliseconds; the 60 s limit is for hangs, and leaves room
# for a machine busy with builds.
quorv_fuzz_run() {
  local root="$1" build="$2" name="$3" seconds="$4" work="$5"
  shift 5
  mkdir -p "$work/corpus" "$work/findings"
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -max_len=20000 \
    -print_final_stats=1 -artifact_prefix="$work/findings/" "$@" "$work/corpus" "$root/tests/fuzz/corpus/$name"
}

# quorv_fuzz_replay ROOT BUILD NAME
# Runs the target once on each input of tests/fuzz/regressions/NAME.
quorv_fuzz_replay() {
  local root="$1" build="$2" name="$3"
  local inputs=("$root/tests/fuzz/regressions/$name"/*)
  [ -e "${inputs[0]}" ] || return 0
  "$build/fuzz/fuzz_$name" -timeout=60 "${inputs[@]}"
}
