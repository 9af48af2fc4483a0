#!/usr/bin/env bash
# Runs one Windows executable under wine: headless, its own prefix inside the build tree,
# bounded in time, and with the wine server stopped afterwards.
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
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || true
fi
timeout "${KORVEL_WINE_TIMEOUT:-600}" "$wine" "$exe" "$@"
rc=$?
WINEPREFIX="$WINEPREFIX" timeout 30 wineserver -k >/dev/null 2>&1 || true
exit $rc
