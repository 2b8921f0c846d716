#!/usr/bin/env bash
# Install benchmark over loopback, side by side with the standard tools on the same data:
#   curl --parallel --parallel-max 4 (download alone), then zstd -d and openssl dgst -sha256,
#   against our install (download + decode + hash + write in one pass), for ~200 files of one size,
#   for a few large files, for a game-like set (200 files of heavy-tailed sizes, the largest about
#   a fifth of the total, content that compresses about 3x) and for a set of real material (shared
#   libraries, programs, documents, fonts and icons of this machine, in the same heavy-tailed
#   sizes); then one 1 GiB file with curl -o against download_file. Everything is served by nginx
#   (Debian's nginx-light, installed on demand). CPU time is printed per GiB installed, ours beside
#   that of zstd -d + openssl dgst -sha256 on the same files (the work no install can avoid).
# Usage: [REPS=n] [SETS="muchos pocos pesado real"] tools/bench/instalar.sh [MiB total, default 1024];
# every set prints the median of REPS runs (default 5) of curl and of ours, taken in turns.
set -euo pipefail
RAIZ=$(cd "$(dirname "$0")/../.." && pwd)
MIB=${1:-1024}
REPS=${REPS:-5}
SETS=${SETS:-muchos pocos pesado real}
BUILD=$RAIZ/build/bench
# In memory by default, so the figures show the software rather than the disk (BENCH_DIR to change).
TRABAJO=$(mktemp -d "${BENCH_DIR:-/dev/shm}/tarvelan-bench-XXXXXX")
chmod 755 "$TRABAJO"  # nginx's workers read it as another user
trap 'test -f "$TRABAJO/nginx.pid" && kill "$(cat "$TRABAJO/nginx.pid")" 2>/dev/null; rm -rf "$TRABAJO"' EXIT

if ! command -v nginx >/dev/null && ! test -x /usr/sbin/nginx; then
  echo "installing nginx-light for the benchmark" >&2
  if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get install -y --no-install-recommends nginx-light >/dev/null
fi
NGINX=$(command -v nginx || echo /usr/sbin/nginx)

cmake -S "$RAIZ" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELAN_SANITIZE=OFF >/dev/null
cmake --build "$BUILD" --target instalador_prueba -j"$(nproc)" >/dev/null
INSTALADOR=$BUILD/tests/install/instalador_prueba

# Data, one set at a time so the machine's memory holds only one (BENCH_DIR is in memory):
# compressible game-like content (text runs and random blocks), compressed with zstd -3.
generar() {
python3 - "$TRABAJO" "$MIB" "$1" <<'PY'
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
conjuntos = sys.argv[3].split()
if "muchos" in conjuntos:
    escribir(f"{raiz}/muchos", 200, (mib << 20) // 200)
# Game-like: one file of about a fifth of the total among 200 whose sizes follow a heavy tail,
# mostly text-like content from a small vocabulary, so the whole compresses about 3x.
texto_juego = b" ".join(random.choice(palabras[:300]) for _ in range(3_000_000))[: 16 << 20]
def tamanos_juego(total):
    grande = total // 5
    pesos = [random.paretovariate(1.2) for _ in range(199)]
    escala = (total - grande) / sum(pesos)
    return [grande] + [max(1, int(p * escala)) for p in pesos]
def escribir_juego(carpeta, total):
    os.makedirs(carpeta, exist_ok=True)
    for i, tam in enumerate(tamanos_juego(total)):
        with open(f"{carpeta}/f{i}", "wb") as f:
            hecho = 0
            while hecho < tam:
                fuente = texto_juego if random.random() < 0.9 else azar
                largo = min(tam - hecho, random.randint(64 << 10, 1 << 20))
                ini = random.randint(0, len(fuente) - largo)
                f.write(fuente[ini:ini + largo]); hecho += largo
if "pesado" in conjuntos:
    escribir_juego(f"{raiz}/pesado", mib << 20)
if "pocos" in conjuntos:
    escribir(f"{raiz}/pocos", 4, (mib << 20) // 4)
if "uno" in conjuntos:
    escribir(f"{raiz}/uno", 1, mib << 20)
# Real material in the game-like sizes: the largest file is the machine's largest program or
# library (cut to size), the other large ones are libraries laid end to end as a game's packs are,
# the small ones single documents, fonts, icons and libraries.
def archivos(carpeta, patron=None, minimo=1):
    for d, _, ns in os.walk(carpeta):
        for n in sorted(ns):
            r = os.path.join(d, n)
            if patron and patron not in n: continue
            try:
                if os.path.isfile(r) and not os.path.islink(r) and os.path.getsize(r) >= minimo and os.access(r, os.R_OK):
                    yield r, os.path.getsize(r)
            except OSError: pass
libs = sorted(archivos("/usr/lib/x86_64-linux-gnu", ".so", 4096))
pequenos = sorted(list(archivos("/usr/share/doc", None, 512)) + list(archivos("/usr/share/fonts", None, 512)) +
                  list(archivos("/usr/share/icons", None, 512)))
programas = sorted(list(archivos("/usr/bin", None, 1 << 20)) + list(archivos("/usr/lib", None, 16 << 20)), key=lambda x: -x[1])
def relleno(tam, fuentes):
    # Real files laid end to end up to `tam` bytes, starting from a random one.
    partes, hecho = [], 0
    i = random.randrange(len(fuentes))
    while hecho < tam:
        r, t = fuentes[i % len(fuentes)]
        with open(r, "rb") as f: b = f.read(tam - hecho)
        partes.append(b); hecho += len(b); i += 1
    return b"".join(partes)
def escribir_real(carpeta, total):
    os.makedirs(carpeta, exist_ok=True)
    for i, tam in enumerate(tamanos_juego(total)):
        if i == 0: fuentes = programas[:1] + libs
        elif tam >= 1 << 20: fuentes = libs
        else: fuentes = [x for x in pequenos + libs if x[1] >= tam // 2] or libs
        with open(f"{carpeta}/f{i}", "wb") as f: f.write(relleno(tam, fuentes if i == 0 else random.sample(fuentes, len(fuentes))))
if "real" in conjuntos:
    escribir_real(f"{raiz}/real", mib << 20)
PY
mkdir -p "$TRABAJO/srv/$1"
if [ "$1" = uno ]; then
  cp "$TRABAJO/uno/f0" "$TRABAJO/srv/uno/f0"
else
  for f in "$TRABAJO/$1"/*; do zstd -q -3 -T0 "$f" -o "$TRABAJO/srv/$1/$(basename "$f").zst"; done
fi
}

# nginx on a free loopback port, everything of its own inside the work folder.
PUERTO=$(python3 -c "import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); print(s.getsockname()[1])")
mkdir -p "$TRABAJO/nginx" "$TRABAJO/srv"
cat > "$TRABAJO/nginx/nginx.conf" <<EOF
worker_processes 4;
pid $TRABAJO/nginx.pid;
error_log $TRABAJO/nginx/error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $TRABAJO/nginx/cuerpo;
  proxy_temp_path $TRABAJO/nginx/proxy;
  fastcgi_temp_path $TRABAJO/nginx/fastcgi;
  uwsgi_temp_path $TRABAJO/nginx/uwsgi;
  scgi_temp_path $TRABAJO/nginx/scgi;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$PUERTO; root $TRABAJO/srv; }
}
EOF
"$NGINX" -p "$TRABAJO/nginx" -c "$TRABAJO/nginx/nginx.conf" 2>/dev/null
BASE=http://127.0.0.1:$PUERTO
for _ in $(seq 50); do curl -s -o /dev/null "$BASE/" && break; sleep 0.1; done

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
printf '%s\n' "load average: $(cut -d' ' -f1-3 /proc/loadavg) (figures are medians of $REPS runs)"
fila() { printf '%-8s %7s %11s %7s %10s %10s %10s %9s %10s %14s %7s\n' "$@"; }
fila set "curl s" "+zstd+sha s" "ours s" "ours/curl" "curl MB/s" "ours MB/s" "ours RSS" "ours CPU" "zstd+sha CPU" "ratio"
fila "" "" "" "" "" "" "" "MiB" "s/GiB" "s/GiB" ""
for c in $SETS; do
  generar "$c"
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
  # The standard tools' decoding and hashing of the last curl run: wall time added to curl's
  # median, CPU time per GiB beside ours.
  read -r post _ cpu_std < <(cd "$TRABAJO/curl" && rss_y_tiempo bash -c 'for f in *.zst; do zstd -q -d "$f" -o "${f%.zst}"; done && openssl dgst -sha256 $(ls | grep -v "\.zst$")')
  curl_med=$(mediana "${tiempos_curl[@]}"); ours=$(mediana "${tiempos_ours[@]}")
  bytes=$(du -sb "$TRABAJO/srv/$c" | cut -f1)
  instalados=$(du -sb "$TRABAJO/$c" | cut -f1)
  por_gib() { python3 -c "print(f'{$1/($instalados/1073741824):.2f}')"; }
  fila "$c" "$(python3 -c "print(f'{$curl_med:.2f}')")" "$(python3 -c "print(f'{$curl_med+$post:.2f}')")" \
    "$(python3 -c "print(f'{$ours:.2f}')")" "$(python3 -c "print(f'{$ours/$curl_med:.2f}x')")" \
    "$(mbs "$bytes" "$curl_med")" "$(mbs "$bytes" "$ours")" "$((rss / 1024))" \
    "$(por_gib "$(mediana "${cpus[@]}")")" "$(por_gib "$cpu_std")" "$(python3 -c "print(f'{$instalados/$bytes:.1f}x')")"
  test -z "$(diff <(cd "$TRABAJO/$c" && sha256sum * ) <(cd "$TRABAJO/juego/data" && sha256sum *))" || { echo "installed files differ" >&2; exit 1; }
  rm -rf "$TRABAJO/curl" "$TRABAJO/juego" "$TRABAJO/$c" "$TRABAJO/srv/$c"
done

generar uno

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
