#!/bin/sh
# Builds rmac_bench with a stand-in for the generator's shuffle chain: the
# slot of each draw's table entry comes from its own first-component state,
# known ahead, instead of from the draw before, so that no draw waits for
# the last one.  The draws are no longer the generator's, and the results
# are wrong: the build only weighs how much of a replication's time the
# chain's latency takes.  Against the true build (bench/wall_ratios.py) it
# gives the least time a replication could take with its instructions as
# they are and the chain hidden completely behind them.
#
#   bench/stand_in_chain.sh OUT_DIR
#
# Copies this checkout's files (committed or not, as they stand) into
# OUT_DIR/src, changes the one line there, builds OUT_DIR/build/rmac_bench
# and prints its path.  OUT_DIR must not exist yet.
set -eu

case ${1:-} in
-h|--help) sed -n '2,15s/^# \{0,1\}//p' "$0"; exit 0 ;;
'') echo "usage: stand_in_chain.sh OUT_DIR" >&2; exit 2 ;;
esac
out=$1
[ ! -e "$out" ] || { echo "stand_in_chain.sh: '$out' exists already" >&2; exit 1; }
root=$(cd "$(dirname "$0")/.." && pwd)

mkdir -p "$out/src"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 tar -cf - --no-recursion) | tar -xf - -C "$out/src"

# The chain step's next slot, from the waiting state instead of the output.
header=$out/src/util/ran2_scaled.h
line='    slot = ran2_scaled_slot(y);'
[ "$(grep -cxF "$line" "$header")" = 1 ] ||
    { echo "stand_in_chain.sh: the chain step in $header is not where it was" >&2; exit 1; }
sed -i "s|^$line\$|    slot = w_scaled >> 57; /* stand-in: 0..31, an entry of the table */|" "$header"

cmake -S "$out/src" -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DRMAC_BUILD_BENCH=ON \
    -DBUILD_TESTING=OFF >"$out/configure.log" 2>&1 ||
    { cat "$out/configure.log" >&2; exit 1; }
cmake --build "$out/build" -j"${JOBS:-4}" --target rmac_bench >"$out/build.log" 2>&1 ||
    { tail -40 "$out/build.log" >&2; exit 1; }
echo "$out/build/rmac_bench"
