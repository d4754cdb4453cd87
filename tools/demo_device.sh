#!/usr/bin/env bash
# The device flow on a shipped example for a real part: `floran COMPILE`
# compiles it (brisel with the part's device conversion), fits and assembles
# it (ferrod: the JEDEC file, report and pin list, and the simulation
# program of the fitted design) and simulates the fitted design (dovrin).
# Shows the files, the JEDEC file, what Debian's jedutil reads from it when
# it is installed, and the history of the simulation.
#   tools/demo_device.sh [build-dir] [work-dir] [example]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
work=${2:-$(mktemp -d)}
example=${3:-pal16r8_counter}
mkdir -p "$work"
export VARNEX=$build/share/varnex/varnex.cfg
cp "$src/examples/$example.kvl" "$work/"
part=$(sed -nE 's/^CHIP[[:space:]]+[A-Za-z0-9_]+[[:space:]]+([A-Za-z0-9_-]+).*$/\1/p' "$work/$example.kvl" | head -1)

cd "$work"
echo "== floran COMPILE $example.kvl (part $part) in $work"
status=0
"$build/bin/floran" COMPILE -banner "$example.kvl" || status=$?
echo "== floran exit status: $status"
for f in "$example.jed" "$example.rpt" "$example.ddp" "$example.ddb" "$example.sim" "$example.hst"; do
  [ -e "$f" ] && echo "   $work/$f"
done
if [ -e "$example.jed" ]; then
  echo "== JEDEC file $work/$example.jed:"
  tr -d '\r' < "$example.jed"
  echo
  if command -v jedutil > /dev/null; then
    echo "== jedutil -view $example.jed $part:"
    jedutil -view "$example.jed" "$part" | sed -n '/^Equations:/,$p'
  fi
fi
if [ -e "$example.hst" ]; then
  echo "== history file $work/$example.hst:"
  cat "$example.hst"
fi
exit "$status"
