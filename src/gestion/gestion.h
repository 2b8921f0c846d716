#pragma once
// Services about installed game folders: the installation check, size, verification against the
// manifest, opening the folder and deleting a game's saves.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.h"

namespace tarvelan::host { class Registro; }

namespace tarvelan::gestion {

namespace fs = std::filesystem;

// One file the manifest expects.
struct ArchivoEsperado {
  static constexpr const char* kNombre = "ArchivoEsperado";
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
  static constexpr auto campos() {
    return std::tuple{core::campo("path", &ArchivoEsperado::path), core::campo("size", &ArchivoEsperado::size),
                      core::campo("sha256", &ArchivoEsperado::sha256)};
  }
};

// Payload of "verify-progress".
struct ProgresoVerificacion {
  static constexpr const char* kNombre = "ProgresoVerificacion";
  std::string id;
  std::uint64_t hechos = 0;
  std::uint64_t total = 0;
  static constexpr auto campos() {
    return std::tuple{core::campo("id", &ProgresoVerificacion::id), core::campo("hechos", &ProgresoVerificacion::hechos),
                      core::campo("total", &ProgresoVerificacion::total)};
  }
};

inline constexpr const char* kNoEsInstalacion = "La carpeta no es una instalación del launcher.";

// An absolute folder holding a ".tarvelan" directory (a link to one counts).
std::expected<void, std::string> es_instalacion(const fs::path& carpeta);

namespace tamano {
// Bytes of everything under `carpeta` except `raiz`/.tarvelan; links count their own length and are
// never followed; what cannot be listed or examined counts 0.
std::uint64_t recorrer(const fs::path& carpeta, const fs::path& raiz);
}  // namespace tamano

// SHA-256 of a file as 64 lower-case hexadecimal characters, or the I/O error.
std::expected<std::string, std::string> sha256_de(const fs::path& archivo);

// Called after each checked file with how many are done; calls come from several threads, one at a
// time, with the count going up by one each call.
using AlVerificar = std::function<void(std::uint64_t hechos, std::uint64_t total)>;
// The paths that failed, in order; stops at the first path that breaks the manifest path rule.
// Failed paths are removed from the installation's "progreso.json".
std::expected<std::vector<std::string>, std::string> verificar(const fs::path& dir,
                                                               const std::vector<ArchivoEsperado>& archivos,
                                                               const AlVerificar& al_verificar);

std::expected<bool, std::string> borrar_partidas(const std::string& dir);

void registrar(host::Registro& r);

}  // namespace tarvelan::gestion
