# Shared by run.sh and test.sh: installs the Debian packages the build needs.
quorv_need_packages() {
  local missing=()
  for pkg in cmake ninja-build g++ pkg-config libfmt-dev libsodium-dev libgtest-dev libbenchmark-dev libsqlite3-dev; do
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
