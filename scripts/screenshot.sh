#!/usr/bin/env bash
# Starts the tool under a virtual X server and writes a PNG of its screen.
#   scripts/screenshot.sh [OUT.png] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/build/screenshot.png}
wait_s=${2:-3}
build=${ZELKA_BUILD_DIR:-$here/build}

"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" "$build" zelka zelka-service >/dev/null

display=":$(( 90 + RANDOM % 100 ))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
runtime=$(mktemp -d)
cleanup() {
  kill "${app:-}" "${service:-}" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT
"$build/bin/zelka-service" --root "$here/tools/service-root" >/dev/null 2>&1 &
service=$!
sleep 1
DISPLAY=$display XDG_RUNTIME_DIR=$runtime LANG=C.UTF-8 "$build/bin/zelka" >/dev/null 2>&1 &
app=$!
sleep "$wait_s"
DISPLAY=$display import -window root "$out"
echo "$out"
