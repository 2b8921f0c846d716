#pragma once
// The front end's files, embedded compressed in the executable and served by path.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelan::shell {

class Activos {
 public:
  // Reads the packed table; false when it is malformed.
  static std::optional<Activos> desde(std::span<const std::uint8_t> paquete);
  // The table embedded in this executable.
  static const Activos& incrustados();

  struct Archivo {
    std::vector<std::uint8_t> datos;
    std::string tipo;
  };
  // The decompressed file for a request path ("/", "/index.html?x=1" ...), or none.
  std::optional<Archivo> buscar(std::string_view ruta) const;
  std::size_t cantidad() const { return tabla_.size(); }
  std::vector<std::string> claves() const;

 private:
  struct Entrada {
    std::span<const std::uint8_t> comprimido;
    std::uint32_t tam = 0;
  };
  std::map<std::string, Entrada, std::less<>> tabla_;
};

// Content type for a file name by its extension.
std::string tipo_de_contenido(std::string_view ruta);

}  // namespace tarvelan::shell
