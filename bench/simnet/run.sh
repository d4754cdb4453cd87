#!/bin/bash
# The random process networks of tests/e2e/simnet/simnet.py at any size:
# N networks (default 1000) run by dovrin and by their Verilog twins in
# Icarus Verilog, the history rows compared. Prints each failing network
# (the first REDUCE of them shrunk, default 20), the forms drawn, what
# happened (exits, rows of -U mode) and the count; keeps the failing
# programs and twins in DIR/repro.
#   bench/simnet/run.sh [networks] [output folder]
# SEED (default 1), JOBS (default 4), REDUCE, BUILD (default build) and
# KNOWN (1: draw the forms of known faults too) from the environment.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
count=${1:-1000}
out=${2:-$build/simnet-out}
cmake --build "$build" --target dovrin varnex_data
known=()
if [ "${KNOWN:-0}" = 1 ]; then known=(--known); fi
rm -rf "$out/work" "$out/repro"
mkdir -p "$out"
status=0
VARNEX="$build/share/varnex/varnex.cfg" python3 "$root/tests/e2e/simnet/simnet.py" \
    --dovrin "$build/bin/dovrin" --iverilog "$(command -v iverilog)" --vvp "$(command -v vvp)" \
    --work "$out/work" --keep "$out/repro" --seed "${SEED:-1}" --count "$count" \
    --jobs "${JOBS:-4}" --reduce "${REDUCE:-20}" "${known[@]}" | tee "$out/simnet.log" || status=$?
exit $status
