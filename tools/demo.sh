#!/usr/bin/env bash
# The main job on a shipped example: compile and simulate it through the
# flow driver, and show the history file it leaves.
#   tools/demo.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/demo_compile.sh" "${1:-build}"
