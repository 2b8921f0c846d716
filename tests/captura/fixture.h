/*
 * Sets up the disk state that the capture tests start from. RaizCapturas points
 * TARVELAN_CAPTURAS_DIR at its folder on construction, so it has to exist before the host under
 * test; poner then lays out a record, usually one made by registro, through escribir.
 */
#pragma once
// A captures root in a temporary folder, with helpers to lay out records and files.
#include <filesystem>
#include <fstream>
#include <string>

#include "captura/captura.h"
#include "core/json.h"
#include "host_prueba.h"

namespace tarvelan::prueba {

inline void escribir(const std::filesystem::path& p, const std::string& contenido) {
  std::filesystem::create_directories(p.parent_path());
  // The unnamed stream closes at the end of this statement, so the next call already sees the
  // whole file.
  std::ofstream(p, std::ios::binary) << contenido;
}

inline std::string leer(const std::filesystem::path& p) {
  // A file that can't be opened reads as empty text, not as an error.
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

inline core::Json registro(const std::string& juego, const std::string& id, std::uint64_t creado = 1000,
                           const std::string& tipo = "captura") {
  std::string ext = tipo == "clip" ? ".mp4" : ".jpg";
  // `bytes` 3 and `miniaturaBytes` 2 are the sizes of the "abc" and "mi" that poner writes.
  return core::Json{{"id", id},
                    {"juego", juego},
                    {"tipo", tipo},
                    {"archivo", id + ext},
                    {"miniatura", id + "-min.jpg"},
                    {"ancho", 1920},
                    {"alto", 1080},
                    {"duracionMs", tipo == "clip" ? core::Json(15000) : core::Json(nullptr)},
                    {"bytes", 3},
                    {"miniaturaBytes", 2},
                    {"creado", creado},
                    {"subido", nullptr}};
}

struct RaizCapturas {
  CarpetaTemporal tmp;
  // Member order matters: `raiz` is built from `tmp`, and `env` from `raiz`.
  std::filesystem::path raiz = tmp / "capturas";
  Entorno env{"TARVELAN_CAPTURAS_DIR", raiz.string()};

  // The record and, unless told otherwise, its capture file and thumbnail.
  void poner(const core::Json& r, bool con_archivo = true, bool con_miniatura = true,
             const std::string& carpeta = "") {
    // `carpeta` places the record in a folder other than its game's.
    auto dir = raiz / (carpeta.empty() ? r["juego"].get<std::string>() : carpeta);
    escribir(dir / (r["id"].get<std::string>() + ".json"), core::bonito(r));
    if (con_archivo) escribir(dir / r["archivo"].get<std::string>(), "abc");
    if (con_miniatura) escribir(dir / r["miniatura"].get<std::string>(), "mi");
  }
};

}  // namespace tarvelan::prueba
