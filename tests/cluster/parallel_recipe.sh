#!/bin/bash
# Runs the README's GNU parallel recipe as written, with the local machine
# (":") as the only host, and checks that its merged file is the unsharded run.
# Arguments: the README and the directory holding rmacsweep.
set -u
. "$(dirname "$0")/recipe.sh"
readme=$1
bin=$2
command -v parallel >/dev/null || { echo "GNU parallel is not installed"; exit $SKIPPED; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export PATH="$bin:$PATH" LC_ALL=C HOME="$work"
echo ":" > hosts.txt
recipe "$readme" gnu-parallel > recipe.bash
[ -s recipe.bash ] || fail "no gnu-parallel recipe in $readme"
# The recipe's own grid, unsharded, is the reference.
grid=$(grep -o -- '--users [^\\]*--time [0-9.]*' recipe.bash | head -n 1)
[ -n "$grid" ] || fail "no grid found in the recipe"
rmacsweep $grid > expected.csv 2>/dev/null || fail "the unsharded run failed"

start=$(date +%s.%N)
bash -e recipe.bash > recipe.out 2> recipe.err || { cat recipe.err >&2; fail "the recipe failed"; }
end=$(date +%s.%N)
cmp -s sweep.csv expected.csv || fail "sweep.csv differs from the unsharded run"
ls part-*.csv >/dev/null 2>&1 || fail "no part files"
[ "$(ls part-*.csv | wc -l)" -eq 8 ] || fail "expected 8 parts"
ls ./*.journal >/dev/null 2>&1 && fail "a journal was left behind"
echo "GNU parallel recipe: $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s"
exit 0
