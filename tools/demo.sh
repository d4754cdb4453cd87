#!/usr/bin/env bash
# The main job on a shipped example, in a scratch directory: shows what the
# suite can do end to end so far.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
export VARNEX=$build/share/varnex/varnex.cfg
work=$(mktemp -d)
echo "Varnex demo in $work"
ls "$build/bin"
