#!/usr/bin/env bash
# How the page's cost grows with the player's world (tools/bench/pagina.mjs): Chromium on the
# production build of the page, then the real client (release build) once through WebKitWebDriver.
#   bash tools/bench/pagina.sh [rondas] [N,N,...]
# TARVELAN_PUERTO_BANCO: loopback API port the benchmark's client is built with (default 8797);
# PAGINA_SOLO=chromium or webkit runs one side only.
set -euo pipefail
cd "$(dirname "$0")/../.."
rondas=${1:-3}
tamanos=${2:-100,1000,5000}
puerto=${TARVELAN_PUERTO_BANCO:-8797}
salida=$PWD/build/bench-pagina
mkdir -p "$salida"
solo=${PAGINA_SOLO:-}

if [ "$solo" != webkit ]; then
  # The build points at a placeholder the benchmark's static server replaces with its stand-in's address.
  (cd web && VITE_API_BASE=http://127.0.0.1:65531 VITE_PORTAL_HOST=127.0.0.1:65531 TARVELAN_SALIDA="$salida/web" \
    node node_modules/vite/bin/vite.js build --logLevel warn)
  node tools/bench/pagina.mjs chromium "$salida/web" "$rondas" "$tamanos"
fi

if [ "$solo" != chromium ]; then
  cmake -S . -B "$salida/cliente" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELAN_TESTS=OFF \
    -DTARVELAN_API_BASE="http://127.0.0.1:$puerto" >/dev/null
  cmake --build "$salida/cliente" --target tarvelan-launcher -j"$(nproc)"
  export TARVELAN_API_BASE="http://127.0.0.1:$puerto"
  cliente=(node tools/bench/pagina.mjs webkit "$salida/cliente/tarvelan-launcher" 1 "$tamanos")
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "${cliente[@]}"
  else
    "${cliente[@]}"
  fi
fi
