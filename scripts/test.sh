#!/usr/bin/env bash
# Installs what is missing, builds strictly (warnings are errors) and runs every test.
# Tests that need the database start their own private Firebird server (see fbtest.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# One format for the whole tree (scripts/format.sh applies it); checked before the long build.
"$root/scripts/format.sh" --check
# No function in src over 120 lines: a long one is a procedure to be cut into its steps.
"$root/scripts/code-figures.sh" --check
# ORVA_BUILD_DIR and ORVA_CMAKE_OPTIONS let another build (test-asan.sh) share these steps.
build="$root/${ORVA_BUILD_DIR:-build-test}"
read -r -a extra <<< "${ORVA_CMAKE_OPTIONS:-}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  # Paths relative to the checkout, so another clone of the tree reuses the cache.
  export CCACHE_BASEDIR="$root"
  # The debug info's folder would otherwise keep one clone's objects from serving another.
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -DORVA_STRICT=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  "${extra[@]}"
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j2 -LE bench "$@"
# The Debian package, checked by lintian (no error allowed).
"$root/scripts/package.sh" "$build"
# A firm's network rehearsed in network namespaces (needs root).
"$root/scripts/lan-rehearsal.sh" "$build"
# The package installed on a clean Debian 12 and started by an ordinary user (needs root).
"$root/scripts/install-rehearsal.sh" "$build"
