#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: Linux (unit, GPU on
# lavapipe, display under Xvfb, end to end), the sanitizer builds, the fuzz targets and the
# Windows cross build under wine. Each stage's time is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

times=()
# KORVEL_DROP_BUILDS=1 (set by CI on its fresh clone) removes each stage's build tree once the
# stage has passed: the five trees together take about ten gigabytes.
stage() {
  local name=$1 dir=$2
  shift 2
  local start=$SECONDS
  "$@"
  local took=$((SECONDS - start))
  if [ "${KORVEL_DROP_BUILDS:-0}" = 1 ] && [ -n "$dir" ]; then
    rm -rf "build/$dir"
  fi
  # The free space beside the time: a full disk fails tests far from their cause.
  local line
  line="stage $name: $took s, $(df -h --output=avail . | tail -1 | tr -d ' ') free"
  times+=("$line")
  echo "$line"
}
print_times() {
  for line in "${times[@]}"; do
    echo "$line"
  done
}
trap print_times EXIT

xvfb() { xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$@"; }

setup() {
  bash tools/setup.sh
  python3 tools/check_modules.py
}

dev() {
  cmake --preset dev
  cmake --build --preset dev
  # The display and end-to-end tests drive real engines whose frame timing the GPU tests'
  # software rendering would starve, so the two groups run one after the other.
  xvfb ctest --preset dev -L 'unit|gpu'
  # The picker's reference screens render four sets up to 2160x3840 in software: minutes.
  xvfb ctest --preset dev -L 'display|e2e' --timeout 900
}

# AddressSanitizer and UndefinedBehaviorSanitizer over the unit tests.
asan() {
  cmake --preset asan
  cmake --build --preset asan
  ctest --preset asan
}

# ThreadSanitizer over the tests whose code runs on several threads.
tsan() {
  cmake --preset tsan
  cmake --build --preset tsan
  xvfb ctest --preset tsan
}

# Every parser of outside input over its seed corpus, then a few seconds of new inputs each.
fuzz() {
  cmake --preset fuzz
  cmake --build --preset fuzz
  ctest --preset fuzz
}

windows() {
  cmake --preset windows-cross
  cmake --build --preset windows-cross
  ctest --preset windows-cross
}

start=$SECONDS
stage setup "" setup
stage dev dev dev
stage asan asan asan
stage tsan tsan tsan
stage fuzz fuzz fuzz
stage windows windows-cross windows
times+=("all stages: $((SECONDS - start)) s")
