# The steps of scripts/run.sh that its tests run too (Tests/Scripts); sourced from the
# source root.

# play_build <build dir>: the program and its library, without the tests and benchmarks.
# Without debug information: the installed copy is stripped of it anyway, and line tables
# and types are a fifth of each compile.
play_build() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_BUILD_TESTS=OFF \
    -DKESTREL_BUILD_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" >/dev/null
  cmake --build "$1" -j "$(nproc)" --target Kestrel KestrelHostCore
}

# play_install <build dir> <prefix>: the program, its library, the read-me, the menu entry
# and its icon, with the symbols stripped from the program and the library.
play_install() {
  cmake --install "$1" --prefix "$2" --strip >/dev/null
}
