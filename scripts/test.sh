#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: the C++ tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the front end's and the end-to-end tests when present.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
raiz=$(pwd)
build="$raiz/build/asan"
# The test build talks to the stand-in server on loopback (the end-to-end install starts it there);
# TARVELAN_PUERTO_PRUEBAS picks another port, so two checkouts can run their tests side by side.
# One unity file per target: the C++ build takes about a third less CPU time, which a small CI
# machine pays in full.
cmake -S . -B "$build" -G Ninja -DTARVELAN_SANITIZE=ON -DCMAKE_UNITY_BUILD=ON \
  -DTARVELAN_API_BASE="http://127.0.0.1:${TARVELAN_PUERTO_PRUEBAS:-58787}" >/dev/null
# At least four compile jobs and tests at once: on a two-core machine shared with other work, a job
# waiting for the disk, the linker or a window leaves its core to the next one, and the run gets
# its share of the cores.
trabajos=$(nproc)
[ "$trabajos" -ge 4 ] || trabajos=4
cmake --build "$build" -j"$trabajos"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The front end's and the tools' tests run beside CTest, whose end-to-end tests mostly wait on the
# client and its servers; their output follows CTest's.
registro=$(mktemp)
(
  r=0
  if [ -f web/package.json ]; then
    (cd web && npm test) || r=1
    if grep -q '"test:pagina"' web/package.json; then
      (cd web && npm run test:pagina) || r=1
    fi
  fi
  if [ -f tools/package.json ]; then
    (cd tools && npm test) || r=1
  fi
  exit $r
) >"$registro" 2>&1 &
web=$!
# Tests that need a display or a session bus get their own Xvfb and D-Bus inside this wrapper.
# Calls judge sound in real time, against browsers or through a private sound server's rooms: they
# run once the front end's tests, which keep every core busy with their own browsers, are done.
llamadas='^(rtc\.|Rtc|e2e\.llamadas)'
ctest_aparte() {
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
    ctest --test-dir "$build" --output-on-failure -j"$trabajos" --timeout 600 "$@"
}
# A run's log is long and often read from its tail: the names of what failed end it.
fallidos=$(mktemp)
anotar_fallidos() {
  local lista="$build/Testing/Temporary/LastTestsFailed.log"
  [ -s "$lista" ] && sed 's/^[0-9]*:/ctest: /' "$lista" >>"$fallidos"
  rm -f "$lista"
}
resultado=0
rm -f "$build/Testing/Temporary/LastTestsFailed.log"
ctest_aparte -E "$llamadas" || resultado=$?
anotar_fallidos
if ! wait "$web"; then
  resultado=1
  echo "web, páginas o herramientas:" >>"$fallidos"
  grep -E '^ *(FAIL|×) |^not ok ' "$registro" | sort -u | head -40 | sed 's/^ */  /' >>"$fallidos" || true
fi
ctest_aparte -R "$llamadas" || resultado=1
anotar_fallidos
cat "$registro"
rm -f "$registro"
echo
if [ "$resultado" -eq 0 ]; then
  echo "Resumen: todas las pruebas pasaron."
else
  echo "Resumen: fallaron"
  sed 's/^/  /' "$fallidos"
fi
rm -f "$fallidos"
exit $resultado
