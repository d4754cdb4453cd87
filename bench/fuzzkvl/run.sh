#!/bin/bash
# Builds brisel and dovrin with the sanitizers in a build folder of their
# own and runs the KVL mutation fuzzer on the shipped examples and the test
# sources. Findings (source and what was seen) go to the output folder.
#   bench/fuzzkvl/run.sh [runs] [output folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build-fuzzkvl}
runs=${1:-3000}
out=${2:-$build/kvlfuzz-out}
cmake -S "$root" -B "$build" -G Ninja -DVARNEX_SANITIZE=ON >/dev/null
cmake --build "$build" -j4 --target brisel dovrin varnex_data
python3 "$root/bench/fuzzkvl/kvlfuzz.py" --bin "$build/bin" --share "$build/share/varnex" \
    --runs "$runs" --jobs "${JOBS:-4}" --seed "${SEED:-1}" --out "$out" \
    "$root"/examples/*.kvl "$root"/tests/e2e/brisel/sources/*.kvl "$root"/kvlc/tests/testdata/*.kvl "$root"/bench/fuzzkvl/*.kvl
