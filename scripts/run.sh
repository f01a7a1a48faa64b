#!/usr/bin/env bash
# Builds the tool and starts it, with the reference service on 127.0.0.1 in
# the background (the tool fetches its configuration from it at start).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" "$here/build"
bin=$here/build/bin
"$bin/zelka-service" --root "$here/tools/service-root" >/dev/null 2>&1 &
service=$!
trap 'kill "$service" 2>/dev/null || true' EXIT
"$bin/zelka" "$@"
