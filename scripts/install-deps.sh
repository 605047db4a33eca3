#!/usr/bin/env bash
# Brings every build, run and test dependency of Kestrel onto a Debian 12 machine.
# Idempotent: when everything is already there it only checks and returns.
#   --play   only what building and playing Kestrel needs
#   --test   everything the tests need as well (the default)
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PREFIX=/usr/local
IMGUI_DIR=${KESTREL_IMGUI_DIR:-/usr/local/src/imgui}
SDL_VERSION=3.2.10
SDL_SOURCE_VERSION=3.2.10+ds-1
IMGUI_SOURCE_VERSION=1.92.2b+ds-1

# What building and playing needs (zenity for the file dialogs; xdg-utils for xdg-open,
# through which the settings window opens "Read me" and its links).
PLAY_PACKAGES=(
  build-essential cmake ninja-build pkg-config dpkg-dev git ccache
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxfixes-dev libxi-dev libxss-dev
  libxkbcommon-dev libxtst-dev libasound2-dev libpulse-dev libudev-dev libdbus-1-dev
  libvulkan-dev libvulkan-volk-dev glslang-tools vulkan-tools
  libmpg123-dev libminizip-dev nlohmann-json3-dev libtinyxml2-dev zlib1g-dev libzstd-dev libwebp-dev
  libfreetype-dev fonts-dejavu-core fonts-wqy-microhei zenity xdg-utils
)
# What the tests add: the test frameworks, the X server and tools that drive windows, the
# cross tools and emulators the processor tests compare against, the validation layers,
# media tools that check recordings and pictures, the checker of the installed menu entry,
# and clang for the fuzz targets.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth x11-apps xdotool vulkan-validationlayers desktop-file-utils
  qemu-user gcc-powerpc-linux-gnu binutils-powerpc-linux-gnu gcc-m68k-linux-gnu binutils-m68k-linux-gnu
  z80asm libz80ex-dev zip unzip zstd flac imagemagick python3 sox lame twolame
  clang-19 libclang-rt-19-dev
)

# --play brings only what building and playing needs (scripts/run.sh); by default the
# test tool chain comes too (scripts/test.sh).
PACKAGES=("${PLAY_PACKAGES[@]}")
case "${1:-}" in
  --play) ;;
  ""|--test) PACKAGES+=("${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [--play|--test]" >&2; exit 2 ;;
esac

log() { echo "install-deps: $*"; }

# apt's progress is long; keep it in a file and show it only when something fails.
quiet() {
  local out; out=$(mktemp)
  if ! "$@" >"$out" 2>&1; then
    tail -n 40 "$out" >&2
    rm -f "$out"
    return 1
  fi
  rm -f "$out"
}

# One query for the whole list: dpkg reads its status database once, where a query a
# package read it some seventy times and made a run with nothing to do take seconds.
missing_packages() {
  local installed
  installed=$(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null | awk '/ install ok installed$/ {print $1}' || true)
  local -A present=()
  local p
  for p in $installed; do present[$p]=1; done
  local missing=()
  for p in "$@"; do
    if [ -z "${present[$p]:-}" ]; then
      missing+=("$p")
    fi
  done
  echo "${missing[@]:-}"
}

# The archive's address is taken from this machine's own source list, so that the
# repository never names a host.
archive_uri() {
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb" && $0 ~ /bookworm/ && $0 !~ /security/ { for (i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
  fi
  echo "$uri"
}

# Source packages only come from the newer suites. Their Release files can carry a
# Valid-Until date that a mirror lets pass (forky and sid are re-signed weekly); a stale
# date must not stop the installation, so that check is off for the deb-src entry only.
# The file is rewritten when it differs from what this script wants, so older machines
# get the current entries too. Returns 0 when it wrote the file.
ensure_sources() {
  local list=/etc/apt/sources.list.d/kestrel.sources
  local uri; uri=$(archive_uri)
  if [ -z "$uri" ]; then echo "install-deps: cannot find the Debian archive in this machine's source list" >&2; exit 1; fi
  local want
  want=$(cat <<SRC
Types: deb
URIs: $uri
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: $uri
Suites: trixie forky sid
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
Check-Valid-Until: no
SRC
)
  if [ -f "$list" ] && [ "$(cat "$list")" = "$want" ]; then return 1; fi
  printf '%s\n' "$want" | $SUDO tee "$list" >/dev/null
  return 0
}

updated=0
apt_update() { if [ $updated -eq 0 ]; then quiet $SUDO apt-get update; updated=1; fi; }

if ensure_sources; then apt_update; fi

missing=$(missing_packages "${PACKAGES[@]}")
if [ -n "$missing" ]; then
  log "installing $missing"
  apt_update
  quiet env DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

# lavapipe from the backports: Debian 12's own Mesa lacks descriptor indexing.
mesa_version=$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null || true)
case "$mesa_version" in
  2[5-9].*|[3-9][0-9].*) ;;
  *)
    log "installing mesa-vulkan-drivers from bookworm-backports"
    apt_update
    quiet env DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends -t bookworm-backports mesa-vulkan-drivers
    ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "$(pkg-config --modversion sdl3 2>/dev/null || true)" != "$SDL_VERSION" ]; then
  log "building SDL3 $SDL_VERSION from Debian's source package"
  apt_update
  (cd "$work" && quiet apt-get source --only-source "libsdl3=$SDL_SOURCE_VERSION")
  src=$(find "$work" -maxdepth 1 -type d -name 'libsdl3-*' | head -n 1)
  cmake -S "$src" -B "$work/sdl-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_STATIC=OFF >/dev/null
  quiet cmake --build "$work/sdl-build"
  $SUDO cmake --install "$work/sdl-build" >/dev/null
  $SUDO ldconfig
fi

if [ ! -f "$IMGUI_DIR/imgui.h" ] || ! grep -q '1.92' "$IMGUI_DIR/imgui.h"; then
  log "fetching Dear ImGui from Debian's source package"
  apt_update
  if ! (cd "$work" && apt-get source -qq --download-only --only-source "imgui=$IMGUI_SOURCE_VERSION" >/dev/null 2>&1); then
    log "imgui $IMGUI_SOURCE_VERSION is gone from the archive; taking the newest 1.92.x"
    (cd "$work" && apt-get source -qq --download-only --only-source imgui >/dev/null)
  fi
  dsc=$(find "$work" -maxdepth 1 -name 'imgui_*.dsc' | head -n 1)
  (cd "$work" && quiet dpkg-source -x --skip-patches "$dsc" imgui-src)
  $SUDO rm -rf "$IMGUI_DIR"
  $SUDO mkdir -p "$(dirname "$IMGUI_DIR")"
  $SUDO cp -r "$work/imgui-src" "$IMGUI_DIR"
fi

log "all dependencies are present"
