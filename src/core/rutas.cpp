#include "core/rutas.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/errores.h"
#include "core/identidad.h"

namespace tarvelan::core {

std::optional<std::filesystem::path> carpeta_personal_conocida() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return std::nullopt;
}

std::filesystem::path carpeta_personal() { return carpeta_personal_conocida().value_or("/"); }

std::optional<std::filesystem::path> datos_usuario_conocidos() {
  // XDG says a relative value is invalid and must be ignored.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return x;
  auto casa = carpeta_personal_conocida();
  if (!casa) return std::nullopt;
  return *casa / ".local" / "share";
}

std::filesystem::path datos_usuario() { return datos_usuario_conocidos().value_or("/.local/share"); }

std::expected<std::filesystem::path, std::string> ruta_de_texto(std::string_view texto) {
  if (texto.find('\0') != std::string_view::npos)
    return std::unexpected("La ruta no puede tener el carácter NUL: " + citar(texto));
  return std::filesystem::path(texto);
}

std::filesystem::path datos_aplicacion() { return datos_usuario() / identidad::kIdentificador; }

std::filesystem::path datos_locales_tarvelan() { return datos_usuario() / identidad::kNombre; }

}  // namespace tarvelan::core
