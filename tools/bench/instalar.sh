#!/usr/bin/env bash
# Install benchmark over loopback, side by side with the standard tools on the same data:
#   curl --parallel --parallel-max 4 (download alone), then zstd -d and openssl dgst -sha256,
#   against our install (download + decode + hash + write in one pass), for ~200 files of one size,
#   for a few large files and for a game-like set (200 files of heavy-tailed sizes, the largest
#   about a fifth of the total, content that compresses about 3x); then one 1 GiB file with curl -o
#   against download_file. Our CPU time is printed per GiB installed.
# Usage: [REPS=n] tools/bench/instalar.sh [MiB total, default 1024]; the many/few sets print the
# median of REPS runs (default 3) of curl and of ours, taken in turns.
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/../.." && pwd)
MIB=${1:-1024}
REPS=${REPS:-3}
BUILD=$RAIZ/build/bench
# In memory by default, so the figures show the software rather than the disk (BENCH_DIR to change).
TRABAJO=$(mktemp -d "${BENCH_DIR:-/dev/shm}/tarvelan-bench-XXXXXX")
SRV_PID=
trap 'kill $SRV_PID 2>/dev/null || true; exec 3>&- || true; rm -rf "$TRABAJO"' EXIT

cmake -S "$RAIZ" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELAN_SANITIZE=OFF >/dev/null
cmake --build "$BUILD" --target instalador_prueba servidor-fallas -j"$(nproc)" >/dev/null
INSTALADOR=$BUILD/tests/install/instalador_prueba
SERVIDOR=$BUILD/tools/fallas/servidor-fallas

# Data: compressible game-like content (text runs and random blocks), compressed with zstd -3.
python3 - "$TRABAJO" "$MIB" <<'PY'
import os, sys, random
raiz, mib = sys.argv[1], int(sys.argv[2])
random.seed(7)
palabras = [bytes(random.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(2, 9))) for _ in range(4000)]
texto = b" ".join(random.choice(palabras) for _ in range(3_000_000))[: 16 << 20]
azar = os.urandom(16 << 20)
def escribir(carpeta, n, tam):
    os.makedirs(carpeta, exist_ok=True)
    for i in range(n):
        with open(f"{carpeta}/f{i}", "wb") as f:
            hecho = 0
            while hecho < tam:
                fuente = texto if random.random() < 0.6 else azar
                largo = min(tam - hecho, random.randint(64 << 10, 1 << 20))
                ini = random.randint(0, len(fuente) - largo)
                f.write(fuente[ini:ini + largo]); hecho += largo
escribir(f"{raiz}/muchos", 200, (mib << 20) // 200)
# Game-like: one file of about a fifth of the total among 200 whose sizes follow a heavy tail,
# mostly text-like content from a small vocabulary, so the whole compresses about 3x.
texto_juego = b" ".join(random.choice(palabras[:300]) for _ in range(3_000_000))[: 16 << 20]
def escribir_juego(carpeta, total):
    os.makedirs(carpeta, exist_ok=True)
    grande = total // 5
    pesos = [random.paretovariate(1.2) for _ in range(199)]
    escala = (total - grande) / sum(pesos)
    tams = [grande] + [max(1, int(p * escala)) for p in pesos]
    for i, tam in enumerate(tams):
        with open(f"{carpeta}/f{i}", "wb") as f:
            hecho = 0
            while hecho < tam:
                fuente = texto_juego if random.random() < 0.9 else azar
                largo = min(tam - hecho, random.randint(64 << 10, 1 << 20))
                ini = random.randint(0, len(fuente) - largo)
                f.write(fuente[ini:ini + largo]); hecho += largo
escribir_juego(f"{raiz}/pesado", mib << 20)
escribir(f"{raiz}/pocos", 4, (mib << 20) // 4)
escribir(f"{raiz}/uno", 1, mib << 20)
PY
for c in muchos pocos pesado; do
  mkdir -p "$TRABAJO/srv/$c"
  for f in "$TRABAJO/$c"/*; do zstd -q -3 -T0 "$f" -o "$TRABAJO/srv/$c/$(basename "$f").zst"; done
done
mkdir -p "$TRABAJO/srv/uno" && cp "$TRABAJO/uno/f0" "$TRABAJO/srv/uno/f0"

exec 3> >(true)
coproc SRV { "$SERVIDOR" "$TRABAJO/srv"; }
SRV_PID=$SRV_PID
read -r PUERTO <&"${SRV[0]}"
BASE=http://127.0.0.1:$PUERTO

ahora() { date +%s.%N; }
rss_y_tiempo() {  # runs a command, prints "seconds peakKiB cpuSeconds"
  python3 - "$@" <<'PY'
import resource, subprocess, sys, time
t0 = time.monotonic()
r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL)
t = time.monotonic() - t0
if r.returncode != 0:
    sys.exit("the command failed")
u = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{t:.2f} {u.ru_maxrss} {u.ru_utime + u.ru_stime:.2f}")
PY
}
mbs() { python3 -c "print(f'{$1/1048576/$2:8.0f}')"; }
mediana() { python3 -c "import statistics, sys; print(statistics.median(map(float, sys.argv[1:])))" "$@"; }

printf '%s\n' "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
printf '%-10s %10s %12s %10s %14s %10s %10s %12s %14s %8s\n' set "curl s" "+zstd+sha s" "ours s" "ours/curl" "curl MB/s" "ours MB/s" "ours RSS MiB" "ours CPU s/GiB" "ratio"
for c in muchos pocos pesado; do
  # curl alone, four transfers at a time, and ours through install_files, taken in turns REPS
  # times: the machine's other load moves single runs a lot, the medians much less.
  lista=$TRABAJO/lista-$c
  : > "$lista"
  for f in "$TRABAJO/srv/$c"/*; do n=$(basename "$f"); printf 'url = "%s/%s/%s"\noutput = "%s/curl/%s"\n' "$BASE" "$c" "$n" "$TRABAJO" "$n" >> "$lista"; done
  python3 - "$TRABAJO" "$c" "$BASE" > "$TRABAJO/args.json" <<'PY'
import hashlib, json, os, sys
raiz, c, base = sys.argv[1:4]
files = []
for n in sorted(os.listdir(f"{raiz}/{c}")):
    h = hashlib.sha256(open(f"{raiz}/{c}/{n}", "rb").read()).hexdigest()
    files.append({"path": f"data/{n}", "url": f"{base}/{c}/{n}.zst", "size": os.path.getsize(f"{raiz}/{c}/{n}"),
                  "sha256": h, "compression": "zstd", "storedSize": os.path.getsize(f"{raiz}/srv/{c}/{n}.zst")})
print(json.dumps({"files": files, "dest": f"{raiz}/juego"}))
PY
  tiempos_curl=() tiempos_ours=() rss=0 cpus=()
  for _ in $(seq "$REPS"); do
    rm -rf "$TRABAJO/curl" "$TRABAJO/juego" && mkdir -p "$TRABAJO/curl"
    sync; t0=$(ahora)
    curl -s --no-progress-meter --parallel --parallel-max 4 -K "$lista" 2>/dev/null
    t1=$(ahora)
    tiempos_curl+=("$(python3 -c "print($t1-$t0)")")
    sync
    read -r t m cpu < <(HOME=$TRABAJO XDG_DATA_HOME=$TRABAJO/xdg rss_y_tiempo "$INSTALADOR" "$TRABAJO/args.json")
    tiempos_ours+=("$t")
    cpus+=("$cpu")
    rss=$((m > rss ? m : rss))
  done
  # The standard tools' decoding and hashing of the last curl run, added to curl's median.
  t1=$(ahora)
  (cd "$TRABAJO/curl" && for f in *.zst; do zstd -q -d "$f" -o "${f%.zst}"; done && openssl dgst -sha256 $(ls | grep -v '\.zst$') >/dev/null)
  t2=$(ahora)
  curl_med=$(mediana "${tiempos_curl[@]}"); ours=$(mediana "${tiempos_ours[@]}")
  bytes=$(du -sb "$TRABAJO/srv/$c" | cut -f1)
  instalados=$(du -sb "$TRABAJO/$c" | cut -f1)
  cpu_gib=$(python3 -c "print(f'{$(mediana "${cpus[@]}")/($instalados/1073741824):.2f}')")
  razon=$(python3 -c "print(f'{$instalados/$bytes:.1f}x')")
  curl_s=$(python3 -c "print(f'{$curl_med:.2f}')"); post_s=$(python3 -c "print(f'{$curl_med+$t2-$t1:.2f}')")
  printf '%-10s %10s %12s %10s %14s %10s %10s %12s %14s %8s\n' "$c" "$curl_s" "$post_s" "$(python3 -c "print(f'{$ours:.2f}')")" \
    "$(python3 -c "print(f'{$ours/$curl_med:.2f}x')")" "$(mbs "$bytes" "$curl_med")" \
    "$(mbs "$bytes" "$ours")" "$((rss / 1024))" "$cpu_gib" "$razon"
  test -z "$(diff <(cd "$TRABAJO/$c" && sha256sum * ) <(cd "$TRABAJO/juego/data" && sha256sum *))" || { echo "installed files differ" >&2; exit 1; }
  rm -rf "$TRABAJO/curl" "$TRABAJO/juego" "$TRABAJO/$c"
done

# One large file: curl -o against download_file.
rm -f "$TRABAJO/uno.bin" "$TRABAJO/uno-curl.bin"
sync; t0=$(ahora); curl -s -o "$TRABAJO/uno-curl.bin" "$BASE/uno/f0"; t1=$(ahora)
printf '{"url":"%s/uno/f0","dest":"%s/uno.bin"}' "$BASE" "$TRABAJO" > "$TRABAJO/uno.json"
sync
read -r ours rss _ < <(HOME=$TRABAJO XDG_DATA_HOME=$TRABAJO/xdg rss_y_tiempo "$INSTALADOR" "$TRABAJO/uno.json")
bytes=$(stat -c %s "$TRABAJO/uno/f0")
printf '\n%-10s %10s %10s %14s %10s %10s %12s\n' single "curl s" "ours s" "ours/curl thr" "curl MB/s" "ours MB/s" "ours RSS MiB"
printf '%-10s %10.2f %10s %14s %10s %10s %12s\n' 1file "$(python3 -c "print($t1-$t0)")" "$ours" \
  "$(python3 -c "print(f'{($t1-$t0)/$ours:.2f}x')")" "$(mbs "$bytes" "$(python3 -c "print($t1-$t0)")")" "$(mbs "$bytes" "$ours")" "$((rss / 1024))"
cmp -s "$TRABAJO/uno.bin" "$TRABAJO/uno/f0" || { echo "downloaded file differs" >&2; exit 1; }
echo "targets: install <= 1.10x curl alone; single download >= 0.90x curl's throughput; RSS < 64 MiB"
