#!/usr/bin/env bash
# Sets up what building and playing needs, builds Kestrel, installs it for this user and
# starts it with the given arguments.
#
# The build folder is build-play/, apart from the tests' build/, so neither command
# changes what the other built. The program is installed below KESTREL_PREFIX
# (~/.local by default: ~/.local/bin/kestrel and a menu entry), so it keeps its settings
# in ~/.config/kestrel/ and saves, NVRAM, screenshots and the log in
# ~/.local/share/kestrel/, whatever becomes of the clone.
#
# The first build compiles everything (see the README for how long that takes); later runs
# rebuild only what changed, and a clone elsewhere on this machine reuses the compiler
# cache the first one filled, as the test command does.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)
bash scripts/install-deps.sh --play
source scripts/compiler-cache.sh
share_compiler_cache "$root"
source scripts/play-steps.sh
prefix=${KESTREL_PREFIX:-$HOME/.local}
play_build build-play
play_install build-play "$prefix"
echo "run.sh: installed $prefix/bin/kestrel"
exec "$prefix/bin/kestrel" "$@"
