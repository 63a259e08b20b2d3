#!/bin/bash
# Runs the README's Slurm recipe as written on a one-node Slurm cluster that
# this test starts and stops itself, and checks that the merge job's file is
# the unsharded run.  Arguments: the README and the directory holding
# rmacsweep.
set -u
here=$(dirname "$0")
. "$here/recipe.sh"
. "$here/one_node_slurm.sh"
readme=$1
bin=$2
for program in munged slurmctld slurmd sbatch squeue scontrol; do
  command -v "$program" >/dev/null || { echo "$program is not installed"; exit $SKIPPED; }
done
[ "$(id -u)" -eq 0 ] || { echo "slurmd needs root"; exit $SKIPPED; }

work=$(mktemp -d)
trap 'stop_slurm; rm -rf "$work"' EXIT
export PATH="$bin:$PATH" LC_ALL=C
start=$(date +%s.%N)
start_slurm "$work/slurm" || fail "Slurm did not start"
up=$(date +%s.%N)
mkdir "$work/run" && cd "$work/run" || exit 1
recipe "$readme" "slurm-script" > sweep.sbatch
recipe "$readme" "slurm-submit" > submit.bash
[ -s sweep.sbatch ] && [ -s submit.bash ] || fail "no Slurm recipe in $readme"
grid=$(grep -o -- '--users [^\\]*--time [0-9.]*' sweep.sbatch | head -n 1)
rmacsweep $grid > expected.csv 2>/dev/null || fail "the unsharded run failed"

bash -e submit.bash > submit.out 2>&1 || { cat submit.out >&2; fail "submitting failed"; }
# Waiting by polling: faster than sbatch --wait, and it covers the merge job.
for i in $(seq 1 1200); do
  [ -z "$(squeue -h 2>/dev/null)" ] && break
  sleep 0.1
done
[ -z "$(squeue -h 2>/dev/null)" ] || { squeue >&2; fail "the jobs did not finish in 120 s"; }
end=$(date +%s.%N)
cmp -s sweep.csv expected.csv || {
  cat merge.log rmacsweep-*.log >&2 2>/dev/null
  fail "sweep.csv differs from the unsharded run"
}
[ "$(ls part-*.csv | wc -l)" -eq 8 ] || fail "expected 8 parts"
ls ./*.journal >/dev/null 2>&1 && fail "a journal was left behind"
echo "Slurm recipe: cluster up in $(awk -v a="$start" -v b="$up" 'BEGIN { printf "%.1f", b - a }') s, jobs done $(awk -v a="$up" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s later"
exit 0
