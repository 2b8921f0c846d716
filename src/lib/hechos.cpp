#include "lib/hechos.h"

#include <cstdlib>

#include "core/archivos.h"
#include "core/errores.h"
#include "host/comandos.h"

namespace tarvelan::lib {

namespace {
// A variable that is present and valid UTF-8.
std::optional<std::string> variable(const char* nombre) {
  const char* v = std::getenv(nombre);
  if (!v || !core::es_utf8_valido(v)) return std::nullopt;
  return std::string(v);
}
}  // namespace

std::string nombre_equipo(const char* ruta_hostname) {
  auto nombre = variable("COMPUTERNAME");
  if (!nombre) nombre = variable("HOSTNAME");
  if (!nombre) {
    auto archivo = core::leer_archivo(ruta_hostname);
    nombre = (archivo && core::es_utf8_valido(*archivo)) ? *archivo : std::string();
  }
  // Trim first, filter after: a blank before a dropped control character stays.
  std::u32string out;
  for (char32_t c : core::a_utf32(core::recortar_unicode(*nombre))) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    if (out.size() == 60) break;
    out.push_back(c);
  }
  return core::a_utf8(out);
}

bool linux_es_appimage() { return std::getenv("APPIMAGE") != nullptr; }

bool actualizar_solo() { return variable("TARVELAN_ACTUALIZAR_SOLO") == "1"; }

void registrar_hechos(host::Registro& r) {
  using host::Args;
  using host::App;
  using host::Resultado;
  r.cuerpo("version_windows", [](App&, const Args&) -> Resultado { return core::Json("linux"); });
  r.cuerpo("sistema_actual", [](App&, const Args&) -> Resultado { return core::Json("linux-x64"); });
  r.cuerpo("linux_es_appimage", [](App&, const Args&) -> Resultado { return core::Json(linux_es_appimage()); });
  r.cuerpo("nombre_equipo", [](App&, const Args&) -> Resultado { return core::Json(nombre_equipo()); });
  // Free space is not measured here: the page then treats it as sufficient.
  r.cuerpo("espacio_libre", [](App&, const Args&) -> Resultado { return core::Json(nullptr); });
  r.cuerpo("actualizar_solo", [](App&, const Args&) -> Resultado { return core::Json(actualizar_solo()); });
  // `accion` is read and dropped: notifications here carry no action back to the page.
  r.cuerpo("notificar", [](App& app, const Args& a) -> Resultado {
    if (auto e = app.plataforma().notificaciones().notificar(a.texto("titulo"), a.texto("texto")); !e)
      return std::unexpected(e.error());
    return core::Json(nullptr);
  });
}

}  // namespace tarvelan::lib
