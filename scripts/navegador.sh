#!/usr/bin/env bash
# Serves the page for an ordinary browser against the stand-in that scripts/run.sh started, so a
# second player (martin.p, …) can sign in beside the client: open the address it prints
# (http://127.0.0.1:5199/).
# TARVELAN_PUERTO_STANDIN is the stand-in's port as for run.sh; TARVELAN_PUERTO_PAGINA the page's.
set -euo pipefail
cd "$(dirname "$0")/.."
puerto=${TARVELAN_PUERTO_STANDIN:-8787}
if ! (exec 3<>"/dev/tcp/127.0.0.1/$puerto") 2>/dev/null; then
  echo "No hay un servidor de prueba en el puerto $puerto: arrancalo antes con bash scripts/run.sh." >&2
  exit 1
fi
[ -d web/node_modules ] || bash scripts/setup.sh
cd web
VITE_API_BASE="http://127.0.0.1:$puerto" VITE_PORTAL_HOST="127.0.0.1:$puerto" \
  exec npx vite --mode standin --host 127.0.0.1 --port "${TARVELAN_PUERTO_PAGINA:-5199}" --strictPort
