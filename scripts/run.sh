#!/usr/bin/env bash
# Sets up a fresh machine, builds the client against the local stand-in API server and starts it.
# A second run installs and rebuilds nothing that is already there, and the stand-in keeps its
# accounts and sessions between runs (in the user's data folder), so a signed-in user stays so.
set -euo pipefail
cd "$(dirname "$0")/.."
puerto=${TARVELAN_PUERTO_STANDIN:-8787}
# Another program on the port would answer the client in the stand-in's place: stop before
# setting anything up.
puerto_ocupado() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
if [ -f tools/standin/server.mjs ] && puerto_ocupado "$puerto"; then
  echo "El puerto $puerto ya está en uso: cerrá el programa que lo usa o elegí otro con TARVELAN_PUERTO_STANDIN=<puerto>." >&2
  exit 1
fi
bash scripts/setup.sh
build=build/local
if [ ! -f "$build/CMakeCache.txt" ] || ! grep -q "^TARVELAN_API_BASE:STRING=http://127.0.0.1:$puerto\$" "$build/CMakeCache.txt"; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELAN_TESTS=OFF \
    -DTARVELAN_API_BASE="http://127.0.0.1:$puerto" >/dev/null
fi
cmake --build "$build" -j"$(nproc)"
if [ ! -x "$build/tarvelan-launcher" ]; then
  echo "El ejecutable todavía no existe en esta versión." >&2
  exit 1
fi
if [ -f tools/standin/server.mjs ]; then
  estado="${XDG_DATA_HOME:-$HOME/.local/share}/tarvelan-standin/estado.json"
  # The demo account's screenshots on disk, for "Mis capturas" (a folder the user set wins).
  if [ -z "${TARVELAN_CAPTURAS_DIR:-}" ]; then
    export TARVELAN_CAPTURAS_DIR="${XDG_DATA_HOME:-$HOME/.local/share}/tarvelan-standin/capturas"
    node tools/standin/capturas-demo.mjs "$TARVELAN_CAPTURAS_DIR"
  fi
  node tools/standin/server.mjs --port "$puerto" --estado "$estado" &
  standin=$!
  trap 'kill "$standin" 2>/dev/null || true; wait "$standin" 2>/dev/null || true' EXIT
  # The client's first request must find the server listening.
  for _ in $(seq 50); do
    puerto_ocupado "$puerto" && break
    if ! kill -0 "$standin" 2>/dev/null; then
      echo "El servidor de prueba no pudo escuchar en el puerto $puerto." >&2
      exit 1
    fi
    sleep 0.1
  done
fi
"$build/tarvelan-launcher" "$@"
