#!/usr/bin/env bash
# The call benchmark against an already built client, from any checkout. Not part of CI.
#  1. Calls through the client (client↔Chromium, client↔client) beside Chromium↔Chromium, on a
#     loopback stand-in and a private PulseAudio: CPU and memory per end, mouth-to-ear each way
#     (llamadas.mjs); then the engine's tone echo rig (banco_eco), when built there.
#  2. How a call sounds in a room with a delayed echo path, the engine beside Chromium as the near end
#     (calidad.mjs, with the build's motor_rtc_cli): concealment at the far end, echo under the near
#     voice, double talk, the longest playback silence, CPU per end.
# bash tools/bench/llamadas.sh <build folder or its tarvelan-launcher> [seconds, 15] [room delays, "0,50,110,200"]
# The build's API base must be a loopback address (-DTARVELAN_API_BASE=http://127.0.0.1:PORT): the
# stand-in listens there. BANCO_CONSTRUIR=1 builds a release client into this checkout's
# build/bench-llamadas first and measures that one.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/../.." && pwd)
objetivo=${1:-}
segundos=${2:-15}
retardos=${3:-0,50,110,200}
if [ -n "${BANCO_CONSTRUIR:-}" ]; then
  objetivo="$raiz/build/bench-llamadas"
  cmake -S "$raiz" -B "$objetivo" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELAN_API_BASE="${TARVELAN_API_BASE:-http://127.0.0.1:58791}" >/dev/null
  cmake --build "$objetivo" --target tarvelan-launcher banco_eco motor_rtc_cli -j3
fi
if [ -z "$objetivo" ]; then
  echo "uso: bash tools/bench/llamadas.sh <carpeta de construcción o su tarvelan-launcher> [segundos] [retardos]" >&2
  exit 2
fi
lanzador=$objetivo
[ -d "$objetivo" ] && lanzador="$objetivo/tarvelan-launcher"
if [ ! -x "$lanzador" ]; then
  echo "No hay un lanzador construido en $objetivo (falta tarvelan-launcher ejecutable)." >&2
  exit 2
fi
dir=$(dirname "$(readlink -f "$lanzador")")
base=$(sed -n 's/^TARVELAN_API_BASE:[A-Z]*=//p' "$dir/CMakeCache.txt" 2>/dev/null || true)
cli="$dir/tests/rtc/motor_rtc_cli"
eco="$dir/tools/bench/eco/banco_eco"
[ -x "$eco" ] || eco=""

con_pantalla() {
  if [ -z "${DISPLAY:-}" ]; then xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$@"; else "$@"; fi
}

resultado=0
if [[ "$base" =~ ^http://127\.0\.0\.1:[0-9]+$ ]]; then
  [ -n "$eco" ] || echo "(sin cifras del eco de tono: $dir no tiene banco_eco; constrúyelo con --target banco_eco)"
  TARVELAN_API_BASE="$base" con_pantalla node "$raiz/tools/bench/llamadas.mjs" "$lanzador" "$segundos" $eco || resultado=$?
else
  echo "Sin filas del cliente: la dirección de la API de $lanzador es '${base:-desconocida}', no un puerto de loopback" \
    "(constrúyelo con -DTARVELAN_API_BASE=http://127.0.0.1:PUERTO)."
fi
if [ -x "$cli" ]; then
  node "$raiz/tools/bench/calidad.mjs" "$cli" 12 "$retardos" || resultado=$?
else
  echo "Sin la calidad en la sala: falta $cli (constrúyelo con --target motor_rtc_cli en $dir)."
fi
exit $resultado
