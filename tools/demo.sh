#!/usr/bin/env bash
# The main job on a shipped example: a 4-bit counter for the PAL16R8
# compiled, fitted, assembled into the JEDEC file that programs the part, and
# simulated through the flow driver.
#   tools/demo.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/demo_device.sh" "${1:-build}"
