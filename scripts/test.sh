#!/usr/bin/env bash
# Builds everything and runs every test: first a normal build, then the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
WITH_OFFICE=1 "$here/scripts/install-deps.sh"

run_suite() {
  local build=$1
  shift
  ZELKA_CMAKE_ARGS="$*" "$here/scripts/build.sh" "$build"
  ctest --test-dir "$build" --output-on-failure --timeout 600
}

run_suite "$here/build" 
if [ "${ZELKA_SKIP_SANITIZERS:-0}" != 1 ]; then
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite "$here/build-asan" -DZELKA_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug
fi
