#!/usr/bin/env bash
# Runs every fuzz harness of a fuzz build (bench/fuzz/CMakeLists.txt says
# how to make one) for a bounded time over its seeds, a few at a time, and
# fails when one of them finds a crash, a hang, a leak or an input that
# outgrows the memory limit: what it found is kept in OUT with the
# harness's log. The seeds are the committed corpus (real files of the
# programs) and, for the simulation-program reader, the shipped simulation
# libraries; what a run adds goes to a scratch folder, so the corpus stays
# as committed.
#   bench/fuzz/run.sh BUILD SECONDS [OUT]
# FUZZ_JOBS harnesses run at once (default 2).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -ge 2 ] || { echo "usage: bench/fuzz/run.sh BUILD SECONDS [OUT]" >&2; exit 2; }
bin=$(cd "$1/bench/fuzz" && pwd) || exit 2
seconds=$2
out=${3:-$1/fuzz-out}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/varnex-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The seed folders of harness $1: its corpus, if it has one, and the
# shipped files it reads besides.
seeds() {
  local dirs=()
  [ -d "$root/bench/fuzz/corpus/$1" ] && dirs+=("$root/bench/fuzz/corpus/$1")
  [ "$1" = simprog ] && dirs+=("$root/data/sim")
  echo "${dirs[@]}"
}

# Runs harness $1; prints its verdict at once (the harnesses run side by
# side); the status is the harness's.
run_one() {
  local name=$1 log=$out/$1.log
  mkdir -p "$work/$name" "$out/$name"
  # shellcheck disable=SC2046
  "$bin/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$out/$name/" "$work/$name" $(seeds "$name") < /dev/null > "$log" 2>&1
  local status=$?
  local runs cov
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  cov=$(grep -oE '(INITED|DONE|pulse|NEW|REDUCE) +cov: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$')
  if [ "$status" -eq 0 ]; then
    echo "fuzz_$name: ${runs:-?} runs, coverage ${cov:-?}, no finding"
  else
    printf '%s\n%s\n' "fuzz_$name: FINDING (status $status), log and input in $out:" \
      "$(grep -E '^(==[0-9]+==ERROR|SUMMARY|Test unit written)|deadly signal|-timeout|out-of-memory' "$log" | head -8)"
  fi
  return "$status"
}
export -f run_one seeds
export bin seconds out work root

names=()
for exe in "$bin"/fuzz_*; do
  [ -x "$exe" ] && names+=("${exe##*/fuzz_}")
done
[ ${#names[@]} -gt 0 ] || { echo "no fuzz harnesses in $bin" >&2; exit 2; }
echo "== ${#names[@]} fuzz harnesses, $seconds s each, ${FUZZ_JOBS:-2} at a time"
printf '%s\n' "${names[@]}" | xargs -P "${FUZZ_JOBS:-2}" -I{} bash -c 'run_one {}'
