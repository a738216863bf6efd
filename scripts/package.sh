#!/usr/bin/env bash
# Builds the Debian package of ORVA INVOICE with CPack and checks it with lintian.
#
#   scripts/package.sh [BUILD_DIR]
#
# BUILD_DIR (default build/) is configured and built when needed; the package lands in
# BUILD_DIR/package/orva-invoice_<version>_<arch>.deb. lintian must report no error; the
# warnings it keeps are printed (see packaging/lintian-overrides for the tags overridden).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
mkdir -p "$build"
build=$(cd "$build" && pwd)
if [ ! -f "$build/CMakeCache.txt" ]; then
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j"$(nproc)" --target ORVA_INVOICE orva_settings orva-updater orva-backup orva_changelog
out="$build/package"
rm -rf "$out"
mkdir -p "$out"
(cd "$out" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1) \
  || { cat "$out/cpack.log" >&2; exit 1; }
rm -rf "$out/_CPack_Packages"
deb=$(ls "$out"/orva-invoice_*.deb)
echo "Package: $deb"
# Errors fail; warnings and notes are shown, never hidden.
lintian --fail-on error --tag-display-limit 0 "$deb" | tee "$out/lintian.log"
echo "lintian: no error"
