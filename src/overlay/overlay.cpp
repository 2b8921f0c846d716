// The overlay's settings, state and commands. The overlay window exists only for games recorded in
// `Overlay.juegos`, and this platform records none: the commands keep their settings and answer, the
// test of an accelerator really registers it, and nothing ever opens.
#include "overlay/overlay.h"

#include "captura/captura.h"
#include "host/app.h"
#include "host/comandos.h"

namespace tarvelan::overlay {

namespace {

std::size_t contar_juegos(Overlay& o) {
  std::lock_guard l(o.m_juegos);
  return o.juegos.size();
}

// Closes the overlay when open. No overlay window is ever made here, so there is nothing to hide
// and no "overlay-cerrado" to send.
void cerrar(host::App& app) { app.estado<Overlay>().abierto.exchange(false); }

void liberar(host::App& app) {
  auto& o = app.estado<Overlay>();
  std::lock_guard cambio(o.m_cambio);
  std::optional<std::string> antes;
  {
    std::lock_guard l(o.m_registrado);
    antes.swap(o.registrado);
  }
  if (antes)
    if (auto a = host::parsear_atajo(*antes)) (void)app.plataforma().atajos().desregistrar(*a);
}

std::expected<void, std::string> registrar_atajo(host::App& app) {
  auto& o = app.estado<Overlay>();
  auto& servicio = app.plataforma().atajos();
  std::lock_guard cambio(o.m_cambio);
  std::string quiero;
  {
    std::lock_guard l(o.m_atajo);
    quiero = o.atajo;
  }
  std::optional<std::string> antes;
  {
    std::lock_guard l(o.m_registrado);
    if (o.registrado && *o.registrado == quiero) return {};
    antes.swap(o.registrado);
  }
  if (antes)
    if (auto a = host::parsear_atajo(*antes)) (void)servicio.desregistrar(*a);
  auto a = host::parsear_atajo(quiero);
  if (!a) return std::unexpected("No se pudo registrar " + quiero + ": " + a.error());
  if (auto r = servicio.registrar(*a); !r) return std::unexpected("No se pudo registrar " + quiero + ": " + r.error().texto);
  std::lock_guard l(o.m_registrado);
  o.registrado = quiero;
  return {};
}

core::Json estado(host::App& app) {
  auto& o = app.estado<Overlay>();
  bool abierto = o.abierto.load();
  core::Json atajo = nullptr;
  {
    std::lock_guard l(o.m_registrado);
    if (o.registrado) atajo = *o.registrado;
  }
  std::size_t juegos = contar_juegos(o);
  core::Json out = core::Json::object();
  out["abierto"] = abierto;
  out["atajo"] = atajo;
  out["juegos"] = juegos;
  out["pantallaExclusiva"] = false;
  out["visible"] = false;  // the overlay window is never created on this platform
  return out;
}

host::Resultado configurar(host::App& app, bool habilitado, std::string atajo) {
  auto& o = app.estado<Overlay>();
  o.habilitado = habilitado;
  {
    std::lock_guard l(o.m_atajo);
    o.atajo = std::move(atajo);
  }
  if (contar_juegos(o) != 0 && habilitado) {
    if (auto r = registrar_atajo(app); !r) return std::unexpected(r.error());
    return host::Salida();
  }
  liberar(app);
  if (!habilitado) cerrar(app);
  return host::Salida();
}

host::Resultado probar_atajo(host::App& app, const std::string& atajo) {
  auto& o = app.estado<Overlay>();
  {
    std::lock_guard l(o.m_registrado);
    if (o.registrado && *o.registrado == atajo) return host::Salida();
  }
  auto a = host::parsear_atajo(atajo);
  if (!a) return std::unexpected("«" + atajo + "» no es un atajo válido");
  auto& servicio = app.plataforma().atajos();
  if (auto r = servicio.registrar(*a); !r) {
    // Only a combination held already is the user's to change; a desktop that cannot grab at all
    // (a Wayland display, no X server) says so in its own words.
    if (r.error().en_uso) return std::unexpected("«" + atajo + "» ya lo usa otro programa. Elegí otro.");
    return std::unexpected("No se pudo registrar «" + atajo + "»: " + r.error().texto);
  }
  (void)servicio.desregistrar(*a);
  return host::Salida();
}

host::Resultado juego_cerrado(host::App& app, const std::string& juego) {
  auto& o = app.estado<Overlay>();
  std::size_t quedan;
  {
    std::lock_guard l(o.m_juegos);
    o.juegos.erase(juego);
    quedan = o.juegos.size();
  }
  captura::juego_cerrado(app, quedan == 0);
  if (quedan == 0) {
    liberar(app);
    cerrar(app);
  }
  return host::Salida();
}

}  // namespace

void alternar(host::App& app) {
  auto& o = app.estado<Overlay>();
  if (o.abierto) {
    cerrar(app);
    return;
  }
  if (contar_juegos(o) == 0) return;
  if (!o.habilitado) return;
  // Opening needs the overlay window, which this platform never makes.
}

void registrar(host::Registro& r) {
  r.cuerpo("overlay_estado", [](host::App& app, const host::Args&) -> host::Resultado { return estado(app); });
  r.cuerpo("overlay_configurar", [](host::App& app, const host::Args& a) {
    return configurar(app, a.booleano("habilitado"), a.texto("atajo"));
  });
  r.cuerpo("overlay_probar_atajo", [](host::App& app, const host::Args& a) { return probar_atajo(app, a.texto("atajo")); });
  r.cuerpo("overlay_juego_iniciado", [](host::App&, const host::Args& a) -> host::Resultado {
    (void)a.texto("gameId");
    (void)a.texto("titulo");
    return host::Salida();
  });
  r.cuerpo("overlay_juego_cerrado", [](host::App& app, const host::Args& a) { return juego_cerrado(app, a.texto("gameId")); });
  r.cuerpo("overlay_aviso", [](host::App& app, const host::Args& a) -> host::Resultado {
    (void)a.u64("ms");
    (void)app;
    // A passive notice needs a recorded game and the overlay window; neither exists here.
    return host::Salida();
  });
  r.cuerpo("overlay_cerrar", [](host::App& app, const host::Args&) -> host::Resultado {
    cerrar(app);
    return host::Salida();
  });
  r.cuerpo("overlay_abrir_launcher", [](host::App& app, const host::Args&) -> host::Resultado {
    cerrar(app);
    app.plataforma().mostrar_principal();
    return host::Salida();
  });
}

}  // namespace tarvelan::overlay
