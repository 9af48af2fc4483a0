#!/usr/bin/env bash
# run_fuzz.sh TARGET CORPUS SCRATCH SECONDS: every input of the corpus once, then SECONDS of
# new inputs grown from it. Any crash fails the run and leaves its input in SCRATCH.
set -euo pipefail
target=$1 corpus=$2 scratch=$3 seconds=$4
mkdir -p "$scratch"
"$target" -runs=0 "$corpus"
"$target" -max_total_time="$seconds" -artifact_prefix="$scratch/" -print_final_stats=1 \
  "$scratch" "$corpus"
