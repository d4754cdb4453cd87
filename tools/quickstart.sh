#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Varnex and runs either the demo
# (compile and simulate a shipped example) or every test.
#   tools/quickstart.sh demo    build, then run the main job on an example
#   tools/quickstart.sh test    sanitizer build and a Clang build, warnings as
#                               errors, then every test under CTest
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-demo}

# Debian packages the build, the tests and the programs need.
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev python3
          libbenchmark-dev libncurses-dev libsdl2-dev libpng-dev tmux xvfb
          iverilog berkeley-abc mame-tools console-setup-linux xdotool strace clang)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

jobs=$(nproc)
case "$mode" in
  demo)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build -j "$jobs"
    exec tools/demo.sh build
    ;;
  test)
    # The sanitizer build with GCC runs every test; the whole tree is also
    # built with Clang. Both treat warnings as errors.
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARNEX_SANITIZE=ON -DVARNEX_WERROR=ON >/dev/null
    cmake --build build-asan -j "$jobs"
    CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNEX_WERROR=ON >/dev/null
    cmake --build build-clang -j "$jobs"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    cd build-asan && exec ctest --output-on-failure -j "$jobs" --timeout 300
    ;;
  *)
    echo "usage: tools/quickstart.sh demo|test" >&2; exit 2 ;;
esac
