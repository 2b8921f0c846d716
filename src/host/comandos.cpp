/*
 * Looks up a command's arguments in the call's JSON object, channel map or headers; valor, canal
 * and cabecera answer null, nullptr or nullopt for an absent one.
 */
#include "host/comandos.h"

#include <algorithm>
#include <cctype>

#include "core/rutas.h"

namespace tarvelan::host {

const core::Json& Args::valor(std::string_view clave) const {
  // Static because valor returns a reference; raw-byte payloads and non-object JSON get it too,
  // not just missing keys.
  static const core::Json kNulo = nullptr;
  const auto* j = std::get_if<core::Json>(&llamada_.carga);
  if (!j || !j->is_object()) return kNulo;
  auto it = j->find(std::string(clave));
  return it == j->end() ? kNulo : *it;
}

std::expected<std::filesystem::path, std::string> Args::ruta(std::string_view k) const {
  return core::ruta_de_texto(texto(k));
}

std::shared_ptr<CanalPagina> Args::canal(std::string_view k) const {
  auto it = canales_.find(std::string(k));
  return it == canales_.end() ? nullptr : it->second;
}

// Names match whatever their letter case, and the first match wins when a header repeats.
std::optional<std::string> Args::cabecera(std::string_view nombre) const {
  auto igual = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (const auto& [k, v] : llamada_.cabeceras)
    if (igual(k, nombre)) return v;
  return std::nullopt;
}

}  // namespace tarvelan::host
