// Screen-share commands. This platform cannot capture the screen: the commands check their
// arguments and the running share, then answer that sharing works on Windows.
#include "pantalla/pantalla.h"

#include <algorithm>

#include "host/app.h"
#include "host/comandos.h"

namespace tarvelan::pantalla {

namespace {
constexpr const char* kSoloWindows = "Compartir pantalla funciona en Windows";

// Takes the running share out of `Compartir` and asks its producer to stop.
void detener(host::App& app) {
  auto& c = app.estado<Compartir>();
  std::lock_guard l(c.m);
  if (c.sesion && c.sesion->parar) *c.sesion->parar = true;
  c.sesion.reset();
}
}  // namespace

ValoresPerfil calcular_perfil(std::uint32_t alto_pedido, std::uint32_t fps_pedido) {
  std::uint32_t calidad = alto_pedido < 720 ? 74 : alto_pedido < 1080 ? 78 : 80;
  return {std::clamp<std::uint32_t>(alto_pedido, 360, 1080), std::clamp<std::uint32_t>(fps_pedido, 5, 60), calidad};
}

void registrar(host::Registro& r) {
  r.registro<Pedido>();
  r.cuerpo("pantalla_fuentes", [](host::App&, const host::Args&) -> host::Resultado {
    return std::unexpected(kSoloWindows);
  });
  r.cuerpo("pantalla_vista", [](host::App&, const host::Args&) -> host::Resultado {
    return std::unexpected(kSoloWindows);
  });
  r.cuerpo("pantalla_iniciar", [](host::App& app, const host::Args& a) -> host::Resultado {
    detener(app);
    // The frame channel is let go without a frame: the page's side sees no share.
    (void)a.canal("canal");
    return std::unexpected(kSoloWindows);
  });
  r.cuerpo("pantalla_perfil", [](host::App& app, const host::Args& a) -> host::Resultado {
    auto v = calcular_perfil(a.get<std::uint32_t>("altoMax"), a.get<std::uint32_t>("fps"));
    auto& c = app.estado<Compartir>();
    std::lock_guard l(c.m);
    if (c.sesion && c.sesion->perfil) {
      c.sesion->perfil->alto_max = v.alto_max;
      c.sesion->perfil->fps = v.fps;
      c.sesion->perfil->calidad = v.calidad;
    }
    return host::Salida();
  });
  r.cuerpo("pantalla_detener", [](host::App& app, const host::Args&) -> host::Resultado {
    detener(app);
    return host::Salida();
  });
}

}  // namespace tarvelan::pantalla
