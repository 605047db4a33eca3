#!/bin/bash
# What the sound costs in kboard per emulated second, on one thread: every slot of both
# chips playing and both DSPs running 128 steps while the 68000 idles, timed with
# "EmulateSound" on against off (processor time, best of RUNS alternating runs).
# Usage: bench/sound/kboard-cost.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
proof=$build/Tests/Vozar3/SoundBoard/proof
for f in "$proof/commands.bin" "$proof/script.bin" "$build/bin/kboard"; do
  [ -f "$f" ] || { echo "kboard-cost: $f is missing (build kboard and the sound board tests)" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$source_dir/Tests/Vozar3/SoundBoard/proof/sound_proof.py" make "$tmp/samples.bin" --load
python3 - "$tmp" "$proof" <<'PY'
import sys, zipfile, zlib
tmp, proof = sys.argv[1], sys.argv[2]
files = {"commands.bin": open(proof + "/commands.bin", "rb").read(), "banked.bin": bytes(0x1000),
         "script.bin": open(proof + "/script.bin", "rb").read(), "samples.bin": open(tmp + "/samples.bin", "rb").read()}
with zipfile.ZipFile(tmp + "/ksound.zip", "w") as z:
    for name, data in files.items():
        z.writestr(name, data)
def region(name, stride, file):
    return (f'<region name="{name}" stride="{stride}" chunk_size="{stride}"><file name="{file}" offset="0" '
            f'crc32="0x{zlib.crc32(files[file]):08X}"/></region>')
open(tmp + "/Games.xml", "w").write(
    '<?xml version="1.0"?>\n<games>\n<game name="ksound"><identity><title>Kestrel sound check</title>'
    '<manufacturer>Kestrel</manufacturer><year>2026</year></identity><hardware><stepping>2.1</stepping>'
    '<audio>QuadFrontRear</audio></hardware><roms>' + region("crom", 4, "commands.bin") +
    region("banked_crom", 4, "banked.bin") + region("sound_program", 2, "script.bin") +
    region("sound_samples", 2, "samples.bin") + '</roms></game>\n</games>\n')
PY
cp "$build/bin/kboard" "$tmp/kboard"
# 576 frames: ten emulated seconds.
best() {
  local min=
  for _ in $(seq "$runs"); do
    local TIMEFORMAT="%U %S" t
    t=$( { time (cd "$tmp" && ./kboard Games.xml ksound.zip --frames 576 --set MultiThreaded=0 --set EmulateSound="$1" > /dev/null 2>&1); } 2>&1 )
    t=$(awk -v t="$t" 'BEGIN { split(t, p, " "); print p[1] + p[2] }')
    if [ -z "$min" ] || awk -v a="$t" -v b="$min" 'BEGIN { exit !(a < b) }'; then min=$t; fi
  done
  echo "$min"
}
on=$(best 1)
off=$(best 0)
awk -v on="$on" -v off="$off" 'BEGIN { printf "sound on %.2f s, off %.2f s: %.0f ms per emulated second\n", on, off, (on - off) * 100 }'
