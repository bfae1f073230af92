#!/usr/bin/env bash
# Sets up the machine, builds the player and plays the bundled demo show
# (build/examples/demo.lvx); with arguments, runs the player with them instead.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
flags=(-DLVX_WERROR=ON)
if command -v ccache >/dev/null 2>&1; then
  flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build -G Ninja "${flags[@]}" >/dev/null
cmake --build build -j "$(nproc)" --target lvxviewer demo
if [ $# -eq 0 ]; then
  set -- -exename build/examples/demo.lvx
fi
exec ./build/lvxviewer "$@"
