#!/usr/bin/env bash
# Side by side on the same data in one run:
#   extract_zip of a ~1 GiB zip with ~20,000 files vs `bsdtar -xf` and `unzip -q` (target <= 0.5x
#   bsdtar's time: ours uses every core, the standard tools one)
#   verificar_instalacion of the unpacked tree vs `openssl dgst -sha256` over the same files
#   (target >= 3x its throughput)
# Knobs: BANCO_MB (1024), BANCO_ARCHIVOS (20000), BANCO_RONDAS (5, best run kept), BANCO_DIR (work
# folder, needs about 3.5x BANCO_MB of free space; removed at the end).
set -euo pipefail

raiz=$(cd "$(dirname "$0")/../../.." && pwd)
mb=${BANCO_MB:-1024}
archivos=${BANCO_ARCHIVOS:-20000}
rondas=${BANCO_RONDAS:-5}
for h in bsdtar unzip openssl python3; do
  command -v "$h" >/dev/null || { echo "falta $h (scripts/paquetes.txt)"; exit 2; }
done

compilacion="$raiz/build/banco"
cmake -S "$raiz" -B "$compilacion" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELAN_TESTS=OFF >/dev/null
cmake --build "$compilacion" --target banco_carpetas >/dev/null
banco="$compilacion/tools/bench/carpetas/banco_carpetas"

trabajo=$(mktemp -d "${BANCO_DIR:-/var/tmp}/banco-carpetas-XXXXXX")
trap 'rm -rf "$trabajo"' EXIT
zip="$trabajo/juego.zip"

echo "preparando $archivos archivos, ~$mb MiB..."
python3 - "$zip" "$mb" "$archivos" <<'PY'
import os, random, sys, zipfile
destino, mb, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(7)
total = mb << 20
# Half the bytes in 1% big files, half in many small ones, like a game's assets and scripts.
grandes = max(1, n // 100)
tamanos = [total // 2 // grandes] * grandes + [total // 2 // (n - grandes)] * (n - grandes)
texto = b"funcion actualizar(dt) { posicion += velocidad * dt; }\n" * 4096
with zipfile.ZipFile(destino, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    for i, t in enumerate(tamanos):
        # Half random (already compressed media), half text.
        mitad = t // 2
        datos = os.urandom(mitad) + (texto * (1 + (t - mitad) // len(texto)))[: t - mitad]
        z.writestr(f"datos/{i % 97}/{i}.bin", datos)
PY
bytes=$(python3 -c "import zipfile,sys; print(sum(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()))" "$zip")
cat "$zip" >/dev/null

# Rounds alternate the tools and keep each one's best; `sync` before each run so that one run's
# writeback does not land on the next.
una_vez() {
  rm -rf "$trabajo/d"
  mkdir -p "$trabajo/d"
  sync
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null
  t1=$(date +%s.%N)
  python3 -c "print($t1 - $t0)"
}
mejor() { python3 -c "import sys; print(min(map(float, sys.argv[1:])))" "$@"; }
tp=() tb=() tu=()
for ((r = 0; r < rondas; r++)); do
  tp+=("$(una_vez "$banco" extraer "$zip" "$trabajo/d")")
  tb+=("$(una_vez bsdtar -xf "$zip" -C "$trabajo/d")")
  tu+=("$(una_vez unzip -q "$zip" -d "$trabajo/d")")
done
t_propio=$(mejor "${tp[@]}")
t_bsdtar=$(mejor "${tb[@]}")
t_unzip=$(mejor "${tu[@]}")

# The last unpacked tree is the installation to verify.
rm -rf "$trabajo/d"
"$banco" extraer "$zip" "$trabajo/d"
mkdir -p "$trabajo/d/.tarvelan"
python3 - "$trabajo/d" "$trabajo/manifiesto.json" <<'PY'
import hashlib, json, os, sys
raiz, salida = sys.argv[1], sys.argv[2]
lista = []
for carpeta, _, nombres in os.walk(raiz):
    if ".tarvelan" in carpeta:
        continue
    for n in sorted(nombres):
        p = os.path.join(carpeta, n)
        with open(p, "rb") as f:
            lista.append({"path": os.path.relpath(p, raiz), "size": os.path.getsize(p),
                          "sha256": hashlib.file_digest(f, "sha256").hexdigest() if hasattr(hashlib, "file_digest")
                          else hashlib.sha256(f.read()).hexdigest()})
json.dump(lista, open(salida, "w"))
PY
(cd "$trabajo/d" && find datos -type f -print0 >"$trabajo/lista")
verificar_propio() { "$banco" verificar "$trabajo/d" "$trabajo/manifiesto.json"; }
verificar_openssl() { (cd "$trabajo/d" && xargs -0 openssl dgst -sha256 <"$trabajo/lista" >/dev/null); }
cronometrar() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@"
  t1=$(date +%s.%N)
  python3 -c "print($t1 - $t0)"
}
vp=() vo=()
for ((r = 0; r < rondas; r++)); do
  vp+=("$(cronometrar verificar_propio)")
  vo+=("$(cronometrar verificar_openssl)")
done
v_propio=$(mejor "${vp[@]}")
v_openssl=$(mejor "${vo[@]}")

python3 - "$bytes" "$archivos" "$t_propio" "$t_bsdtar" "$t_unzip" "$v_propio" "$v_openssl" <<'PY'
import sys
b, n = int(sys.argv[1]), int(sys.argv[2])
tp, tb, tu, vp, vo = map(float, sys.argv[3:])
mbs = lambda t: b / t / 1e6
print(f"\nextraccion: {n} archivos, {b / 2**20:.0f} MiB sin comprimir (mejor de varias rondas)")
print(f"  {'herramienta':<14}{'segundos':>10}{'MB/s':>10}{'vs bsdtar':>11}")
for nombre, t in (("extract_zip", tp), ("bsdtar -xf", tb), ("unzip -q", tu)):
    print(f"  {nombre:<14}{t:>10.2f}{mbs(t):>10.0f}{t / tb:>10.2f}x")
print(f"  objetivo: extract_zip <= 0.5x el tiempo de bsdtar -> {'cumple' if tp <= 0.5 * tb else 'NO cumple'}")
print(f"\nverificacion: {n} archivos, {b / 2**20:.0f} MiB")
print(f"  {'herramienta':<24}{'segundos':>10}{'MB/s':>10}{'vs openssl':>12}")
for nombre, t in (("verificar_instalacion", vp), ("openssl dgst -sha256", vo)):
    print(f"  {nombre:<24}{t:>10.2f}{mbs(t):>10.0f}{vo / t:>11.2f}x")
print(f"  objetivo: >= 3x el caudal de openssl -> {'cumple' if vo / vp >= 3 else 'NO cumple'}")
PY
