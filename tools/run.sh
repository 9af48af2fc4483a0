#!/usr/bin/env bash
# Sets up the machine, builds drelvane and runs it. Without a display it runs under Xvfb
# for a few seconds and writes a screenshot of the screen into build/release/screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset release
cmake --build --preset release --target drelvane
exe=$PWD/build/release/app/drelvane
if [ -n "${DISPLAY:-}" ]; then
  exec "$exe" "$@"
fi
shots=$PWD/build/release/screenshots
mkdir -p "$shots"
echo "No display: running under Xvfb and writing a screenshot to $shots"
export KORVEL_DATA_DIR=${KORVEL_DATA_DIR:-$PWD/build/release/data}
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  "$0" "${@:2}" &
  pid=$!
  sleep "${KORVEL_RUN_SECONDS:-5}"
  import -window root "$1/drelvane.png"
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' "$exe" "$shots" "$@"
echo "Screenshot: $shots/drelvane.png; log: $KORVEL_DATA_DIR/log.txt"
