#!/bin/bash
# The random-design campaign of tests/e2e/device/campaign_e2e.py at full
# size: every shipped part, the base features and each further feature on
# its own, then all at once; a table of failed designs per part and feature
# and one reproducer design of each failure kind in the output folder.
#   bench/devcampaign/run.sh [designs per part and feature] [output folder]
# SEED (default 1), JOBS (default 4), PARTS (comma list), FEATURES (comma
# list, default all) and BUILD (default build) from the environment.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
count=${1:-20}
out=${2:-$build/devcampaign-out}
cmake --build "$build" --target brisel ferrod dovrin floran tesmid varnex_data
parts=()
if [ -n "${PARTS:-}" ]; then parts=(--parts "$PARTS"); fi
rm -rf "$out/work" "$out/repro"
mkdir -p "$out"
VARNEX="$build/share/varnex/varnex.cfg" python3 "$root/tests/e2e/device/campaign_e2e.py" \
    --bin "$build/bin" --share "$build/share/varnex" --work "$out/work" --repro "$out/repro" \
    --features "${FEATURES:-all}" --count "$count" --seed "${SEED:-1}" --jobs "${JOBS:-4}" --table "${parts[@]}" \
    | tee "$out/table.log"
