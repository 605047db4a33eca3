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
# The source root is found from the script's real path: a player's own link to it
# (~/bin/kestrel-play) lies in another folder.
root=$(cd "$(dirname "$(readlink -f -- "$0")")/.." && pwd -P)
prefix=${KESTREL_PREFIX:-$HOME/.local}
# A relative prefix, like every path given here, means what it means in the folder the
# command was started from.
case $prefix in
  /*) ;;
  *) prefix=$(pwd -P)/$prefix ;;
esac
# Only the build steps run in the source root: the program starts in the caller's folder,
# so that "game.zip" or -game-xml-file=my.xml on its command line name the caller's files.
(
  cd "$root"
  bash scripts/install-deps.sh --play
  source scripts/compiler-cache.sh
  share_compiler_cache "$root"
  source scripts/play-steps.sh
  play_build build-play
  play_install build-play "$prefix"
)
echo "run.sh: installed $prefix/bin/kestrel"
exec "$prefix/bin/kestrel" "$@"
