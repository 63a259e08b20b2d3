#!/usr/bin/env bash
# Draws the README's example pictures again, from a build of rmacsweep and rmacplan:
#   docs/pictures.sh [BUILD_DIR [OUTPUT_DIR]]
# BUILD_DIR defaults to build/ beside docs/, OUTPUT_DIR to docs/ itself.  Every
# picture in docs/ comes from here; gnuplot must be on PATH.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
out=${2:-$here}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The README's first sweep: two curves, every panel on a linear scale.
"$build/rmacsweep" --users 5:60:5 --request-slots 20,40 --data-slots 8 --time 2 \
    --output "$work/sweep.csv" --plot "$out/sweep-example.png"

# Losses down to 1e-6 and delays from 1 ms to minutes: log scales, flagged points hollow.
"$build/rmacsweep" --users 10:400:10 --request-slots 25,50,100 --data-slots 10 --time 10 \
    --output "$work/long.csv" 2>"$work/flags.txt"
"$build/rmacsweep" plot "$work/long.csv" --plot "$out/sweep-log.png" --log-y loss,delay

# The dimensioning example: where the frame goes for 200 users with 99 % of packets within 10 ms.
"$build/rmacplan" best --users 200 --max-delay-quantile 0.99:0.01 --plot "$out/plan-best.png" \
    >/dev/null
