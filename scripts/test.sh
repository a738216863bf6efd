#!/usr/bin/env bash
# Installs what is missing, builds strictly (warnings are errors) and runs every test.
# Tests that need the database start their own private Firebird server (see fbtest.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build-test"
cmake -S "$root" -B "$build" -DORVA_STRICT=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j2 -LE bench "$@"
