/*
 * Serves the page's files from a table linked into the program. The block is split once into
 * entries that point at their compressed bytes, and each lookup decompresses its entry afresh with
 * Brotli. Because entries refer to the block instead of copying it, the block must outlive the
 * table, which holds for the embedded array.
 */
#include "shell/activos.h"

#include <brotli/decode.h>

#include <stdexcept>

extern "C" {
extern const unsigned char tarvelan_activos[];
// The size needs its own symbol because sizeof cannot be applied to an array declared without a
// bound.
extern const unsigned long tarvelan_activos_tam;
}

namespace tarvelan::shell {

namespace {
// Little-endian and read byte by byte, so neither alignment nor the machine's byte order matters:
// 01 02 00 00 gives 513. The caller must have checked that four bytes remain.
std::uint32_t leer_u32(std::span<const std::uint8_t> p, std::size_t i) {
  return static_cast<std::uint32_t>(p[i]) | static_cast<std::uint32_t>(p[i + 1]) << 8 |
         static_cast<std::uint32_t>(p[i + 2]) << 16 | static_cast<std::uint32_t>(p[i + 3]) << 24;
}
}  // namespace

// Each entry is a key length, the key, the full size, the compressed size and the compressed data,
// with 4-byte numbers. "/index.html" with 100 compressed bytes takes 4 + 11 + 8 + 100 = 123 bytes.
// A truncated entry rejects the whole table.
std::optional<Activos> Activos::desde(std::span<const std::uint8_t> p) {
  Activos a;
  std::size_t i = 0;
  while (i < p.size()) {
    if (p.size() - i < 4) return std::nullopt;
    const std::uint32_t largo = leer_u32(p, i);
    i += 4;
    // Compares against the bytes left and widens before adding 8, so a huge length cannot wrap
    // around and pass.
    if (p.size() - i < std::size_t{largo} + 8) return std::nullopt;
    std::string clave(reinterpret_cast<const char*>(p.data() + i), largo);
    i += largo;
    const std::uint32_t tam = leer_u32(p, i), comp = leer_u32(p, i + 4);
    i += 8;
    if (p.size() - i < comp) return std::nullopt;
    // A repeated key replaces the earlier entry.
    a.tabla_.insert_or_assign(std::move(clave), Entrada{p.subspan(i, comp), tam});
    i += comp;
  }
  return a;
}

const Activos& Activos::incrustados() {
  // Built on the first call, once even with several threads. If it throws, the next call tries
  // again.
  static const Activos a = [] {
    auto r = desde({tarvelan_activos, static_cast<std::size_t>(tarvelan_activos_tam)});
    // The build wrote the table; a bad one fails the start like any other context failure.
    if (!r) throw std::runtime_error("tabla de recursos incrustados ilegible");
    return std::move(*r);
  }();
  return a;
}

std::optional<Activos::Archivo> Activos::buscar(std::string_view ruta) const {
  // Cut before the empty test, so "/app.js?v=2" finds "/app.js" and a bare "?x" gives the index
  // page.
  if (auto q = ruta.find_first_of("?#"); q != std::string_view::npos) ruta = ruta.substr(0, q);
  if (ruta.empty() || ruta == "/") ruta = "/index.html";
  auto it = tabla_.find(ruta);
  if (it == tabla_.end()) return std::nullopt;
  Archivo out;
  out.datos.resize(it->second.tam);
  // Goes in as the buffer's capacity and comes out as the bytes written. Output shorter than the
  // recorded size is treated as not found.
  std::size_t tam = out.datos.size();
  if (BrotliDecoderDecompress(it->second.comprimido.size(), it->second.comprimido.data(), &tam,
                              out.datos.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      tam != it->second.tam)
    return std::nullopt;
  out.tipo = tipo_de_contenido(it->first);
  return out;
}

std::vector<std::string> Activos::claves() const {
  std::vector<std::string> v;
  for (const auto& [k, _] : tabla_) v.push_back(k);
  return v;
}

std::string tipo_de_contenido(std::string_view ruta) {
  static constexpr std::pair<std::string_view, std::string_view> kTipos[] = {
      {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},              {".woff2", "font/woff2"},
      {".woff", "font/woff"},                 {".json", "application/json"},
      {".png", "image/png"},                  {".jpg", "image/jpeg"},
      {".webp", "image/webp"},                {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},  {".wasm", "application/wasm"},
      {".mp3", "audio/mpeg"},                 {".ogg", "audio/ogg"},
      {".wav", "audio/wav"},
  };
  // The dot is part of the suffix, so "a.mjs" does not match ".js". Case matters: "A.PNG" falls
  // through to the generic type.
  for (const auto& [ext, tipo] : kTipos)
    if (ruta.ends_with(ext)) return std::string(tipo);
  return "application/octet-stream";
}

}  // namespace tarvelan::shell
