#!/usr/bin/env bash
# Sets up what building and playing needs, builds Kestrel, installs it for this user and
# starts it with the given arguments.
#
# The build folder is build-play/, apart from the tests' build/, so neither command
# changes what the other built. The program is installed below KESTREL_PREFIX
# (~/.local by default: ~/.local/bin/kestrel and a menu entry), so it keeps its settings
# in ~/.config/kestrel/ and saves, NVRAM, screenshots and the log in
# ~/.local/share/kestrel/, whatever becomes of the clone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --play
prefix=${KESTREL_PREFIX:-$HOME/.local}
cmake -S . -B build-play -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_BUILD_TESTS=OFF \
  -DKESTREL_BUILD_BENCH=OFF >/dev/null
cmake --build build-play -j "$(nproc)" --target Kestrel KestrelHostCore
cmake --install build-play --prefix "$prefix" >/dev/null
echo "run.sh: installed $prefix/bin/kestrel"
exec "$prefix/bin/kestrel" "$@"
