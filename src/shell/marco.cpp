/*
 * Holds the checks that decide which commands, addresses and windows are accepted, plus small text
 * and path helpers. The functions keep no state and depend only on their arguments and constant
 * tables. del_origen is the base for both con_puente and navegacion_propia.
 */
#include "shell/marco.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "core/errores.h"
#include "rtc/rtc.h"

namespace tarvelan::shell {

namespace {
// Names match whole and case-sensitively. Keep the size equal to the number of entries: a larger
// one would add empty names, and an empty command would then be permitted.
constexpr std::array<std::string_view, 25> kPermitidos{
    "marco:ventana|minimizar",         "marco:ventana|alternar_maximizado", "marco:ventana|cerrar",
    "marco:ventana|ocultar",           "marco:ventana|mostrar",             "marco:ventana|enfocar",
    "marco:ventana|arrastrar",         "marco:ventana|visible",             "marco:app|version",
    "marco:app|nombre",                "marco:ruta|unir",                   "marco:portapapeles|escribir",
    "marco:abridor|abrir_url",         "marco:autoarranque|activar",        "marco:autoarranque|desactivar",
    "marco:autoarranque|activo",       "marco:dialogo|abrir",               "marco:actualizador|buscar",
    "marco:actualizador|descargar_instalar", "marco:proceso|reiniciar",   "marco:ruta|datos_locales",
    "marco:ruta|datos",                "marco:ruta|documentos",             "marco:ventana|redimensionar",
    "marco:ventana|maximizada",
};
}  // namespace

bool marco_permitido(std::string_view comando) {
  // The call engine's commands are its own table's: a second list here fell behind it (hanging up
  // could not let the microphone go). The shell answers them for the window "main" only.
  if (comando.starts_with(rtc::kPrefijo)) return rtc::es_comando(comando);
  return std::find(kPermitidos.begin(), kPermitidos.end(), comando) != kPermitidos.end();
}

std::string no_permitido(std::string_view comando) {
  return "Command " + core::citar(comando) + " not allowed by ACL";
}

// Matches lowercase names only; "N" or an empty name gives nullopt.
std::optional<Borde> borde_de(std::string_view nombre) {
  static constexpr std::array<std::pair<std::string_view, Borde>, 8> kBordes{{
      {"n", Borde::N}, {"s", Borde::S}, {"e", Borde::E}, {"w", Borde::O},
      {"ne", Borde::NE}, {"nw", Borde::NO}, {"se", Borde::SE}, {"sw", Borde::SO},
  }};
  for (const auto& [n, b] : kBordes)
    if (n == nombre) return b;
  return std::nullopt;
}

bool del_origen(std::string_view uri) {
  if (!uri.starts_with(kOrigen)) return false;
  uri.remove_prefix(kOrigen.size());
  return uri.empty() || uri.front() == '/' || uri.front() == '?' || uri.front() == '#';
}

bool con_puente(std::string_view etiqueta, std::string_view uri) {
  return (etiqueta == "main" || etiqueta == "overlay") && del_origen(uri);
}

// The blank page may load, yet con_puente refuses it, so it has no bridge while shown.
bool navegacion_propia(std::string_view uri) { return uri == "about:blank" || del_origen(uri); }

// "a" and "b" give "a/b", "a" and "/b" give "/b", and an empty list gives an empty string.
std::string unir_rutas(const std::vector<std::string>& partes) {
  std::filesystem::path p;
  for (const auto& s : partes) p /= s;
  return p.string();
}

// A single pass never escapes its own output, and existing entities show literally: "&lt;" becomes
// "&amp;lt;". Quotes stay as they are, so the result suits element text, not attribute values.
std::string escapar_marcado(std::string_view texto) {
  std::string out;
  out.reserve(texto.size());
  for (char c : texto) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace tarvelan::shell
