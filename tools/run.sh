#!/usr/bin/env bash
# Sets up the machine, builds drelvane and runs it. Without a display it runs under
# Xvfb and writes screenshots into build/release/screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset release
cmake --build --preset release --target drelvane
exe=build/release/app/drelvane
if [ -n "${DISPLAY:-}" ]; then
  exec "$exe" "$@"
fi
echo "No display: running under Xvfb and writing screenshots to build/release/screenshots"
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$exe" --screenshot --output-dir build/release/screenshots "$@"
