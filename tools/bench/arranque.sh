#!/usr/bin/env bash
# Builds the release client and runs the start-up benchmark next to MiniBrowser on the same page.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELAN_TESTS=OFF >/dev/null
cmake --build "$build" --target tarvelan-launcher -j"$(nproc)"
dist="$build/src/shell/web-dist"
[ -d "$dist" ] || dist=tests/shell/pagina
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node tools/bench/arranque.mjs "$build/tarvelan-launcher" "$dist" "${1:-3}"
fi
exec node tools/bench/arranque.mjs "$build/tarvelan-launcher" "$dist" "${1:-3}"
