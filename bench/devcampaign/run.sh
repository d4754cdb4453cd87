#!/bin/bash
# The random-design campaigns of tests/e2e/device/campaign_e2e.py at full
# size, on every shipped part: the equation designs, then the designs with
# state machines, truth tables, vectors and simulation control flow
# (smdesign.py, the 22V10 in both packages among the parts). Each runs the
# base features and each further feature on its own, then all at once; a
# table of failed designs per part and feature and one reproducer design of
# each failure kind in the output folder (table.log and repro/, sm-table.log
# and sm-repro/).
#   bench/devcampaign/run.sh [designs per part and feature] [output folder]
# SEED (default 1), JOBS (default 4), PARTS (comma list), FEATURES (comma
# list, default all), SM_FEATURES (default all-sm), SM_WITHOUT (the
# state-machine forms left out, default none) and BUILD (default build) from the
# environment.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
count=${1:-20}
out=${2:-$build/devcampaign-out}
cmake --build "$build" --target brisel ferrod dovrin floran tesmid varnex_data
parts=()
if [ -n "${PARTS:-}" ]; then parts=(--parts "$PARTS"); fi
rm -rf "$out/work" "$out/repro" "$out/sm-work" "$out/sm-repro"
mkdir -p "$out"
campaign() {
  VARNEX="$build/share/varnex/varnex.cfg" python3 "$root/tests/e2e/device/campaign_e2e.py" \
      --bin "$build/bin" --share "$build/share/varnex" --count "$count" --seed "${SEED:-1}" --jobs "${JOBS:-4}" \
      --table "$@"
}
status=0
campaign --work "$out/work" --repro "$out/repro" --features "${FEATURES:-all}" "${parts[@]}" \
    | tee "$out/table.log" || status=1
sm_parts=(--parts "${PARTS:-PAL16L8,PAL16R4,PAL16R6,PAL16R8,PAL20L8,PAL20R8,PAL22V10,GAL22V10,PAL22V10-PLCC,GAL22V10-PLCC,GAL16V8-S,GAL16V8-C,GAL16V8-R,GAL16V8,GAL20V8-S,GAL20V8-C,GAL20V8-R,GAL20V8}")
campaign --work "$out/sm-work" --repro "$out/sm-repro" --features "${SM_FEATURES:-all-sm}" \
    --without "${SM_WITHOUT-}" "${sm_parts[@]}" | tee "$out/sm-table.log" || status=1
exit $status
