#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Varnex and runs either the demo
# (compile and simulate a shipped example) or every test.
#   tools/quickstart.sh demo    Release build, then run the main job on an example
#   tools/quickstart.sh test    sanitizer build running every test; Release
#                               build (the demo's programs) and Clang build
#                               running the end-to-end tests; the fuzz
#                               harnesses (their own Clang build) each run
#                               briefly over their seeds; warnings as errors
# VARNEX_JOBS sets the parallel jobs of the builds and the tests (default:
# the machine's processors), VARNEX_FUZZ_SECONDS the time of each fuzz
# harness (default 15).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-demo}
jobs=${VARNEX_JOBS:-$(nproc)}

# Debian packages: what the build and the demo need, and what the tests need
# besides (the judges and drivers the top CMakeLists.txt looks for, the
# Clang compiler with its sanitizer and fuzzer runtimes, the console fonts
# of the waveform viewer).
demo_packages=(cmake ninja-build g++ pkg-config python3 libgtest-dev libgmock-dev libbenchmark-dev
               libncurses-dev libsdl2-dev libpng-dev mame-tools)
test_packages=(tmux xvfb xdotool iverilog berkeley-abc strace console-setup-linux clang libclang-rt-dev)

# Installs the packages that are missing, quietly: apt's output goes to a
# log, of which only the end is shown when the installation fails.
install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local sudo="" log=${TMPDIR:-/tmp}/varnex-packages.log
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing ${#missing[@]} Debian packages (${missing[*]}), log in $log"
  if ! { $sudo apt-get update -q &&
         DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
       } > "$log" 2>&1; then
    echo "The package installation failed; the end of $log:" >&2
    tail -n 25 "$log" >&2
    exit 1
  fi
  echo "Installed $(grep -c '^Setting up ' "$log") packages"
}

# Configures the build folder $1 with the options after it, quietly unless
# the configuration fails.
configure() {
  local dir=$1 out
  shift
  if ! out=$(cmake -S . -B "$dir" -G Ninja "$@" 2>&1); then
    echo "$out" >&2
    exit 1
  fi
}

case "$mode" in
  demo)
    install_packages "${demo_packages[@]}"
    configure build -DCMAKE_BUILD_TYPE=Release
    cmake --build build -j "$jobs"
    exec tools/demo.sh build
    ;;
  test)
    install_packages "${demo_packages[@]}" "${test_packages[@]}"
    # Every tool the tests need must be there: none is left out unseen.
    tools=-DVARNEX_TESTS_NEED_TOOLS=ON
    configure build-asan -DCMAKE_BUILD_TYPE=Debug -DVARNEX_SANITIZE=ON -DVARNEX_WERROR=ON "$tools"
    cmake --build build-asan -j "$jobs"
    configure build -DCMAKE_BUILD_TYPE=Release -DVARNEX_WERROR=ON "$tools"
    cmake --build build -j "$jobs"
    CXX=clang++ configure build-clang -DCMAKE_BUILD_TYPE=Release -DVARNEX_WERROR=ON "$tools"
    cmake --build build-clang -j "$jobs"
    # The fuzz harnesses with the libraries instrumented for them and the
    # sanitizers: only the harnesses and the product data they read.
    CC=clang CXX=clang++ configure build-fuzz -DCMAKE_BUILD_TYPE=Release -DVARNEX_FUZZ=ON \
      -DVARNEX_SANITIZE=ON -DVARNEX_WERROR=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
    cmake --build build-fuzz -j "$jobs" --target varnex_fuzz
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    status=0
    echo "== every test on the sanitizer build (build-asan)"
    (cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 300) || status=1
    echo "== the end-to-end tests on the Release build (build), the demo's programs"
    (cd build && ctest --output-on-failure -j "$jobs" --timeout 300 -L e2e) || status=1
    echo "== the end-to-end tests on the Clang build (build-clang)"
    (cd build-clang && ctest --output-on-failure -j "$jobs" --timeout 300 -L e2e) || status=1
    echo "== every fuzz harness briefly over its seeds (build-fuzz)"
    FUZZ_JOBS=$jobs bench/fuzz/run.sh build-fuzz "${VARNEX_FUZZ_SECONDS:-15}" || status=1
    exit "$status"
    ;;
  *)
    echo "usage: tools/quickstart.sh demo|test" >&2; exit 2 ;;
esac
