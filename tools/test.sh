#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: Linux (unit, GPU on
# lavapipe, display under Xvfb, end to end) and the Windows cross build under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
python3 tools/check_modules.py

cmake --preset dev
cmake --build --preset dev
# The display and end-to-end tests drive real engines whose frame timing the GPU tests' software
# rendering would starve, so the two groups run one after the other.
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --preset dev -L 'unit|gpu'
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --preset dev -L 'display|e2e'

# Every parser of outside input over its seed corpus, then a few seconds of new inputs each.
cmake --preset fuzz
cmake --build --preset fuzz
ctest --preset fuzz

cmake --preset windows-cross
cmake --build --preset windows-cross
ctest --preset windows-cross
