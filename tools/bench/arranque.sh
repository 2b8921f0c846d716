#!/usr/bin/env bash
# Builds the release client against a loopback stand-in and runs the start-up benchmark next to
# MiniBrowser on the same page. Usage: [PUERTO_API=port] tools/bench/arranque.sh [rounds, default 5]
# The stand-in listens on PUERTO_API (default 18787), which the build bakes in as its API address.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/arranque
puerto=${PUERTO_API:-18787}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELAN_TESTS=OFF \
  -DTARVELAN_API_BASE="http://127.0.0.1:$puerto" >/dev/null
cmake --build "$build" --target tarvelan-launcher -j"$(nproc)"
dist="$build/src/shell/web-dist"
[ -d "$dist" ] || dist=tests/shell/pagina
correr=(node tools/bench/arranque.mjs "$build/tarvelan-launcher" "$dist" "${1:-5}" "$puerto")
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "${correr[@]}"
fi
exec "${correr[@]}"
