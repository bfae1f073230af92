#!/usr/bin/env bash
# Sets up the machine, builds the player and plays the bundled demo show.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
cmake -S . -B build -G Ninja -DLVX_WERROR=ON >/dev/null
cmake --build build -j "$(nproc)" --target lvxviewer
exec ./build/lvxviewer "$@"
