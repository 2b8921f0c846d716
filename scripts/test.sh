#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: the C++ tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the front end's and the end-to-end tests when present.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
raiz=$(pwd)
# The front end's unit tests and the tools' tests need no build: they run beside it, one worker each
# on a small machine, and take from it a few minutes of CPU rather than a quarter of an hour of the
# run's length after it. In a process group of their own (not a session: the scheduler would then
# share the cores between the two as between two users), so that a run ending early stops them whole.
unidad() {
  local r=0
  if [ -f web/package.json ]; then
    (cd web && npm test) || r=1
  fi
  if [ -f tools/package.json ]; then
    (cd tools && npm test) || r=1
  fi
  return $r
}
registro_unidad=$(mktemp)
set -m
unidad >"$registro_unidad" 2>&1 &
unidades=$!
set +m
parar_unidades() { kill -- -"$unidades" 2>/dev/null || true; }
trap parar_unidades EXIT
trap 'exit 130' INT TERM
build="$raiz/build/asan"
# The test build talks to the stand-in server on loopback (the end-to-end install starts it there);
# TARVELAN_PUERTO_PRUEBAS picks another port, so two checkouts can run their tests side by side.
# One unity file per target: the C++ build takes about a third less CPU time, which a small CI
# machine pays in full (CMake's default would split a target of more than eight files).
cmake -S . -B "$build" -G Ninja -DTARVELAN_SANITIZE=ON -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 \
  -DTARVELAN_API_BASE="http://127.0.0.1:${TARVELAN_PUERTO_PRUEBAS:-58787}" >/dev/null
# At least four compile jobs and tests at once: on a two-core machine shared with other work, a job
# waiting for the disk, the linker or a window leaves its core to the next one, and the run gets
# its share of the cores.
trabajos=$(nproc)
[ "$trabajos" -ge 4 ] || trabajos=4
# The build at least eight: the scheduler shares a session's cores among its running processes, so
# beside other busy work more compile jobs get more of the two cores (up to 1 GB of memory each).
compilar=$trabajos
[ "$compilar" -ge 8 ] || compilar=8
cmake --build "$build" -j"$compilar"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The page tests run beside CTest, whose end-to-end tests mostly wait on the client and its servers;
# their output follows CTest's.
registro=$(mktemp)
(
  r=0
  if [ -f web/package.json ] && grep -q '"test:pagina"' web/package.json; then
    (cd web && npm run test:pagina) || r=1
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
web_fallo() {
  resultado=1
  echo "$1:" >>"$fallidos"
  # The runners colour their output even into a file: the names are read without the colours.
  sed 's/\x1b\[[0-9;]*m//g' "$2" | grep -E '^ *(FAIL|×) |^not ok ' | sort -u | head -40 | sed 's/^ */  /' >>"$fallidos" || true
}
wait "$unidades" || web_fallo "web o herramientas" "$registro_unidad"
wait "$web" || web_fallo "páginas" "$registro"
ctest_aparte -R "$llamadas" || resultado=1
anotar_fallidos
cat "$registro_unidad" "$registro"
rm -f "$registro_unidad" "$registro"
echo
if [ "$resultado" -eq 0 ]; then
  echo "Resumen: todas las pruebas pasaron."
else
  echo "Resumen: fallaron"
  sed 's/^/  /' "$fallidos"
fi
rm -f "$fallidos"
exit $resultado
