/*
 * Fills the command table: each entry binds a name to a small lambda that pulls its arguments out
 * of `Args`, calls one function of the capture module and turns the outcome into a
 * `host::Resultado`. Outcomes pass through `respuesta`, which keeps an error as its text and turns
 * a value into JSON. Only the listing and the state query skip it, since neither returns an
 * `expected`.
 */
#include "captura/captura.h"

#include "captura/interno.h"
#include "host/comandos.h"

namespace tarvelan::captura {

namespace {
// A body's void/value result as the command's answer.
template <class T>
host::Resultado respuesta(std::expected<T, std::string> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  // The void case has to be split off at compile time because an `expected<void>` has no value to
  // convert. An `Item` goes through `a_json`; what remains, strings and booleans, builds a `Json`
  // directly.
  if constexpr (std::is_void_v<T>)
    return host::Salida();
  else if constexpr (std::is_same_v<T, Item>)
    return host::Salida(core::a_json(*r));
  else
    return host::Salida(core::Json(std::move(*r)));
}
}  // namespace

void registrar(host::Registro& r) {
  r.cuerpo("capturas_listar", [](host::App&, const host::Args&) -> host::Resultado {
    return host::Salida(core::a_json(listar()));
  });
  r.cuerpo("captura_ruta", [](host::App&, const host::Args& a) {
    return respuesta(ruta(a.texto("juego"), a.texto("id")));
  });
  r.cuerpo("captura_miniatura", [](host::App&, const host::Args& a) {
    return respuesta(miniatura(a.texto("juego"), a.texto("id")));
  });
  r.cuerpo("captura_abrir", [](host::App& app, const host::Args& a) {
    return respuesta(abrir(app, a.texto("juego"), a.texto("id"), a.booleano("carpeta")));
  });
  r.cuerpo("capturas_abrir_carpeta", [](host::App& app, const host::Args&) { return respuesta(abrir_carpeta(app)); });
  r.cuerpo("captura_borrar", [](host::App&, const host::Args& a) {
    return respuesta(borrar(a.texto("juego"), a.texto("id")));
  });
  r.cuerpo("captura_marcar_subida", [](host::App&, const host::Args& a) {
    return respuesta(marcar_subida(a.texto("juego"), a.texto("id"), a.texto_opt("medio")));
  });
  r.cuerpo("captura_subir", [](host::App& app, const host::Args& a) {
    return respuesta(subir_captura(app, a.texto("juego"), a.texto("id"), a.texto("url"), a.texto("urlMiniatura")));
  });
  // The named return type turns the plain `Json` from `estado` into a `Resultado`; otherwise the
  // lambda would return `Json` itself.
  r.cuerpo("capturas_estado", [](host::App& app, const host::Args&) -> host::Resultado { return estado(app); });
  r.cuerpo("capturas_configurar", [](host::App& app, const host::Args& a) {
    return respuesta(configurar(app, a.texto("atajo"), a.booleano("buffer")));
  });
  r.cuerpo("buffer_guardar", [](host::App& app, const host::Args&) { return respuesta(guardar_buffer(app)); });
  r.cuerpo("clip_alternar", [](host::App& app, const host::Args&) { return respuesta(alternar_clip(app)); });
  r.cuerpo("captura_pantalla", [](host::App& app, const host::Args&) { return respuesta(tomar_captura(app)); });
}

}  // namespace tarvelan::captura
