#!/usr/bin/env bash
# Builds the release client against a loopback stand-in and runs the call benchmark (client↔Chromium,
# client↔client) beside Chromium↔Chromium: CPU and memory per call, mouth-to-ear delay; then the
# engine's echo rig with the voice processing off and on: echo attenuation and the processing's CPU.
# Not part of CI.
# bash tools/bench/llamadas.sh [seconds measured, 15 by default]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/bench-llamadas
export TARVELAN_API_BASE=${TARVELAN_API_BASE:-http://127.0.0.1:58791}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELAN_TESTS=OFF -DTARVELAN_API_BASE="$TARVELAN_API_BASE" >/dev/null
cmake --build "$build" --target tarvelan-launcher banco_eco -j3
eco="$build/tools/bench/eco/banco_eco"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node tools/bench/llamadas.mjs "$build/tarvelan-launcher" "${1:-15}" "$eco"
fi
exec node tools/bench/llamadas.mjs "$build/tarvelan-launcher" "${1:-15}" "$eco"
