#!/usr/bin/env bash
# The run command (scripts/run.sh) started from another folder, with its build steps
# stubbed: they run in the source root, and the program starts in the caller's folder, so
# a relative path on its command line (and a relative KESTREL_PREFIX) names the caller's
# file. With "link", the command is started through a symbolic link in another folder
# (a link to a link, found on PATH), as a player's own short name for it would be.
# Usage: run-command-check.sh SOURCE_DIR [direct|link]
set -euo pipefail
source_dir=$1
how=${2:-direct}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A clone of the scripts whose dependency, build and install steps only say where they ran.
clone="$work/my clone"
mkdir -p "$clone/scripts"
cp "$source_dir/scripts/run.sh" "$source_dir/scripts/compiler-cache.sh" "$clone/scripts/"
cat >"$clone/scripts/install-deps.sh" <<'STUB'
pwd -P >"$RUN_CHECK_DIR/deps-folder"
STUB
cat >"$clone/scripts/play-steps.sh" <<'STUB'
play_build() {
  pwd -P >"$RUN_CHECK_DIR/build-folder"
  mkdir -p "$1"
}
# The installed "program" records the folder it runs in and whether its first argument
# names a file there.
play_install() {
  mkdir -p "$2/bin"
  cat >"$2/bin/kestrel" <<'PROGRAM'
#!/usr/bin/env bash
pwd -P >"$RUN_CHECK_DIR/program-folder"
printf '%s\n' "$@" >"$RUN_CHECK_DIR/program-arguments"
if [ -f "$1" ]; then echo found; else echo missing; fi >"$RUN_CHECK_DIR/program-first-file"
PROGRAM
  chmod +x "$2/bin/kestrel"
}
STUB

games="$work/my games"
mkdir -p "$games"
echo "a ROM set" >"$games/game.zip"
echo "<games/>" >"$games/my.xml"
export RUN_CHECK_DIR="$work"
chmod +x "$clone/scripts/run.sh"
case $how in
  direct)
    (cd "$games" && KESTREL_PREFIX=prefix bash "../my clone/scripts/run.sh" game.zip -game-xml-file=my.xml) \
      >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; fail "run.sh failed"; }
    ;;
  link)
    mkdir -p "$work/bin" "$work/links"
    ln -s "$clone/scripts/run.sh" "$work/links/run-kestrel"
    ln -s ../links/run-kestrel "$work/bin/kestrel-play"
    (cd "$games" && PATH="$work/bin:$PATH" KESTREL_PREFIX=prefix kestrel-play game.zip -game-xml-file=my.xml) \
      >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; fail "run.sh through a link failed"; }
    ;;
  *) fail "unknown way to start: $how" ;;
esac

clone_real=$(cd "$clone" && pwd -P)
games_real=$(cd "$games" && pwd -P)
[ "$(cat "$work/deps-folder")" = "$clone_real" ] || fail "the dependencies were set up in $(cat "$work/deps-folder")"
[ "$(cat "$work/build-folder")" = "$clone_real" ] || fail "the build ran in $(cat "$work/build-folder")"
[ -d "$clone/build-play" ] || fail "the build folder is not build-play/ of the clone"
[ "$(cat "$work/program-folder")" = "$games_real" ] ||
  fail "the program started in $(cat "$work/program-folder"), not in the caller's folder $games_real"
[ "$(cat "$work/program-first-file")" = found ] || fail "game.zip does not name the caller's file"
[ -x "$games/prefix/bin/kestrel" ] || fail "a relative KESTREL_PREFIX was not taken in the caller's folder"
[ "$(cat "$work/program-arguments")" = $'game.zip\n-game-xml-file=my.xml' ] ||
  fail "the program was given: $(cat "$work/program-arguments")"
grep -qxF "run.sh: installed $games_real/prefix/bin/kestrel" "$work/out.txt" ||
  { cat "$work/out.txt"; fail "run.sh does not say where it installed"; }
echo "1 passed, 0 failed"
