#!/usr/bin/env bash
# An installed Kestrel keeps the user's files in the XDG folders, not beside itself, and
# comes with its menu entry. Usage: installed-layout-check.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
[ -x "$work/prefix/bin/kestrel" ] || fail "no bin/kestrel"
[ -f "$work/prefix/lib/kestrel/libKestrelHostCore.so" ] || fail "the host-core library is not beside the program"
[ -f "$work/prefix/lib/kestrel/README.md" ] || fail "the read-me is not beside the program"

grep -qxF "Exec=\"$work/prefix/bin/kestrel\" %f" "$work/prefix/share/applications/kestrel.desktop" ||
  fail "the menu entry does not name the installed program"

mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME= TSLR_NO_DIALOG=1 \
  "$work/prefix/bin/kestrel" -help >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; fail "kestrel -help failed"; }
[ -f "$work/config/kestrel/Kestrel.ini" ] || fail "the settings file is not in \$XDG_CONFIG_HOME/kestrel"
[ -f "$work/home/.local/share/kestrel/Kestrel.log" ] || fail "the log is not in ~/.local/share/kestrel"
[ ! -e "$work/prefix/lib/kestrel/Data" ] || fail "an installed program wrote Data/ beside itself"
echo "1 passed, 0 failed"
