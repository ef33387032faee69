#!/usr/bin/env bash
# Runs every test of the debug (sanitizer) build. Tests run headless and in private folders.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
runtime=$(mktemp -d /tmp/zembrix-runtime-XXXXXX)
chmod 700 "$runtime"
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
ctest --preset debug -j "$(nproc)" "$@"
