#!/usr/bin/env bash
# Remakes the README's screenshots in docs/ against a private test Firebird server (the
# system's server is not touched):
#  - from the end-to-end smoke test, the real program driven under Xvfb: login.png,
#    main.png, register_*.png, F_Paiement_Facture.png, F_select_fact.png;
#  - first rendered in-process (orva_screenshots), then replaced by the smoke run's own;
#  - in-process only (ledger_screenshots): F_Releve.png, F_Balance_Agee.png,
#    F_Apercu_Repartition.png, main_accueil.png.
# Run it whenever the look changes, and look at the pictures before committing them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVA_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target ORVA_INVOICE orva_screenshots smoke_probe \
  ledger_screenshots

work=$(mktemp -d)
chmod 0755 "$work"
trap '"$root/scripts/fbtest.sh" stop "$work/fb" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
"$root/scripts/fbtest.sh" start "$work/fb"
mkdir -p "$root/docs"

ORVA_TEST_FB_DIR="$work/fb" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1400x900x24" \
  "$build/tests/shell/orva_screenshots" "$root/docs" "$build/src/ORVA_INVOICE"

ORVA_TEST_FB_DIR="$work/fb" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1400x900x24" \
  "$build/tests/ledger/ledger_screenshots" "$root/docs"

# The smoke run's pictures; a failed step leaves its picture out rather than a wrong one.
smoke_status=0
/usr/bin/python3 "$root/tests/shell/smoke_test.py" --exe "$build/src/ORVA_INVOICE" \
  --probe "$build/tests/shell/smoke_probe" --fb-dir "$work/fb" \
  --schema "$root/resources/schema.sql" --out "$work/smoke" || smoke_status=$?
cp "$work/smoke/docs/"*.png "$root/docs/" 2>/dev/null || true
echo "From the smoke run: $(cd "$work/smoke/docs" && ls *.png 2>/dev/null | tr '\n' ' ')"

echo "Screenshots written to $root/docs"
[ "$smoke_status" -eq 0 ] || echo "The smoke test failed (see above): some pictures were not remade." >&2
exit "$smoke_status"
