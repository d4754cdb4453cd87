#!/bin/bash
# run.sh: times the programs on generated full-device inputs, compares the
# simulator with Icarus Verilog on the same designs (when iverilog and vvp
# are installed) and the device flow with GALasm on the same GAL22V10 logic
# (when a galasm executable is on PATH or in $GALASM), measures how brisel
# grows with the number of equations, of SIMULATION vectors and of a state
# machine's states, and runs the micro-benchmarks. Builds nothing: give it a
# build directory whose programs are built (default build/), and for
# meaningful numbers a Release build.
#
# usage: bench/perf/run.sh [-n RUNS] [-k] [-c] [BUILD_DIR]
#   -n RUNS  runs per program (default 11); the median wall time is printed
#   -k       keep the scratch directory with the generated inputs
#   -c       also count the instructions of each side of the comparisons
#            (valgrind --tool=callgrind, one run each, children included)
set -u

runs=11
keep=0
count=0
while getopts "n:kc" opt; do
    case $opt in
        n) runs=$OPTARG ;;
        k) keep=1 ;;
        c) count=1 ;;
        *) echo "usage: $0 [-n RUNS] [-k] [-c] [BUILD_DIR]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" 2>/dev/null && pwd) || { echo "no build directory ${1:-build}" >&2; exit 2; }
bin=$build/bin
share=$build/share/varnex
export VARNEX=$share/varnex.cfg
if [ ! -f "$VARNEX" ]; then
    echo "$VARNEX not found: build the product data first" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/varnex-bench.XXXXXX")
if [ "$keep" = 1 ]; then
    echo "inputs kept in $work"
else
    trap 'rm -rf "$work"' EXIT
fi
cd "$work" || exit 2

# The inputs: the full-device design (big), the same design stopped before
# the reduction (big_unreduced.ddb, for the micro-benchmark), the design
# without a device for the flow, wide equations, and a large configuration.
python3 "$here/gen_kvl.py" --verilog big.v big.kvl
python3 "$here/gen_kvl.py" -n 0 nosim.kvl
python3 "$here/gen_kvl.py" --no-device nodev.kvl
cp big.kvl big_unreduced.kvl
python3 "$here/gen_cfg.py" --base "$VARNEX" big.cfg
python3 "$here/gen_fit.py" full.kvl
python3 "$here/gen_fit.py" --part GAL22V10 --galasm galasm22.pld full22.kvl
python3 "$here/gen_fit.py" --part REF28 full28.kvl
python3 "$here/gen_fit.py" --part REF68 full68.kvl
python3 "$here/gen_smf.py" machines.smf
python3 "$here/gen_nrm.py" nrmbig.nrm
cat > wide.kvl <<'KVL'
Wide equations for the reduction benchmark.
CHIP WIDE KVT24
PIN 2 A
PIN 3 B
PIN 4 C
PIN 5 D
PIN 6 E
PIN 7 F
PIN 8 G
PIN 9 H
PIN 14 X COMBINATORIAL
PIN 15 Y COMBINATORIAL
EQUATIONS
X = (A :+: B) * (C :+: D) * (E :+: F) * (G + H)
Y = /((A + B) * (C + D) * (E + F) * (G + H))
KVL

# Runs a command once to check it, then RUNS times; leaves the median wall
# time in microseconds in $median (empty when the command failed, whose
# output's end is then printed).
# usage: time_median LABEL COMMAND...
time_median() {
    local label=$1
    shift
    median=
    checked "$label" "$@" || return 1
    local times=()
    for ((i = 0; i < runs; i++)); do
        local t0 t1
        t0=$(date +%s%N)
        "$@" > /dev/null 2>&1
        t1=$(date +%s%N)
        times+=($(( (t1 - t0) / 1000 )))
    done
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
}

ms() {
    awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'
}

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

# usage: measure LABEL COMMAND...: prints the median.
measure() {
    local label=$1
    time_median "$@" || return
    printf '%-34s %8s ms  (median of %d)\n' "$label" "$(ms "$median")" "$runs"
}

# The rows of a history file, without comment lines and trailing blanks.
rows_of() {
    grep -v '^;' "$1" | sed 's/ *$//'
}

# Runs a command once; prints the end of its output when it fails.
# usage: checked LABEL COMMAND...
checked() {
    local label=$1
    shift
    "$@" > run.out 2>&1
    local rc=$?
    if [ "$rc" != 0 ]; then
        printf '%-34s FAILED (exit %d):\n' "$label" "$rc"
        tail -5 run.out
    fi
    return "$rc"
}

# The cpu time (user + system) of one run of a command in microseconds: the
# command's and that of the children it waits for, as wait4 gives them to a
# python3 parent that spawns it (whose own time is not counted).
cpu_us() {
    python3 -c 'import os, sys
out = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0), (os.POSIX_SPAWN_DUP2, 1, 2)]
pid = os.posix_spawnp(sys.argv[1], sys.argv[1:], os.environ, file_actions=out)
ru = os.wait4(pid, 0)[2]
print(round((ru.ru_utime + ru.ru_stime) * 1e6))' "$@"
}

# Prints the median cpu time of RUNS runs of a command (cpu_us).
# usage: cpu_median LABEL COMMAND...
cpu_median() {
    local label=$1
    shift
    local t=()
    for ((i = 0; i < runs; i++)); do
        t+=($(cpu_us "$@"))
    done
    printf '%-34s cpu %7s ms  (median of %d)\n' "$label" \
        "$(ms "$(printf '%s\n' "${t[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")")" "$runs"
}

# Two commands timed in turns (first, second, first, ...), so that a change
# of the machine's load during the runs falls on both alike; each is run once
# first to check it. Leaves their median wall times in microseconds in
# $median_a and $median_b (empty when one failed, whose output's end is then
# printed); their median cpu times instead when pair_clock is cpu.
# usage: time_pair LABEL N COMMAND_A... N2 COMMAND_B... (N, N2: word counts)
pair_clock=wall
time_pair() {
    local label=$1 na=$2
    shift 2
    local a=("${@:1:na}")
    shift "$na"
    local nb=$1
    shift
    local b=("${@:1:nb}")
    median_a=
    median_b=
    checked "$label" "${a[@]}" && checked "$label" "${b[@]}" || return 1
    local ta=() tb=() t0 t1
    for ((i = 0; i < runs; i++)); do
        if [ "$pair_clock" = cpu ]; then
            ta+=($(cpu_us "${a[@]}"))
            tb+=($(cpu_us "${b[@]}"))
            continue
        fi
        t0=$(date +%s%N)
        "${a[@]}" > /dev/null 2>&1
        t1=$(date +%s%N)
        ta+=($(( (t1 - t0) / 1000 )))
        t0=$(date +%s%N)
        "${b[@]}" > /dev/null 2>&1
        t1=$(date +%s%N)
        tb+=($(( (t1 - t0) / 1000 )))
    done
    local mid=$(( (runs + 1) / 2 ))
    median_a=$(printf '%s\n' "${ta[@]}" | sort -n | sed -n "${mid}p")
    median_b=$(printf '%s\n' "${tb[@]}" | sort -n | sed -n "${mid}p")
}

# dovrin on DESIGN.sim against vvp on its Verilog twin: the rows must be the
# same (else nothing is timed); prints both medians and their ratio, by
# wall time and by cpu time (each pair of runs in turns).
# usage: versus_icarus LABEL DESIGN
versus_icarus() {
    local label=$1 design=$2
    iverilog -o "$design.vvp" "$design.v" || { echo "$label: iverilog failed"; return; }
    vvp -n "$design.vvp" > /dev/null
    "$bin/dovrin" -f -l "$share/simprim.lib" "$design" > /dev/null 2>&1
    if ! cmp -s <(rows_of "$design.hst") <(sed 's/ *$//' "$design.rows"); then
        printf '%-34s rows differ from vvp'"'"'s: not timed\n' "$label"
        return
    fi
    local same="same $(wc -l < "$design.rows") rows" clock wall_a wall_b
    for clock in wall cpu; do
        pair_clock=$clock
        time_pair "$label" 5 "$bin/dovrin" -f -l "$share/simprim.lib" "$design" 3 vvp -n "$design.vvp" || break
        if [ "$clock" = wall ]; then
            wall_a=$median_a wall_b=$median_b
            continue
        fi
        printf '%-34s dovrin %7s ms  vvp %7s ms  ratio %s;  cpu %7s / %7s ms  ratio %s  (%s)\n' "$label" \
            "$(ms "$wall_a")" "$(ms "$wall_b")" "$(ratio "$wall_a" "$wall_b")" \
            "$(ms "$median_a")" "$(ms "$median_b")" "$(ratio "$median_a" "$median_b")" "$same"
    done
    pair_clock=wall
    count_pair 5 "$bin/dovrin" -f -l "$share/simprim.lib" "$design" 3 vvp -n "$design.vvp"
}

# The instructions a command executes, its children included (callgrind,
# one run); empty without -c or valgrind.
# usage: instructions COMMAND...
instructions() {
    [ "$count" = 1 ] && command -v valgrind > /dev/null || return 0
    rm -f cg.out.*
    valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$work/cg.out.%p" "$@" > /dev/null 2>&1
    cat cg.out.* 2>/dev/null | awk '/^summary:/ { n += $2 } END { if (n) printf "%.1f M", n / 1e6 }'
    rm -f cg.out.*
}

# The instruction counts of two commands and their ratio (with -c).
# usage: count_pair N COMMAND_A... N2 COMMAND_B...
count_pair() {
    local na=$1
    shift
    local a=("${@:1:na}")
    shift "$na"
    local nb=$1
    shift
    local b=("${@:1:nb}")
    [ "$count" = 1 ] && command -v valgrind > /dev/null || return 0
    local ia ib
    ia=$(instructions "${a[@]}")
    ib=$(instructions "${b[@]}")
    printf '%-34s instructions %s / %s  ratio %s\n' "" "$ia" "$ib" "$(ratio "${ia% M}" "${ib% M}")"
}

# The same program on a design and on one twice its size: prints both
# medians and their ratio.
# usage: growth LABEL SMALL LARGE COMMAND...
growth() {
    local label=$1 small=$2 large=$3
    shift 3
    time_pair "$label" $(($# + 1)) "$@" "$small" $(($# + 1)) "$@" "$large" || return
    printf '%-34s %8s ms -> %8s ms  ratio %s\n' "$label" "$(ms "$median_a")" "$(ms "$median_b")" \
        "$(ratio "$median_b" "$median_a")"
    count_pair $(($# + 1)) "$@" "$large" $(($# + 1)) "$@" "$small"
}

# The peak memory (resident set, KB) of a command, from GNU time; empty
# without /usr/bin/time.
# usage: peak_kb COMMAND...
peak_kb() {
    [ -x /usr/bin/time ] || return 0
    /usr/bin/time -f %M -o peak.out "$@" > /dev/null 2>&1
    cat peak.out
}

echo "programs (wall time):"
measure "brisel, design without simulation" "$bin/brisel" -f nosim
measure "brisel, full chain" "$bin/brisel" -f big
measure "brisel -s (simulation program)" "$bin/brisel" -f -s big
measure "dovrin, $(wc -l < big.sim) lines" "$bin/dovrin" -f -l "$share/simprim.lib" big
if [ -f "$share/pldflow_c.flow" ] || grep -q PLDFLOW_C "$share/parts.fxt" 2>/dev/null; then
    measure "floran COMPILE, no device" "$bin/floran" -b c nodev
else
    echo "floran COMPILE, no device: no flow for designs without a device"
fi
measure "brisel, large configuration" env VARNEX="$work/big.cfg" "$bin/brisel" -f nosim
measure "morlat, 48 states, 256-row table" "$bin/morlat" -f machines.smf
# The NRM parser on a full GAL22V10 design of 64 macro calls and a full
# truth table, and the viewer writing the largest DDB file (the KVL
# design's) as NRM text and as KVL source.
measure "quelm, 64 macro calls, GAL22V10" "$bin/quelm" -f nrmbig.nrm
"$bin/brisel" -f big > /dev/null 2>&1
measure "ostrin -a, $(grep -c '(cell' big.ddb) objects" "$bin/ostrin" -f -o big_view big
measure "ostrin -p, $(grep -c '(cell' big.ddb) objects" "$bin/ostrin" -f -p -o big_view big
measure "brisel, full FT24 design" "$bin/brisel" -f full
cp full.ddb full_compiled.ddb
measure "ferrod, fit of the full FT24 design" sh -c 'cp full_compiled.ddb full.ddb && exec "$0" -f -z215 -z211 full' "$bin/ferrod"
# The device flow on the same design for a real part, and the fitter with
# and without its JEDEC assembly: the difference is the assembler's time.
measure "floran COMPILE, full GAL22V10 design" "$bin/floran" -b c full22
"$bin/brisel" -f full22 > /dev/null 2>&1
cp full22.ddb full22_compiled.ddb
measure "ferrod, fit of the full GAL22V10" sh -c 'cp full22_compiled.ddb full22.ddb && exec "$0" -f -keep -z215 -z211 full22' "$bin/ferrod"
measure "ferrod, fit and JEDEC assembly" sh -c 'cp full22_compiled.ddb full22.ddb && exec "$0" -f -keep -z211 full22' "$bin/ferrod"
# The reference devices of architectures 3 and 2: the steering allocator on
# a full REF28, the quadrant placement on a full REF68, fitted freely.
for dev in 28 68; do
    "$bin/brisel" -f full$dev > /dev/null 2>&1
    cp full$dev.ddb full${dev}_compiled.ddb
    measure "ferrod, fit of the full REF$dev" sh -c 'cp "$1"_compiled.ddb "$1".ddb && exec "$0" -f -z215 -z211 "$1"' "$bin/ferrod" full$dev
    measure "ferrod, fit and JEDEC assembly, REF$dev" sh -c 'cp "$1"_compiled.ddb "$1".ddb && exec "$0" -f -z211 "$1"' "$bin/ferrod" full$dev
done
# The JEDEC utilities on the GAL22V10 file of the device flow: tesmid adds
# 30 000 rows of a history as test vectors (QV holds at most 32767), harnol
# lists the file, kessad rebuilds it from the listing, plotrin prints the
# history as pages.
python3 "$here/gen_hst.py" -n 30000 vec.hst
cp full22.ddp vec.ddp
measure "tesmid, 30 000 vectors, GAL22V10" sh -c 'cp full22.jed vec.jed && exec "$0" -f vec' "$bin/tesmid"
measure "harnol, GAL22V10 listing" "$bin/harnol" full22 g22v10
measure "kessad, GAL22V10 from its listing" sh -c 'rm -f full22.rjd && exec "$0" full22 g22v10' "$bin/kessad"
measure "plotrin, 30 000 rows" "$bin/plotrin" -f vec.hst vec.wav
# trazel headless with an empty key script: it loads the file, draws the
# first screen and ends.
python3 "$here/gen_hst.py" big.hst
: > none.keys
measure "trazel, load and first draw, 1M rows" env VARNEX_GFX_SCRIPT="$work/none.keys" "$bin/trazel" big.hst

echo
echo "dovrin against Icarus Verilog on the same designs (wall and cpu time, medians of $runs runs in turns):"
if command -v iverilog > /dev/null && command -v vvp > /dev/null; then
    for clocks in 3000 30000 300000; do
        python3 "$here/gen_gray.py" -n $clocks --verilog gray$clocks.v gray$clocks.kvl
        "$bin/brisel" -f -s gray$clocks > /dev/null 2>&1
        versus_icarus "Gray counter, $clocks clocks" gray$clocks
    done
    # The wide designs, without a device: seven LFSRs, a shift register fed
    # by an LFSR, a counter with an adder and a comparator.
    for shape in lfsr shift adder; do
        for clocks in 3000 30000; do
            python3 "$here/gen_wide.py" --shape $shape -n $clocks --verilog $shape$clocks.v $shape$clocks.kvl
            "$bin/brisel" -f -i -s $shape$clocks > /dev/null 2>&1
            versus_icarus "$shape, $clocks clocks" $shape$clocks
        done
    done
    "$bin/brisel" -f -s big > /dev/null 2>&1
    versus_icarus "full-device design, 3000 vectors" big
else
    echo "iverilog or vvp not installed: no comparison"
fi

echo
echo "brisel on a design and on one twice its size (wall time, median of $runs runs in turns):"
python3 "$here/gen_chain.py" -n 400 eq3600.kvl
python3 "$here/gen_chain.py" -n 800 eq7200.kvl
growth "3600 -> 7200 equations" eq3600 eq7200 "$bin/brisel" -f -i
python3 "$here/gen_kvl.py" -n 15000 vec15k.kvl
python3 "$here/gen_kvl.py" -n 30000 vec30k.kvl
growth "15 000 -> 30 000 vectors (-s)" vec15k vec30k "$bin/brisel" -f -s

python3 "$here/gen_terms.py" -n 2048 terms2048.kvl
python3 "$here/gen_terms.py" -n 4096 terms4096.kvl
growth "one equation, 2048 -> 4096 terms" terms2048 terms4096 "$bin/brisel" -f -i

# The median and the least of a list of numbers, in $median and $least.
# usage: median_least NUMBER...
median_least() {
    local sorted
    sorted=$(printf '%s\n' "$@" | sort -n)
    median=$(sed -n "$(( ($# + 1) / 2 ))p" <<< "$sorted")
    least=$(head -1 <<< "$sorted")
}

# log2(b / a) with two decimals, empty without a.
exponent() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (a && b) printf "%.2f", log(b / a) / log(2) }'
}

# brisel on a series of designs, each twice the size of the one before: the
# median and the least cpu time of RUNS runs of each (the sizes run in turns,
# so that a change of the machine's load falls on all alike; the least is
# the figure a loaded machine disturbs least), its instructions with -c,
# the size of the DDB file it writes, and the exponent of each doubling,
# log2 of what twice the size costs (1 is linear). With -c a last line
# compares the growth of the instructions from the first size to the last
# with that of the DDB file (1 when the work grows as the output). A design
# that brisel refuses (exit 1, as the repeated equations are) is timed all
# the same; a crash is a failure.
# usage: series LABEL "SIZES" GENERATOR [GENERATOR OPTIONS] -- BRISEL OPTIONS
series() {
    local label=$1 sizes=($2) gen=$3
    shift 3
    local gopts=()
    while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
        gopts+=("$1")
        shift
    done
    shift
    echo "$label"
    local n k rc codes=() times=() bytes=()
    for n in "${sizes[@]}"; do
        python3 "$here/$gen" "${gopts[@]}" -n "$n" series$n.kvl
        "$bin/brisel" -f "$@" series$n > run.out 2>&1
        rc=$?
        codes+=("$rc")
        bytes+=("$(stat -c %s series$n.ddb 2> /dev/null || echo 0)")
        if [ "$rc" -gt 1 ]; then
            printf '  %s FAILED (exit %d):\n' "$n" "$rc"
            tail -5 run.out
            return
        fi
    done
    for ((i = 0; i < runs; i++)); do
        for ((k = 0; k < ${#sizes[@]}; k++)); do
            times[k]+=" $(cpu_us "$bin/brisel" -f "$@" series${sizes[k]})"
        done
    done
    printf '  %8s %5s %10s %8s %10s %8s %14s %8s %10s %8s\n' size exit "median ms" exponent "least ms" exponent \
        instructions exponent "ddb KB" exponent
    local prev_m= prev_l= prev_i= prev_b= ins first_i= last_i=
    for ((k = 0; k < ${#sizes[@]}; k++)); do
        n=${sizes[k]}
        median_least ${times[k]}
        ins=
        if [ "$count" = 1 ] && command -v valgrind > /dev/null; then
            rm -f cg.out.*
            valgrind --tool=callgrind --callgrind-out-file="$work/cg.out.%p" "$bin/brisel" -f "$@" series$n \
                > /dev/null 2>&1
            ins=$(cat cg.out.* | awk '/^summary:/ { n += $2 } END { print n }')
            rm -f cg.out.*
        fi
        printf '  %8s %5s %10s %8s %10s %8s %14s %8s %10s %8s\n' "$n" "${codes[k]}" "$(ms "$median")" \
            "$(exponent "$prev_m" "$median")" "$(ms "$least")" "$(exponent "$prev_l" "$least")" \
            "$(awk -v n="$ins" 'BEGIN { if (n) printf "%.1f M", n / 1e6 }')" "$(exponent "$prev_i" "$ins")" \
            "$(awk -v n="${bytes[k]}" 'BEGIN { printf "%.1f", n / 1024 }')" "$(exponent "$prev_b" "${bytes[k]}")"
        prev_m=$median
        prev_l=$least
        prev_i=$ins
        prev_b=${bytes[k]}
        [ -z "$first_i" ] && first_i=$ins
        last_i=$ins
    done
    if [ -n "$first_i" ] && [ -n "$last_i" ] && [ "${bytes[0]}" -gt 0 ]; then
        awk -v a="$first_i" -v b="$last_i" -v c="${bytes[0]}" -v d="$prev_b" -v from="${sizes[0]}" -v to="$n" \
            'BEGIN { printf "  %s -> %s: instructions x %.2f, DDB file x %.2f: %.2f\n", from, to, b / a, d / c, (b / a) / (d / c) }'
    fi
    rm -f series*.*
}

echo
echo "brisel over series of sizes (cpu time, user + system, of $runs runs in turns):"
series "a state machine of 8 to 256 states (gen_states.py, four of twelve registers set)" \
    "8 16 32 64 128 256" gen_states.py -- -i
series "the same, binary encoding over the fewest registers (gen_states.py --binary)" \
    "8 16 32 64 128 256" gen_states.py --binary -- -i
series "a Moore machine stepping up and down in a 10-bit code, 256 to 1024 states (gen_states.py --updown --hold --width 10)" \
    "256 512 1024" gen_states.py --updown --hold --width 10 -- -i
series "the REF68 design's equations repeated, 4000 to 64 000 (gen_repeat.py; the same 48 signals)" \
    "4000 8000 16000 32000 64000" gen_repeat.py --
series "the same on signals of their own, no device (gen_repeat.py --distinct)" \
    "4000 8000 16000 32000 64000" gen_repeat.py --distinct -- -i

echo
echo "quelm on a design and on one twice its size (wall time, median of $runs runs in turns):"
python3 "$here/gen_nrm.py" -n 2000 calls2000.nrm
python3 "$here/gen_nrm.py" -n 4000 calls4000.nrm
growth "2000 -> 4000 macro calls" calls2000.nrm calls4000.nrm "$bin/quelm" -f
kb2000=$(peak_kb "$bin/quelm" -f calls2000.nrm)
kb4000=$(peak_kb "$bin/quelm" -f calls4000.nrm)
if [ -n "$kb2000" ] && [ -n "$kb4000" ]; then
    printf '%-34s peak %s KB -> %s KB: %s KB per further call\n' "" "$kb2000" "$kb4000" \
        "$(awk -v a="$kb2000" -v b="$kb4000" 'BEGIN { printf "%.1f", (b - a) / 2000 }')"
fi
# A truth table of 2048 and of 4096 rows, converted by morlat: the
# exponent of the growth is log2 of the ratio (1 is linear).
python3 "$here/gen_smf.py" --table 11 table2048.smf
python3 "$here/gen_smf.py" --table 12 table4096.smf
"$bin/morlat" -f table2048.smf > /dev/null 2>&1
"$bin/morlat" -f table4096.smf > /dev/null 2>&1
growth "truth table, 2048 -> 4096 rows" table2048.nrm table4096.nrm "$bin/quelm" -f
[ -n "$median_a" ] && printf '%-34s exponent %s\n' "" \
    "$(awk -v a="$median_a" -v b="$median_b" 'BEGIN { printf "%.2f", log(b / a) / log(2) }')"

echo
echo "the device flow on a full GAL22V10 design (floran COMPILE: brisel, ferrod with the JEDEC assembly):"
measure "floran COMPILE, full GAL22V10" "$bin/floran" -b c full22
[ "$count" = 1 ] && printf '%-34s instructions %s\n' "" "$(instructions "$bin/floran" -b c full22)"
if [ -x /usr/bin/time ]; then
    cpu=()
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f '%U %S' -o cpu.out "$bin/floran" -b c full22 > /dev/null 2>&1
        cpu+=($(awk '{ printf "%d", ($1 + $2) * 1000 }' cpu.out))
    done
    printf '%-34s cpu (user + system) %s ms, median of %d\n' "" \
        "$(printf '%s\n' "${cpu[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")" "$runs"
fi
# GALasm assembling the same logic (gen_fit.py --galasm: the sums the design
# states, on pins given so that they fit), when a galasm executable is on
# PATH or in $GALASM: both in turns by cpu time, and their instructions
# with -c.
galasm=${GALASM:-$(command -v galasm)}
if [ -n "$galasm" ] && [ -x "$galasm" ]; then
    pair_clock=cpu
    if time_pair "floran COMPILE / GALasm" 4 "$bin/floran" -b c full22 2 "$galasm" galasm22.pld; then
        printf '%-34s cpu floran %7s ms  galasm %7s ms  ratio %s  (median of %d runs in turns)\n' \
            "floran COMPILE / GALasm, 22V10" "$(ms "$median_a")" "$(ms "$median_b")" \
            "$(ratio "$median_a" "$median_b")" "$runs"
    fi
    pair_clock=wall
    count_pair 4 "$bin/floran" -b c full22 2 "$galasm" galasm22.pld
    # Where the flow's cpu goes: its two programs run alone on the files the
    # flow left, and a process that does nothing (the floor of each start).
    cpu_median "  brisel alone" "$bin/brisel" -f -e full22.err full22
    cpu_median "  ferrod alone" "$bin/ferrod" -f -e full22.err -keep full22
    cpu_median "  a process start (/bin/true)" /bin/true
else
    printf '%-34s skipped: no galasm on PATH or in $GALASM\n' "floran COMPILE / GALasm, 22V10"
fi

"$bin/brisel" -f -z510 big_unreduced > /dev/null 2>&1
"$bin/brisel" -f -z510 wide > /dev/null 2>&1

echo
if [ -x "$build/bench/varnex_hotpaths_bench" ]; then
    echo "micro-benchmarks:"
    VARNEX_BENCH_DATA=$work "$build/bench/varnex_hotpaths_bench" --benchmark_min_time=0.2
    if [ -x "$build/bench/varnex_assembler_bench" ]; then
        VARNEX_SHARE=$share "$build/bench/varnex_assembler_bench" --benchmark_min_time=0.2
    fi
else
    echo "micro-benchmarks: not built (Google Benchmark not found)"
fi
