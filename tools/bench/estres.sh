#!/usr/bin/env bash
# Runs the real client under stress for a set time (default 30 minutes) and reports any death with
# its backtrace. Release build by default; `--asan` uses the sanitizer build with WebKit on the system
# allocator (Malloc=1) so its frees are checked too.
#   bash tools/bench/estres.sh [--asan] [minutes]
set -euo pipefail
cd "$(dirname "$0")/../.."
variante=release
if [ "${1:-}" = "--asan" ]; then variante=asan; shift; fi
minutos=${1:-30}
puerto=${TARVELAN_PUERTO_ESTRES:-58790}
build=build/estres-$variante
opciones=(-DCMAKE_BUILD_TYPE=Release -DTARVELAN_TESTS=OFF -DTARVELAN_API_BASE=http://127.0.0.1:$puerto)
if [ $variante = asan ]; then
  opciones=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVELAN_TESTS=OFF -DTARVELAN_SANITIZE=ON -DTARVELAN_API_BASE=http://127.0.0.1:$puerto)
  export Malloc=1 ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
cmake -S . -B "$build" -G Ninja "${opciones[@]}" >/dev/null
cmake --build "$build" --target tarvelan-launcher -j"$(nproc)"
export TARVELAN_API_BASE=http://127.0.0.1:$puerto
ulimit -c unlimited || true
comando=(node tools/bench/estres.mjs "$build/tarvelan-launcher" "$minutos")
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "${comando[@]}"
fi
exec dbus-run-session -- "${comando[@]}"
