#!/usr/bin/env bash
# Runs the desktop background under a private Xvfb with the tests' fake desktop for a given
# time while sending its child pointer and presence lines, mouse clicks and config changes,
# and reports the supervisor's and the child's resident memory and open descriptors, the
# child's frame rate and the restarts at the start and at the end.
#
#   tools/soak_background.sh [minutes] [build dir]      (defaults: 10, build/dev)
set -euo pipefail

minutes=${1:-10}
build=$(cd "${2:-build/dev}" && pwd)
exe=$build/app/drelvane
desktop=$build/tests/korvel_fake_desktop
for f in "$exe" "$desktop"; do
  [ -x "$f" ] || { echo "missing $f: build the tests first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/drelvane_soak.XXXXXX)
export KORVEL_DATA_DIR=$work/data XDG_CONFIG_HOME=$work/config KORVEL_HEADLESS=1
mkdir -p "$KORVEL_DATA_DIR"

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")

if [ "${SOAK_DESKTOP:-fake}" = real ]; then
  for p in openbox pcmanfm; do
    command -v "$p" >/dev/null || { echo "missing $p: run tools/setup.sh" >&2; exit 1; }
  done
  openbox >"$work/openbox.out" 2>&1 &
  wm=$!
  sleep 1
  HOME=$work pcmanfm --desktop >"$work/pcmanfm.out" 2>&1 &
  fake="$wm $!"
else
  mkfifo "$work/desktop.in"
  "$desktop" <"$work/desktop.in" >/dev/null &
  fake=$!
  exec 4>"$work/desktop.in"  # its input stays open until this script ends
fi
"$exe" --background >"$work/supervisor.out" 2>&1 &
supervisor=$!

cleanup() {
  "$exe" --background stop >/dev/null 2>&1 || true
  kill $fake "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'echo "soak: failed at line $LINENO" >&2' ERR

# Processes come and go while the table is read: cat skips a vanished one and goes on (awk
# would stop at it).
child_of() { { cat /proc/[0-9]*/stat 2>/dev/null || true; } | awk -v p="$1" '$4 == p { print $1 }' | head -n1; }
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
fds() { ls "/proc/$1/fd" | wc -l; }
log=$KORVEL_DATA_DIR/background_screen.txt
# The mean of the frame counts the child logged in the last `n` seconds.
fps() {
  grep -o 'FPS: [0-9]*' "$log" | tail -n "$1" | awk '{ s += $2; n++ } END { if (n) printf "%.1f", s / n; else print "none" }'
}
restarts() { grep -c 'restarting' "$KORVEL_DATA_DIR/background_supervisor.txt" || true; }
covered() { grep -c -i 'covered' "$log" || true; }
# The child's user and system time in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

for _ in $(seq 300); do child=$(child_of "$supervisor"); [ -n "$child" ] && grep -q 'FPS: ' "$log" 2>/dev/null && break; sleep 0.2; done
[ -n "${child:-}" ] || { echo "no child started" >&2; cat "$work/supervisor.out" >&2; exit 1; }
sleep 20  # past the first frames, the pipeline builds and the resolution's first steps

report() {
  printf '%-6s supervisor %6s kB %3s fds | child %s: %7s kB %3s fds, %s fps | restarts %s | covered warnings %s\n' \
    "$1" "$(rss_kb "$supervisor")" "$(fds "$supervisor")" "$child" "$(rss_kb "$child")" \
    "$(fds "$child")" "$(fps 10)" "$(restarts)" "$(covered)"
}
report start
first_child=$child
start_ticks=$(cpu_ticks "$child")
start_time=$SECONDS

scenes=(plasma-ring yin-yang love tiles warp)
end=$((SECONDS + minutes * 60))
tick=0
while [ $SECONDS -lt $end ]; do
  child=$(child_of "$supervisor")
  [ -n "$child" ] || { echo "the child is gone" >&2; break; }
  # The child reads its supervisor's pipe; a writer of our own joins it for one line.
  x=$(awk -v t="$tick" 'BEGIN { printf "%.3f", (t % 17) / 17 }')
  lines="pointer down $x 0.4\npointer move $x 0.5\npointer up $x 0.5\n"
  if [ $((tick % 10)) -eq 0 ]; then lines+="presence locked\n"; fi
  if [ $((tick % 10)) -eq 5 ]; then lines+="presence unlocked\n"; fi
  printf "$lines" >"/proc/$child/fd/0"
  if [ $((tick % 5)) -eq 2 ]; then xdotool mousemove $((200 + tick % 1500)) 700 click 1; fi
  if [ $((tick % 30)) -eq 29 ]; then
    printf '%s' "${scenes[$(((tick / 30) % 5))]}" >"$KORVEL_DATA_DIR/config.txt"
  fi
  tick=$((tick + 1))
  sleep 1
done

report end
if [ "$child" = "$first_child" ]; then
  awk -v t="$(( $(cpu_ticks "$child") - start_ticks ))" -v s="$((SECONDS - start_time))" \
    -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "child CPU: %.3f cores\n", t / hz / s }'
fi
if [ "$child" = "$first_child" ]; then
  echo "the same child ran throughout"
else
  echo "the child changed: $first_child -> $child"
fi
echo "logs: $KORVEL_DATA_DIR"
