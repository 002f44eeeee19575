#!/usr/bin/env bash
# Configures (once) and builds everything into build/: the programs, the tests
# and the benchmarks, with every warning an error.
set -euo pipefail
cd "$(dirname "$0")/.."
# ccache, where installed, keeps a rebuild of an unchanged source from compiling it again.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f build/build.ninja ] || ! grep -q "^NAMORU_WERROR:BOOL=ON" build/CMakeCache.txt; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNAMORU_WERROR=ON -DNAMORU_BUILD_BENCH=ON "${launcher[@]}"
fi
cmake --build build
