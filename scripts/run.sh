#!/usr/bin/env bash
# Sets everything up, builds Kestrel and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_BUILD_TESTS=OFF -DKESTREL_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target Kestrel KestrelHostCore
exec ./build/bin/Kestrel "$@"
