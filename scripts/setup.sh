#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
faltan=()
while read -r p; do
  [ -z "$p" ] && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || faltan+=("$p")
done < scripts/paquetes.txt
if [ "${#faltan[@]}" -gt 0 ]; then
  # node and npm may come from elsewhere on developer machines: only install them when missing
  if command -v node >/dev/null && command -v npm >/dev/null; then
    faltan=("${faltan[@]/nodejs}"); faltan=("${faltan[@]/npm}")
  fi
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends ${faltan[@]}
fi
if [ -f web/package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund)
fi
if [ -f tools/package-lock.json ]; then
  (cd tools && npm ci --no-audit --no-fund)
fi
