#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine. On a machine that
# already has it all it installs and fetches nothing: packages are looked up locally, and the
# front end's and the tools' dependencies are installed again only when their lock file changed.
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

faltan=()
while read -r p; do
  p=${p%%#*}
  p=${p//[[:space:]]/}
  [ -z "$p" ] && continue
  # node and npm may come from elsewhere (node's own npm, a version manager): the commands count.
  case "$p" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || faltan+=("$p")
done < scripts/paquetes.txt
if [ "${#faltan[@]}" -gt 0 ]; then
  echo "Instalando: ${faltan[*]}"
  # A fresh machine may still be installing (its own updates, another checkout's set-up): wait for
  # the package lock instead of failing the run at once.
  espera=(-o DPkg::Lock::Timeout=1800)
  $SUDO apt-get "${espera[@]}" update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${espera[@]}" install -y -q --no-install-recommends "${faltan[@]}"
fi

# `npm ci` when node_modules does not match the lock file it was installed from.
dependencias() {
  local dir=$1 sello
  [ -f "$dir/package-lock.json" ] || return 0
  sello="$dir/node_modules/.tarvelan-lock.sha256"
  if [ -f "$sello" ] && [ "$(sha256sum <"$dir/package-lock.json")" = "$(cat "$sello")" ]; then
    return 0
  fi
  (cd "$dir" && npm ci --no-audit --no-fund)
  sha256sum <"$dir/package-lock.json" >"$sello"
}
dependencias web
dependencias tools
