#!/usr/bin/env bash
# Builds the client's Debian package from a Release build pointed at the maker's API server, or at
# the local stand-in with `--standin [port]`, and prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=build/paquete
opciones=()
if [ "${1:-}" = "--standin" ]; then
  build=build/paquete-standin
  opciones=(-DTARVELAN_API_BASE="http://127.0.0.1:${2:-${TARVELAN_PUERTO_STANDIN:-8787}}")
elif [ $# -gt 0 ]; then
  echo "uso: bash scripts/paquete.sh [--standin [puerto]]" >&2
  exit 2
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELAN_TESTS=OFF "${opciones[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$(pwd)/$build"/*.deb
