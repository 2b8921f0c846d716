#!/usr/bin/env bash
# Load on the local game channel, side by side with wrk on the same server:
#   200 keep-alive connections of refused requests (401/404) for 10 s: all answered, p99 latency,
#   peak thread count of the launcher process (bounded request workers, no thread per request);
#   50 concurrent valid achievement requests answered by a page double through canal_responder.
# Knobs: BANCO_CONEXIONES (200), BANCO_SEGUNDOS (10), BANCO_LOGROS (50), BANCO_POR_CONEXION (20).
set -euo pipefail

raiz=$(cd "$(dirname "$0")/../../.." && pwd)
conexiones=${BANCO_CONEXIONES:-200}
segundos=${BANCO_SEGUNDOS:-10}
logros=${BANCO_LOGROS:-50}
por=${BANCO_POR_CONEXION:-20}

compilacion="$raiz/build/banco"
cmake -S "$raiz" -B "$compilacion" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELAN_TESTS=OFF >/dev/null
cmake --build "$compilacion" --target banco_canal >/dev/null
banco="$compilacion/tools/bench/canal/banco_canal"

"$banco" rechazos "$conexiones" "$segundos"
echo
"$banco" logros "$logros" "$por"
echo

if command -v wrk >/dev/null; then
  salida=$(mktemp)
  trap 'rm -f "$salida"' EXIT
  "$banco" servir $((segundos + 3)) >"$salida" &
  servidor=$!
  for _ in $(seq 50); do [ -s "$salida" ] && break; sleep 0.1; done
  puerto=$(head -1 "$salida")
  lua=$(mktemp --suffix .lua)
  cat >"$lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"codigo":"a"}'
wrk.headers["Content-Type"] = "application/json"
LUA
  echo "wrk: $conexiones conexiones, $segundos s, POST /v1/logro sin token (401), mismo canal"
  wrk -t4 -c"$conexiones" -d"${segundos}s" --latency -s "$lua" "http://127.0.0.1:$puerto/v1/logro" |
    grep -E 'Requests/sec|Latency|99%|50%|requests in|Non-2xx|Socket errors'
  wait "$servidor"
  tail -n +2 "$salida" | sed 's/^/  servidor: /'
  rm -f "$lua"
else
  echo "wrk no está instalado (scripts/paquetes.txt): sin comparación"
fi
