#!/bin/sh
# Instructions per draw of every rmac_bench replication configuration, counted
# by valgrind's callgrind: a count that is the same on a quiet machine and a
# busy one, where times are not.  Only the instructions issued inside
# run_replication() are counted (the benchmark's own work and the floor it
# measures are not), and divided by the draws the replication made.
#
#   bench/instructions.sh [--share X] [--by-file] RMAC_BENCH [RMAC_BENCH...]
#
# Each RMAC_BENCH is an rmac_bench binary; with several, the table has a
# column for each and, from the second on, its ratio to the first (for
# instance a build of the current code against one of an older commit).
# --share X runs each configuration over the share X of its simulated time
# (default 0.02: a few seconds each under callgrind).  --by-file also prints,
# for the first binary, each source file's share of the instructions (the
# engine is inlined into one function, so the file is what tells the parts
# apart); that needs a build with debug information (-g).
set -eu

share=0.02
by_file=no
while [ $# -gt 0 ]; do
    case $1 in
    --share) share=$2; shift 2 ;;
    --by-file) by_file=yes; shift ;;
    -h|--help) sed -n '2,18s/^# \{0,1\}//p' "$0"; exit 0 ;;
    --) shift; break ;;
    -*) echo "instructions.sh: unknown option '$1'" >&2; exit 2 ;;
    *) break ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: instructions.sh [--share X] [--by-file] RMAC_BENCH [RMAC_BENCH...]" >&2
    exit 2
fi
command -v valgrind >/dev/null || { echo "instructions.sh: valgrind is not installed" >&2; exit 1; }
for bench in "$@"; do
    [ -x "$bench" ] || { echo "instructions.sh: '$bench' is not an executable" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

configs=$("$1" --benchmark_list_tests=true --benchmark_filter='^replication/' |
          sed -n 's|^replication/\([^/]*/[^/]*\)/.*|\1|p')
[ -n "$configs" ] || { echo "instructions.sh: '$1' lists no replication benchmarks" >&2; exit 1; }

# count BENCH CONFIG OUT: the draws and the instructions of one run, as
# "draws instructions", into OUT; the callgrind profile is kept as OUT.cg.
count() {
    valgrind --tool=callgrind --callgrind-out-file="$3.cg" --collect-atstart=no \
        --toggle-collect='run_replication(int*' \
        "$1" --share="$share" --benchmark_filter="^replication/$2/" --benchmark_format=json \
        >"$3.json" 2>"$3.log" || { cat "$3.log" >&2; exit 1; }
    draws=$(sed -n 's/^ *"draws": *\([0-9.e+]*\),*$/\1/p' "$3.json")
    instructions=$(sed -n 's/^totals: *\([0-9]*\)$/\1/p' "$3.cg")
    [ -n "$draws" ] && [ -n "$instructions" ] ||
        { echo "instructions.sh: no count for $2 from $1" >&2; exit 1; }
    echo "$draws $instructions" >"$3"
}

i=0
for config in $configs; do
    b=0
    for bench in "$@"; do
        count "$bench" "$config" "$work/$i.$b"
        b=$((b + 1))
    done
    i=$((i + 1))
done

# The table: configuration, draws, then instructions per draw for each
# binary and, from the second on, its ratio to the first.
i=0
for config in $configs; do
    b=0
    while [ $b -lt $# ]; do
        echo "${config%%/*} $b $(cat "$work/$i.$b")"
        b=$((b + 1))
    done
    i=$((i + 1))
done | awk -v binaries=$# '
    { per[$1, $2] = $4 / $3; draws[$1] = $3; if ($2 == 0) order[++n] = $1 }
    END {
        printf "%-20s %10s %9s", "configuration", "draws", "per draw"
        for (b = 1; b < binaries; b++) printf " %9s %6s", "(" b + 1 ")", "ratio"
        printf "\n"
        for (i = 1; i <= n; i++) {
            c = order[i]
            printf "%-20s %10d %9.1f", c, draws[c], per[c, 0]
            for (b = 1; b < binaries; b++) printf " %9.1f %6.3f", per[c, b], per[c, b] / per[c, 0]
            printf "\n"
        }
    }'

if [ "$by_file" = yes ]; then
    i=0
    for config in $configs; do
        echo
        echo "${config%%/*}: share of instructions by source file"
        callgrind_annotate --inclusive=no "$work/$i.0.cg" 2>/dev/null |
            awk '/PROGRAM TOTALS/ { gsub(/,/, "", $1); total = $1 }
                 /file:function/ { on = 1; getline; next }
                 on && /^$/ { on = 0 }
                 on { n = $1; gsub(/,/, "", n); f = $0; sub(/^[^)]*\) */, "", f); sub(/:.*/, "", f)
                      sum[f] += n }
                 END { for (f in sum) printf "%6.1f %%  %s\n", 100 * sum[f] / total, f }' |
            sort -rn | sed -n '1,12p'
        i=$((i + 1))
    done
fi
