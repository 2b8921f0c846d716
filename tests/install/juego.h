#pragma once
// A small game for install tests: files with known content, served zstd-compressed or raw.
#include <zstd.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "core/sha256.h"
#include "servidor_fallas.h"

namespace tarvelan::prueba {

inline std::string datos(std::size_t n, unsigned semilla) {
  std::string s(n, '\0');
  std::uint32_t x = semilla * 2654435761u + 7;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Half random, half runs, so zstd has something to squeeze.
    s[i] = (i / 512) % 2 ? static_cast<char>(x >> 24) : static_cast<char>('a' + (i / 4096) % 26);
  }
  return s;
}

inline std::string zstd(const std::string& s) {
  std::string out(ZSTD_compressBound(s.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), s.data(), s.size(), 3));
  return out;
}

struct ArchivoJuego {
  std::string path;
  std::string contenido;
  bool comprimido = true;
};

// Puts every file on the server under "/<index>" and answers the `files` argument.
inline core::Json publicar(fallas::Servidor& srv, const std::vector<ArchivoJuego>& archivos,
                           const std::string& prefijo = "/") {
  core::Json files = core::Json::array();
  for (std::size_t i = 0; i < archivos.size(); ++i) {
    const auto& a = archivos[i];
    std::string cuerpo = a.comprimido ? zstd(a.contenido) : a.contenido;
    std::string ruta = prefijo + std::to_string(i);
    srv.poner(ruta, cuerpo);
    files.push_back({{"path", a.path},
                     {"url", srv.url(ruta)},
                     {"size", a.contenido.size()},
                     {"sha256", core::sha256_hex(a.contenido)},
                     {"compression", a.comprimido ? "zstd" : "none"},
                     {"storedSize", cuerpo.size()}});
  }
  return files;
}

}  // namespace tarvelan::prueba
