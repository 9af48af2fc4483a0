#!/usr/bin/env bash
# run_fuzz.sh TARGET CORPUS SCRATCH SECONDS: every input of the corpus once, then SECONDS of
# new inputs grown from it. Any crash fails the run and leaves its input in SCRATCH.
# The seed is fixed so that a run in CI explores the same inputs each time: new finds come
# from longer hunts (README), not from a test run turning red by chance.
set -euo pipefail
target=$1 corpus=$2 scratch=$3 seconds=$4
mkdir -p "$scratch"
"$target" -runs=0 "$corpus"
"$target" -seed=1 -max_total_time="$seconds" -artifact_prefix="$scratch/" -print_final_stats=1 \
  "$scratch" "$corpus"
