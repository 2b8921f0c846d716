/*
 * Drives the overlay commands through a test host and checks what they answer, what they store and
 * which global shortcuts they touch. The reported state stays at one resting value whatever
 * command runs, so the tests also look at the stored settings and at the fake shortcut service,
 * whose history logs a registration as "+" and a release as "-". The capture module is registered
 * beside the overlay because closing a game also withdraws the capture shortcut.
 */
#include <gtest/gtest.h>

#include "captura/captura.h"
#include "host_prueba.h"
#include "launch/launch.h"
#include "overlay/overlay.h"

using namespace tarvelan;
using core::Json;

namespace {

const Json kReposo = {{"abierto", false}, {"atajo", nullptr}, {"juegos", 0}, {"pantallaExclusiva", false}, {"visible", false}};

class Overlay : public ::testing::Test {
 protected:
  // Must stay above the reference below, which points into the state this host owns.
  prueba::HostPrueba h{{overlay::registrar, captura::registrar}};
  overlay::Overlay& o = h.app.estado<overlay::Overlay>();
};

TEST_F(Overlay, EstadoConstanteTrasCualquierComando) {
  // Compared as text to pin the exact serialised form; the later checks compare parsed values.
  EXPECT_EQ(core::compacto(h.valor("overlay_estado")),
            R"({"abierto":false,"atajo":null,"juegos":0,"pantallaExclusiva":false,"visible":false})");
  // The state is read again after each call, so a change made by one command cannot be hidden by a
  // later one. The second notice uses the largest 64-bit unsigned value, which must be accepted as
  // a duration.
  const std::pair<const char*, Json> llamadas[] = {
      {"overlay_juego_iniciado", {{"gameId", "tetra"}, {"titulo", "Tetra"}}},
      {"overlay_configurar", {{"habilitado", true}, {"atajo", "F8"}}},
      {"overlay_aviso", {{"ms", 4500}}},
      {"overlay_aviso", {{"ms", 18446744073709551615ull}}},
      {"overlay_cerrar", Json::object()},
      {"overlay_probar_atajo", {{"atajo", "Shift+F7"}}},
      {"overlay_juego_cerrado", {{"gameId", "tetra"}}},
      {"overlay_abrir_launcher", Json::object()},
  };
  for (const auto& [cmd, args] : llamadas) {
    EXPECT_EQ(h.valor(cmd, args), nullptr) << cmd;
    EXPECT_EQ(h.valor("overlay_estado"), kReposo) << cmd;
  }
  overlay::alternar(h.app);
  overlay::alternar(h.app);
  EXPECT_EQ(h.valor("overlay_estado"), kReposo);
  EXPECT_TRUE(h.plataforma->eventos().empty());
  EXPECT_EQ(h.plataforma->mostrada, 1);  // only overlay_abrir_launcher brings the main window forward
  // The only pair comes from overlay_probar_atajo. Configuring F8 and toggling the overlay
  // register nothing.
  EXPECT_EQ(h.plataforma->atajos_falsos.historial(), (std::vector<std::string>{"+Shift+F7", "-Shift+F7"}));
}

TEST_F(Overlay, ConfigurarSoloGuarda) {
  EXPECT_EQ(o.atajo, "Shift+F7");
  EXPECT_TRUE(o.habilitado);
  // The shortcut text is stored without being parsed, so even an unusable one is accepted here.
  EXPECT_EQ(h.valor("overlay_configurar", {{"habilitado", false}, {"atajo", "esto no es un atajo"}}), nullptr);
  EXPECT_EQ(o.atajo, "esto no es un atajo");
  EXPECT_FALSE(o.habilitado);
  EXPECT_TRUE(h.plataforma->atajos_falsos.historial().empty());
  EXPECT_NE(h.valor("overlay_configurar", {{"atajo", "F8"}})["error"].get<std::string>().find("habilitado"),
            std::string::npos);
}

// A probe registers the shortcut and releases it at once, so nothing may stay active after any
// row. Malformed text gets its own error, and fallo_en_uso picks between the "taken" message and
// the raw failure text.
TEST_F(Overlay, ProbarAtajo) {
  auto& servicio = h.plataforma->atajos_falsos;
  struct Caso {
    std::string atajo;
    std::optional<std::string> falla;
    bool en_uso;
    Json esperado;
  } casos[] = {
      {"Shift+F7", std::nullopt, true, nullptr},
      {"CommandOrControl+Alt+K", std::nullopt, true, nullptr},
      {"Shift+", std::nullopt, true, {{"error", "«Shift+» no es un atajo válido"}}},
      {"", std::nullopt, true, {{"error", "«» no es un atajo válido"}}},
      {"F99", std::nullopt, true, {{"error", "«F99» no es un atajo válido"}}},
      {"F9", "lo tiene otro programa", true, {{"error", "«F9» ya lo usa otro programa. Elegí otro."}}},
      // Any other failure is told as the desktop gave it.
      {"F9", "los atajos globales necesitan una sesión X11", false,
       {{"error", "No se pudo registrar «F9»: los atajos globales necesitan una sesión X11"}}},
      {"Alt+Pause", "el teclado no tiene la tecla Pause", false,
       {{"error", "No se pudo registrar «Alt+Pause»: el teclado no tiene la tecla Pause"}}},
  };
  for (const auto& c : casos) {
    servicio.fallar_registro = c.falla;
    servicio.fallo_en_uso = c.en_uso;
    EXPECT_EQ(h.valor("overlay_probar_atajo", {{"atajo", c.atajo}}), c.esperado) << c.atajo;
    EXPECT_TRUE(servicio.activos().empty()) << c.atajo;
  }
  // Only the two successful rows leave a trace, and CommandOrControl is registered as Control.
  EXPECT_EQ(servicio.historial(),
            (std::vector<std::string>{"+Shift+F7", "-Shift+F7", "+Control+Alt+K", "-Control+Alt+K"}));
  // The capture shortcut being held already: the test reports it taken.
  servicio.fallar_registro.reset();
  // The reset above is needed because the last row leaves a failure set. F12 is then held for
  // real, and the refused probe must not release it.
  ASSERT_TRUE(servicio.registrar(*host::parsear_atajo("F12")));
  EXPECT_EQ(h.valor("overlay_probar_atajo", {{"atajo", "F12"}}), Json({{"error", "«F12» ya lo usa otro programa. Elegí otro."}}));
  EXPECT_TRUE(servicio.registrado(*host::parsear_atajo("F12")));
}

TEST_F(Overlay, FinDeUnJuegoRetiraElAtajoDeCaptura) {
  {
    // The braces drop the lock before the commands below run.
    auto& c = h.app.estado<launch::CarpetasJuegos>();
    std::lock_guard l(c.m);
    c.carpetas["tetra"] = "/juegos/tetra";
    c.carpetas["otro"] = "/juegos/otro";
  }
  ASSERT_EQ(h.valor("capturas_configurar", {{"atajo", "F12"}, {"buffer", false}}), nullptr);
  ASSERT_EQ(h.valor("capturas_estado")["atajo"], "F12");
  // Other games still run, but no game is ever recorded for the overlay here.
  EXPECT_EQ(h.valor("overlay_juego_cerrado", {{"gameId", "desconocido"}}), nullptr);
  EXPECT_EQ(h.valor("capturas_estado")["atajo"], nullptr);
  EXPECT_TRUE(h.plataforma->atajos_falsos.activos().empty());
}

}  // namespace
