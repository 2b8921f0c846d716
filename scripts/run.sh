#!/usr/bin/env bash
# Sets up a fresh machine, builds the client against the local stand-in API server and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
puerto=${TARVELAN_PUERTO_STANDIN:-8787}
build=build/local
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELAN_TESTS=OFF \
  -DTARVELAN_API_BASE="http://127.0.0.1:$puerto" >/dev/null
cmake --build "$build" -j"$(nproc)"
if [ ! -x "$build/tarvelan-launcher" ]; then
  echo "El ejecutable todavía no existe en esta versión." >&2
  exit 1
fi
if [ -f tools/standin/server.mjs ]; then
  node tools/standin/server.mjs --port "$puerto" &
  trap 'kill $! 2>/dev/null || true' EXIT
fi
"$build/tarvelan-launcher" "$@"
