# Shared by the scripts: where things are, and installing what is missing.
# shellcheck shell=bash

KORVAL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Everything a build, the tests, the benchmarks and a headless desktop need.
KORVAL_PACKAGES=(
  build-essential cmake
  qt6-base-dev qt6-multimedia-dev qt6-tools-dev qt6-l10n-tools
  libbenchmark-dev
  g++-mingw-w64-x86-64
  xvfb xauth trayer xdotool x11-utils imagemagick
  sox pulseaudio pulseaudio-utils
  fonts-dejavu-core
)

korval_log() { printf '==> %s\n' "$*" >&2; }

# Installs the missing packages with apt-get; silent when nothing is missing.
korval_ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { korval_log "missing packages (run as root): ${missing[*]}"; return 1; }
    sudo=(sudo)
  fi
  korval_log "installing: ${missing[*]}"
  local log
  log=$(mktemp)
  if ! { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
         "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    korval_log "package installation failed"
    return 1
  fi
  rm -f "$log"
}

# Configures and builds into the given folder; extra arguments go to cmake.
korval_build() {
  local dir=$1
  shift
  cmake -S "$KORVAL_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)" -- --no-print-directory
}
