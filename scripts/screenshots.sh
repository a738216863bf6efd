#!/usr/bin/env bash
# Remakes the README's screenshots (docs/login.png, docs/main.png): the login window and
# the main window with two registers open, rendered under Xvfb against a private test
# Firebird server (the system's server is not touched). Run it whenever the look changes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVA_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target ORVA_INVOICE orva_screenshots

work=$(mktemp -d)
chmod 0755 "$work"
trap '"$root/scripts/fbtest.sh" stop "$work/fb" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
"$root/scripts/fbtest.sh" start "$work/fb"
mkdir -p "$root/docs"
ORVA_TEST_FB_DIR="$work/fb" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1400x900x24" \
  "$build/tests/shell/orva_screenshots" "$root/docs" "$build/src/ORVA_INVOICE"
echo "Screenshots written to $root/docs"
