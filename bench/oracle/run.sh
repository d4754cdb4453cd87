#!/usr/bin/env bash
# A corpus of every file the programs leave, for telling whether a change
# kept the output byte for byte: the shipped examples through the flows, the
# random designs of the device campaign, the fitter's debug dumps of each
# fitted design, and the bench's large designs through each program. Each
# command's stdout, stderr and status are kept beside its files.
#   bench/oracle/run.sh BUILD OUT       make the corpus of BUILD's programs
#   bench/oracle/run.sh -c OUT1 OUT2    compare two corpora, file by file
# The corpus is made in one fixed scratch folder, so that paths the
# programs print are the same for every build; BUILD's own path is written
# as @BUILD@. COUNT (designs per part and feature, default 4) and SEED
# (default 23) from the environment.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [ "${1:-}" = "-c" ]; then
  diff -r -q "$2" "$3" && echo "the same: $(find "$2" -type f | wc -l) files"
  exit
fi
[ $# -eq 2 ] || { echo "usage: bench/oracle/run.sh BUILD OUT | -c OUT1 OUT2" >&2; exit 2; }
build=$(cd "$1" && pwd)
out=$2
bin=$build/bin
export VARNEX=$build/share/varnex/varnex.cfg
scratch=/tmp/varnex-oracle
rm -rf "$scratch"
mkdir -p "$scratch"

# run DIR NAME CMD...: CMD in DIR, its output kept as NAME.out, NAME.status
run() {
  local dir=$1 name=$2; shift 2
  local status=0
  (cd "$dir" && timeout 120 "$@") > "$dir/$name.out" 2>&1 || status=$?
  echo "$status" > "$dir/$name.status"
}

# The fitter's dumps of a fitted design, from a copy of its compiled DDB.
fitter_dumps() {
  local dir=$1 base=$2
  [ -e "$dir/$base.ddb" ] || return 0
  mkdir -p "$dir/dumps-$base"
  cp "$dir/$base.ddb" "$dir/dumps-$base/"
  run "$dir/dumps-$base" ferrod "$bin/ferrod" -keep -z202 -z203 -z204 -z205 -z206 -z211 "$base"
}

echo "== examples"
for src in "$root"/examples/*; do
  name=$(basename "$src"); base=${name%.*}; ext=${name##*.}
  dir=$scratch/examples/$name
  mkdir -p "$dir"; cp "$src" "$dir/"
  if [ "$ext" = kvl ]; then
    run "$dir" compile "$bin/floran" COMPILE -b "$name"
    mkdir -p "$dir/sim"; cp "$src" "$dir/sim/"
    run "$dir/sim" brisel "$bin/brisel" -s "$name"
    run "$dir/sim" dovrin "$bin/dovrin" -L simprim.lib "$base.sim"
    run "$dir/sim" ostrin-kvl "$bin/ostrin" -p -o "${base}_back" "$base"
    run "$dir/sim" ostrin-nrm "$bin/ostrin" -n -o "${base}_back" "$base"
  else
    run "$dir" translate "$bin/floran" TRANSLATE -b "$name" "${base}_t.kvl"
    if [ -e "$root/tests/e2e/examples/testdata/$name.sim" ] && [ -e "$dir/${base}_t.kvl" ]; then
      cat "$root/tests/e2e/examples/testdata/$name.sim" >> "$dir/${base}_t.kvl"
      run "$dir" compile "$bin/floran" COMPILE -b "${base}_t.kvl"
    fi
  fi
  fitter_dumps "$dir" "$base"
  fitter_dumps "$dir" "${base}_t"
done

echo "== device campaign (count ${COUNT:-4}, seed ${SEED:-23})"
python3 "$root/tests/e2e/device/campaign_e2e.py" --bin "$bin" --share "$build/share/varnex" \
    --work "$scratch/campaign" --features all --table --count "${COUNT:-4}" --seed "${SEED:-23}" \
    --jobs "${JOBS:-4}" > "$scratch/campaign.out" 2>&1 || true
for dir in "$scratch"/campaign/*/; do
  kvl=$(ls "$dir"*.kvl 2>/dev/null | head -1) || true
  [ -n "$kvl" ] && fitter_dumps "$dir" "$(basename "$kvl" .kvl)"
done

echo "== bench designs"
b=$scratch/bench; mkdir -p "$b"; p=$root/bench/perf
python3 "$p/gen_kvl.py" -n 300 "$b/full.kvl"
python3 "$p/gen_fit.py" "$b/fit.kvl"
python3 "$p/gen_fit.py" --part GAL22V10 "$b/fit22.kvl"
python3 "$p/gen_fit.py" --part REF28 "$b/fit28.kvl"
python3 "$p/gen_fit.py" --part REF68 "$b/fit68.kvl"
python3 "$p/gen_gray.py" -n 300 "$b/gray.kvl"
python3 "$p/gen_chain.py" -n 40 "$b/chain.kvl"
python3 "$p/gen_nrm.py" "$b/nrmd.nrm"
python3 "$p/gen_smf.py" "$b/smfd.smf"
run "$b" full-brisel "$bin/brisel" -s full.kvl
run "$b" full-dovrin "$bin/dovrin" -L simprim.lib full.sim
run "$b" full-ostrin "$bin/ostrin" -n -o full_back full
run "$b" gray-brisel "$bin/brisel" -s gray.kvl
run "$b" gray-dovrin "$bin/dovrin" -L simprim.lib gray.sim
run "$b" chain-brisel "$bin/brisel" -f -i chain.kvl
run "$b" nrmd-quelm "$bin/quelm" -f nrmd.nrm
run "$b" smfd-morlat "$bin/morlat" -f smfd.smf
run "$b" fit-brisel "$bin/brisel" -f fit.kvl
run "$b" fit-ferrod "$bin/ferrod" -f -keep -z215 -z211 fit
for d in fit22 fit28 fit68; do
  run "$b" "$d-compile" "$bin/floran" COMPILE -b "$d.kvl"
  fitter_dumps "$b" "$d"
done

# Paths of the build are the build's own; the rest must match. A corpus
# that names no such path is whole as it stands.
{ grep -rlF "$build" "$scratch" 2>/dev/null || true; } | while read -r f; do
  sed -i "s|$build|@BUILD@|g" "$f"
done
rm -rf "$out"; mkdir -p "$(dirname "$out")"
mv "$scratch" "$out"
echo "corpus: $out ($(find "$out" -type f | wc -l) files)"
