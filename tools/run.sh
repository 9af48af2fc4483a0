#!/usr/bin/env bash
# Sets up the machine, builds drelvane and runs it. Without a display it runs under Xvfb
# until the picker's previews have drawn (at most KORVEL_RUN_SECONDS, 120 by default) and
# writes a screenshot of the screen into build/release/screenshots.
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
  exe=$1 shots=$2
  shift 2
  # The program logs to its standard output too; this run'\''s lines go to a file of its own,
  # so that a line of an earlier run in the log file is never taken for one of this run.
  out=$shots/drelvane_output.txt
  : > "$out"
  "$exe" "$@" > >(tee "$out") 2>&1 &
  pid=$!
  limit=${KORVEL_RUN_SECONDS:-120}
  end=$((SECONDS + limit))
  until grep -q "Picker previews drawn" "$out"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "drelvane ended before its previews had drawn" >&2
      break
    fi
    if [ "$SECONDS" -ge "$end" ]; then
      echo "The previews had not drawn after $limit s; the screenshot shows them as they are" >&2
      break
    fi
    sleep 0.2
  done
  # The frame that carries them is presented a moment after they were drawn.
  sleep 1
  import -window root "$shots/drelvane.png"
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' bash "$exe" "$shots" "$@"
echo "Screenshot: $shots/drelvane.png; log: $KORVEL_DATA_DIR/log.txt"
