#!/usr/bin/env bash
# Builds the program and every test with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs the whole suite there. A memory error or undefined behaviour stops the
# test that hit it (the options are set per test, see tests/CMakeLists.txt). Extra arguments
# go to ctest (for example -R tst_principal).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ORVA_BUILD_DIR=build-asan ORVA_CMAKE_OPTIONS="-DORVA_SANITIZE=ON" exec "$here/test.sh" "$@"
