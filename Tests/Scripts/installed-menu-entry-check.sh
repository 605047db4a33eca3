#!/usr/bin/env bash
# The run command's install (scripts/play-steps.sh) under a prefix with a blank, an
# apostrophe, a percent and a dollar sign: the program and its library stripped, the menu
# entry with its icon and a file field, valid for desktop-file-validate, its Exec line
# naming the program, and a zip opened through the entry reaching the program as one path,
# spaces and all. Also that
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
# A prefix with the characters the entry's Exec line must quote or escape.
prefix="$work/Kestrel's games 100% \$HOME"
play_install "$build" "$prefix"

entry=$prefix/share/applications/kestrel.desktop
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
grep -qx 'Icon=kestrel' "$entry" || fail "the menu entry names no icon"
exec_line=$(sed -n 's/^Exec=//p' "$entry")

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
# The Exec line read as a launcher reads it: the string value's escapes, then the
# arguments (blanks apart, double quotes with their backslash escapes), then the field codes.
exec_words() {
  python3 - "$1" "$2" <<'PY'
import sys
line, file = sys.argv[1], sys.argv[2]
escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
text, i = "", 0
while i < len(line):
    if line[i] == "\\" and i + 1 < len(line) and line[i + 1] in escapes:
        text += escapes[line[i + 1]]
        i += 2
    else:
        text += line[i]
        i += 1
words, word, i = [], None, 0
while i < len(text):
    c = text[i]
    if c == " ":
        if word is not None:
            words.append(word)
        word, i = None, i + 1
        continue
    word = word or ""
    if c == '"':
        i += 1
        while i < len(text) and text[i] != '"':
            if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in '"`$\\':
                i += 1
            word += text[i]
            i += 1
        if i == len(text):
            sys.exit("unclosed quote")
        i += 1
    elif c in "\\\"'`$<>~|&;*?#()":
        sys.exit("unquoted reserved character %r" % c)
    else:
        word += c
        i += 1
if word is not None:
    words.append(word)
for word in words:
    if word == "%f":
        word = file
    elif "%" in word.replace("%%", ""):
        sys.exit("unknown field code in %r" % word)
    sys.stdout.write(word.replace("%%", "%") + "\0")
PY
}
exec_words "$exec_line" "$work/my games/game.zip" >"$work/words" ||
  fail "the menu entry's Exec line cannot be read: $exec_line"
mapfile -d '' command <"$work/words"
[ "${#command[@]}" = 2 ] && [ "${command[0]}" = "$prefix/bin/kestrel" ] &&
  [ "${command[1]}" = "$work/my games/game.zip" ] ||
  fail "the menu entry runs '${command[*]}' ($exec_line)"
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
