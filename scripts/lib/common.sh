# Shared by the scripts: where things are, and installing what is missing.
# shellcheck shell=bash

KORVAL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Everything a build, the tests, the benchmarks and a headless desktop need.
KORVAL_PACKAGES=(
  build-essential cmake
  qt6-base-dev qt6-multimedia-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  qcoro-qt6-dev
  libbenchmark-dev
  xvfb xauth trayer xdotool x11-utils imagemagick openbox weston qt6-wayland
  sox pulseaudio pulseaudio-utils
  fonts-dejavu-core fonts-liberation2
  dpkg-dev file lintian desktop-file-utils appstream man-db groff-base
  dbus-daemon at-spi2-core python3-pyatspi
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

# How build/ is configured when it makes the Debian package (scripts/package
# and scripts/test alike, so neither undoes the other's configuration): for
# /usr, so that the module goes to Debian's multiarch library folder, with
# Debian's hardening flags, and with the test of the unpacked package.
KORVAL_PACKAGE_CONFIG=(-DCMAKE_INSTALL_PREFIX=/usr -DKORVAL_DEB_BUILDFLAGS=ON -DKORVAL_PACKAGE_TEST=ON)

# Makes the Debian package in a built folder with cpack and checks it with
# lintian. Prints the package's path; fails when cpack fails or lintian
# reports an error or missing hardening.
korval_package() {
  local dir=$1 deb log
  deb=$(sed -n 's/^KORVAL_PACKAGE_FILE:INTERNAL=//p' "$dir/CMakeCache.txt")
  [ -n "$deb" ] || { korval_log "$dir is not configured"; return 1; }
  rm -f "$deb"
  log=$dir/cpack.log
  if ! (cd "$dir" && cpack -G DEB) >"$log" 2>&1 || [ ! -f "$deb" ]; then
    cat "$log" >&2
    korval_log "cpack failed"
    return 1
  fi
  korval_log "checking $deb with lintian"
  local report rc=0
  report=$(lintian --fail-on error --display-info "$deb" 2>&1) || rc=$?
  # Root is what the scripts run as; lintian's remark about it is no finding.
  grep -v 'running with root privileges' <<<"$report" >&2 || true
  if [ $rc -ne 0 ]; then
    korval_log "lintian reports errors"
    return 1
  fi
  # Missing hardening is only a warning or a remark to lintian; not to us.
  if grep -q 'hardening-' <<<"$report"; then
    korval_log "lintian reports missing hardening"
    return 1
  fi
  printf '%s\n' "$deb"
}

# Sets KEY=VALUE in [SECTION] of an INI file, keeping every other line;
# creates the section or the file when missing.
korval_ini_set() {
  local file=$1 section=$2 key=$3 value=$4 tmp
  tmp=$(mktemp)
  [ -f "$file" ] || : >"$file"
  awk -v s="$section" -v k="$key" -v v="$value" '
    function lower(x) { return tolower(x) }
    BEGIN { done = 0; insec = 0 }
    /^[ \t]*\[/ {
      if (insec && !done) { print k "=" v; done = 1 }
      name = $0; sub(/^[ \t]*\[/, "", name); sub(/\].*$/, "", name)
      insec = (lower(name) == lower(s))
      print; next
    }
    insec && !done {
      line = $0; sub(/\r$/, "", line); split(line, kv, "=")
      kk = kv[1]; gsub(/^[ \t]+|[ \t]+$/, "", kk)
      if (lower(kk) == lower(k)) { print k "=" v; done = 1; next }
    }
    { print }
    END {
      if (!done) { if (!insec) { if (NR > 0) print ""; print "[" s "]" } print k "=" v }
    }' "$file" >"$tmp" && cat "$tmp" >"$file"
  rm -f "$tmp"
}
