#!/usr/bin/env bash
# Sets up the machine, builds the player with its tests, and runs the whole test suite.
#   ./test.sh                 normal build (g++, line tables only) in build/
#   ./test.sh --sanitize      AddressSanitizer + UndefinedBehaviorSanitizer build (clang) in
#                             build-asan/; the same build links the fuzz targets (with line
#                             tables only: enough for the sanitizers' stack traces)
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh

dir=build
# line tables only (-g1): backtraces name functions and lines, and a whole build takes about a
# quarter less time than with full debug information
flags=(-DLVX_WERROR=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
       -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  flags+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLVX_SANITIZE=ON -DLVX_FUZZ=ON
          -DLVX_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1"
          -DCMAKE_C_FLAGS_DEBUG="-gline-tables-only -O1")
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
if command -v ccache >/dev/null 2>&1; then
  flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
jobs=$(nproc)
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
cd "$dir"
ctest -j "$jobs" --timeout 300 --output-on-failure
