#!/usr/bin/env bash
# Runs one Windows executable under wine: its own prefix inside the build tree, bounded in
# time, and with the wine server stopped afterwards. Wine creates no window without a display,
# so when Xvfb is at hand the program gets a private one (never the caller's display).
set -u
exe=$1
shift
build_dir=$(cd "$(dirname "$exe")" && pwd)
while [ "$build_dir" != "/" ] && [ ! -f "$build_dir/CMakeCache.txt" ]; do
  build_dir=$(dirname "$build_dir")
done
export WINEPREFIX="$build_dir/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine=$(command -v wine64 || command -v wine)
mkdir -p "$WINEPREFIX"
# The prefix is made under the same kind of display the program runs on, so wine sets up its
# desktop for it.
display_run=()
if command -v xvfb-run >/dev/null; then
  display_run=(xvfb-run -a -s "-screen 0 1920x1080x24 -noreset")
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 300 "${display_run[@]}" "$wine" wineboot --init >/dev/null 2>&1 || true
  WINEPREFIX="$WINEPREFIX" timeout 30 wineserver -w >/dev/null 2>&1 || true
fi
if [ ${#display_run[@]} -gt 0 ]; then
  timeout "${KORVEL_WINE_TIMEOUT:-600}" xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
    "$wine" "$exe" "$@"
else
  timeout "${KORVEL_WINE_TIMEOUT:-600}" "$wine" "$exe" "$@"
fi
rc=$?
WINEPREFIX="$WINEPREFIX" timeout 30 wineserver -k >/dev/null 2>&1 || true
exit $rc
