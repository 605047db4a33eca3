#!/usr/bin/env bash
# The run command's install (scripts/play-steps.sh): the program and its library stripped,
# the menu entry with its icon and a file field, valid for desktop-file-validate, and a zip
# opened through the entry reaching the program as one path, spaces and all. Also that
# scripts/compiler-cache.sh shares the cache as both commands rely on.
# Usage: installed-menu-entry-check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$(cd "$2" && pwd -P)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v desktop-file-validate >/dev/null ||
  fail "desktop-file-validate is missing (scripts/install-deps.sh --test installs desktop-file-utils)"

cd "$source_dir"
source scripts/play-steps.sh
play_install "$build" "$work/prefix"
prefix=$work/prefix

entry=$prefix/share/applications/kestrel.desktop
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
grep -qx 'Icon=kestrel' "$entry" || fail "the menu entry names no icon"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_line" = "$prefix/bin/kestrel %f" ] || fail "the menu entry runs '$exec_line'"

icon=$prefix/share/icons/hicolor/scalable/apps/kestrel.svg
[ -s "$icon" ] || fail "no icon in the hicolor theme"
python3 -c 'import sys, xml.dom.minidom as m; sys.exit(m.parse(sys.argv[1]).documentElement.tagName != "svg")' "$icon" ||
  fail "the icon is not an SVG picture"

for file in lib/kestrel/Kestrel lib/kestrel/libKestrelHostCore.so; do
  if readelf -S "$prefix/$file" | grep -q -e '\.symtab' -e '\.debug_'; then fail "$file is not stripped"; fi
done
HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME= TSLR_NO_DIALOG=1 \
  "$prefix/bin/kestrel" -help >"$work/help.txt" 2>&1 || { cat "$work/help.txt"; fail "the stripped program does not run"; }

# A zip opened with Kestrel: the launcher puts the file's path in place of %f, as one
# argument. The zip holds no game, so the program names it and ends before any window.
mkdir -p "$work/my games"
echo "not a game" >"$work/my games/readme.txt"
(cd "$work/my games" && zip -q game.zip readme.txt)
read -r -a words <<<"$exec_line"
command=()
for word in "${words[@]}"; do
  if [ "$word" = "%f" ]; then command+=("$work/my games/game.zip"); else command+=("$word"); fi
done
if HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME= TSLR_NO_DIALOG=1 TSLR_ALLOW_SOFTWARE_VULKAN=1 \
  "${command[@]}" >"$work/open.txt" 2>&1 </dev/null; then
  fail "a zip without a game was accepted"
fi
grep -qF "No Vozar 3 game can be identified in '$work/my games/game.zip'" "$work/open.txt" ||
  { cat "$work/open.txt"; fail "the zip did not reach the program as its ROM set"; }

# The compiler cache of both commands.
(
  unset CCACHE_BASEDIR CCACHE_NOHASHDIR
  source scripts/compiler-cache.sh
  share_compiler_cache /some/clone
  [ "$CCACHE_BASEDIR" = /some/clone ] && [ "$CCACHE_NOHASHDIR" = true ]
) || fail "scripts/compiler-cache.sh does not share the cache"
echo "1 passed, 0 failed"
