#!/usr/bin/env bash
# Compile and simulate a shipped example with a SIMULATION section through
# `floran COMPILE`, without a device (the PLDFLOW flow): brisel writes the
# design database and the simulation program, dovrin runs it with the model
# library. Shows where the history and trace files are.
#   tools/demo_compile.sh [build-dir] [work-dir]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
work=${2:-$(mktemp -d)}
mkdir -p "$work"
export VARNEX=$build/share/varnex/varnex.cfg

example=shifter
# The example names a device; without it the design runs the flow of PLDFLOW.
sed -E 's/^(CHIP[[:space:]]+[A-Za-z0-9_]+)[[:space:]]+[A-Za-z0-9_-]+[[:space:]]*$/\1/' \
    "$src/examples/$example.kvl" > "$work/$example.kvl"

cd "$work"
echo "== floran COMPILE $example.kvl in $work"
status=0
"$build/bin/floran" COMPILE -banner "$example.kvl" || status=$?
echo "== floran exit status: $status"
for f in "$example.ddb" "$example.sim" "$example.hst" "$example.trf"; do
  [ -e "$f" ] && echo "   $work/$f"
done
if [ -e "$example.hst" ]; then
  echo "== history file $work/$example.hst:"
  cat "$example.hst"
fi
exit "$status"
