#!/usr/bin/env bash
# Builds the program and every test with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs the whole suite there. A memory error or undefined behaviour stops the
# test that hit it. Extra arguments go to ctest (for example -R tst_principal).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build-asan"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -DORVA_STRICT=ON -DORVA_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${launcher[@]}"
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j2 -LE bench "$@"
