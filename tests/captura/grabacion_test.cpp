/*
 * Exercises the capture shortcut and the recording commands on a platform where recording itself
 * is not available. Commands run through HostPrueba against a fake shortcut service whose history
 * shows registrations as `+` and withdrawals as `-`. capturas_configurar stores the wished
 * shortcut but goes to the service only while a game is running; capturas_estado reports what is
 * registered, not what was asked for. Where a running clip or buffer is needed, the recording
 * slots are filled by hand.
 */
#include <gtest/gtest.h>

#include "captura/captura.h"
#include "host_prueba.h"
#include "launch/launch.h"

using namespace tarvelan;
using core::Json;
using namespace std::chrono_literals;

namespace {

const Json kError = {{"error", "Activá \"Guardar los últimos 30 s\" en Ajustes → Capturas"}};

class Atajo : public ::testing::Test {
 protected:
  // Comes first because `servicio` and `estado` are references into it.
  prueba::HostPrueba h{{captura::registrar}};
  prueba::AtajosFalsos& servicio = h.plataforma->atajos_falsos;
  captura::Capturas& estado = h.app.estado<captura::Capturas>();

  // A game counts as running while launch holds a folder for it; the map is read and changed under
  // its lock.
  void jugando(bool si) {
    auto& c = h.app.estado<launch::CarpetasJuegos>();
    std::lock_guard l(c.m);
    if (si)
      c.carpetas["tetra"] = "/juegos/tetra";
    else
      c.carpetas.clear();
  }
  // Without the second argument the call also asks for the buffer to be off.
  Json configurar(const std::string& atajo, bool buffer = false) {
    return h.valor("capturas_configurar", {{"atajo", atajo}, {"buffer", buffer}});
  }
  Json registrado() { return h.valor("capturas_estado")["atajo"]; }
};

TEST_F(Atajo, SinJuegoSoloGuarda) {
  EXPECT_EQ(configurar("F12", true), nullptr);
  EXPECT_EQ(estado.atajo, "F12");
  EXPECT_TRUE(estado.buffer_habilitado);
  EXPECT_TRUE(servicio.historial().empty());
  // `atajo` is null here although `estado.atajo` holds F12, since nothing has been registered.
  EXPECT_EQ(h.valor("capturas_estado"), Json({{"atajo", nullptr}, {"buffer", nullptr}, {"clip", nullptr}}));

  jugando(true);
  EXPECT_EQ(configurar("F12"), nullptr);
  jugando(false);
  // A change while no game runs leaves the registration as it was.
  EXPECT_EQ(configurar("F11"), nullptr);
  EXPECT_EQ(registrado(), "F12");
  EXPECT_EQ(servicio.historial(), std::vector<std::string>{"+F12"});
}

TEST_F(Atajo, IgualDistintoYVacioMientrasSeJuega) {
  jugando(true);
  // `historial` grows over the steps, since one host serves the whole loop. A change is judged by
  // the text, not the key: `shift+f11` is withdrawn and registered anew although the service
  // writes both as Shift+F11, and the state keeps the spelling given.
  struct Paso {
    std::string atajo;
    Json registrado;
    std::vector<std::string> historial;
  } pasos[] = {
      {"F12", "F12", {"+F12"}},
      {"F12", "F12", {"+F12"}},  // the same text: the service is not called
      {"Shift+F11", "Shift+F11", {"+F12", "-F12", "+Shift+F11"}},
      {"shift+f11", "shift+f11", {"+F12", "-F12", "+Shift+F11", "-Shift+F11", "+Shift+F11"}},
      {"", nullptr, {"+F12", "-F12", "+Shift+F11", "-Shift+F11", "+Shift+F11", "-Shift+F11"}},
      {"", nullptr, {"+F12", "-F12", "+Shift+F11", "-Shift+F11", "+Shift+F11", "-Shift+F11"}},
  };
  for (const auto& p : pasos) {
    EXPECT_EQ(configurar(p.atajo), nullptr) << p.atajo;
    EXPECT_EQ(registrado(), p.registrado) << p.atajo;
    EXPECT_EQ(servicio.historial(), p.historial) << p.atajo;
  }
  EXPECT_TRUE(servicio.activos().empty());
}

TEST_F(Atajo, UnFalloNoDejaNadaRegistrado) {
  jugando(true);
  ASSERT_EQ(configurar("F12"), nullptr);
  // The old shortcut is withdrawn and not put back, so F12 is gone even when the new text can't be
  // parsed.
  EXPECT_EQ(configurar("Ctrl+Nada"), Json({{"error", "No se pudo registrar Ctrl+Nada: tecla desconocida: \"Nada\""}}));
  EXPECT_EQ(registrado(), nullptr);
  EXPECT_TRUE(servicio.activos().empty());

  ASSERT_EQ(configurar("F12"), nullptr);
  servicio.fallar_registro = "lo usa otro programa";
  EXPECT_EQ(configurar("F10"), Json({{"error", "No se pudo registrar F10: lo usa otro programa"}}));
  EXPECT_EQ(registrado(), nullptr);
  EXPECT_TRUE(servicio.activos().empty());
  // The wish is stored although registering it failed.
  EXPECT_EQ(estado.atajo, "F10");
}

TEST_F(Atajo, PulsacionesYFinDelJuego) {
  auto f12 = *host::parsear_atajo("F12");
  EXPECT_FALSE(captura::es_atajo_de_captura(h.app, f12));
  jugando(true);
  ASSERT_EQ(configurar("Control+Shift+K"), nullptr);
  // Presses are compared as parsed keys, so the order of modifiers, Control or Ctrl, and letter
  // case make no difference; Shift+K lacks Ctrl.
  EXPECT_TRUE(captura::es_atajo_de_captura(h.app, *host::parsear_atajo("Shift+Ctrl+k")));
  EXPECT_FALSE(captura::es_atajo_de_captura(h.app, *host::parsear_atajo("Shift+K")));
  EXPECT_FALSE(captura::es_atajo_de_captura(h.app, f12));

  captura::atajo(h.app);
  ASSERT_TRUE(h.plataforma->esperar("capturas", 1));
  captura::atajo(h.app);
  ASSERT_TRUE(h.plataforma->esperar("capturas", 2));
  for (const auto& e : h.plataforma->eventos("capturas"))
    EXPECT_EQ(core::compacto(e.carga), R"({"datos":"Las capturas funcionan en Windows","tipo":"error"})");

  // With false the shortcut stays; with true it is withdrawn, even though launch still lists the
  // game here.
  captura::juego_cerrado(h.app, false);
  EXPECT_EQ(registrado(), "Control+Shift+K");
  captura::juego_cerrado(h.app, true);
  EXPECT_EQ(registrado(), nullptr);
  EXPECT_TRUE(servicio.activos().empty());
  EXPECT_FALSE(captura::es_atajo_de_captura(h.app, *host::parsear_atajo("Control+Shift+K")));
  captura::juego_cerrado(h.app, true);  // nothing left to withdraw
  EXPECT_EQ(servicio.historial().size(), 2u);

  // A registered text that no longer parses matches no press.
  {
    std::lock_guard l(estado.m_registrado);
    estado.registrado = "Ctrl+";
  }
  EXPECT_FALSE(captura::es_atajo_de_captura(h.app, f12));
  // Still the two events from the presses: asking whether a shortcut matches raises none.
  EXPECT_EQ(h.plataforma->eventos("capturas").size(), 2u);
}

TEST_F(Atajo, ComandosDeGrabacionEnEstaPlataforma) {
  EXPECT_EQ(h.valor("buffer_guardar"), kError);
  EXPECT_EQ(h.valor("clip_alternar"), Json({{"error", "Los clips funcionan en Windows"}}));
  // The same error twice: the first call left no clip behind for the second to stop.
  EXPECT_EQ(h.valor("clip_alternar"), Json({{"error", "Los clips funcionan en Windows"}}));
  EXPECT_EQ(h.valor("captura_pantalla"), Json({{"error", "Las capturas funcionan en Windows"}}));
  EXPECT_EQ(h.valor("capturas_estado"), Json({{"atajo", nullptr}, {"buffer", nullptr}, {"clip", nullptr}}));
  EXPECT_TRUE(h.plataforma->eventos("capturas").empty());
  EXPECT_EQ(h.valor("capturas_configurar", {{"buffer", true}}),
            Json({{"error", "invalid args `atajo` for command `capturas_configurar`: command capturas_configurar "
                            "missing required key atajo"}}));
}

// The recording slots as a recorder would fill them: what the commands do with a running recording.
TEST_F(Atajo, ContratoConGrabacionesEnCurso) {
  // The test keeps its own pointer to each shared state, so it can read the flags after a command
  // has emptied the slot.
  auto clip = std::make_shared<captura::Compartido>();
  auto buffer = std::make_shared<captura::Compartido>();
  {
    std::lock_guard l(estado.m_clip);
    estado.clip = captura::Grabacion{"tetra", std::chrono::steady_clock::now() - 3s, clip};
  }
  {
    std::lock_guard l(estado.m_buffer);
    estado.buffer = captura::Grabacion{"tetra", std::chrono::steady_clock::now(), buffer};
  }
  clip->error = "disco lleno";
  auto claves = [](const Json& o) {
    std::vector<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
    return k;
  };
  Json e = h.valor("capturas_estado");
  EXPECT_EQ(claves(e), (std::vector<std::string>{"atajo", "buffer", "clip"}));
  EXPECT_EQ(claves(e["buffer"]), (std::vector<std::string>{"juego", "segundos"}));
  EXPECT_EQ(claves(e["clip"]), (std::vector<std::string>{"error", "juego", "segundos"}));
  EXPECT_EQ(e["atajo"], nullptr);
  EXPECT_EQ(e["clip"]["error"], "disco lleno");
  EXPECT_EQ(e["clip"]["juego"], "tetra");
  EXPECT_GE(e["clip"]["segundos"].get<double>(), 3.0);

  // The buffer started a moment ago, so saving is refused and `guardar` stays false; moving its
  // start back 2 s is enough for the next call to be accepted.
  EXPECT_EQ(h.valor("buffer_guardar"), Json({{"error", "Todavía no hay nada grabado"}}));
  EXPECT_FALSE(buffer->guardar);
  {
    std::lock_guard l(estado.m_buffer);
    estado.buffer->inicio -= 2s;
  }
  EXPECT_EQ(h.valor("buffer_guardar"), nullptr);
  EXPECT_TRUE(buffer->guardar);

  // With a clip running the command stops it: the answer is false, `detener` is set and the slot
  // is emptied.
  EXPECT_EQ(h.valor("clip_alternar"), false);
  EXPECT_TRUE(clip->detener);
  EXPECT_EQ(h.valor("capturas_estado")["clip"], nullptr);

  // Turning the buffer off while a game runs stops it, once the registration went through.
  jugando(true);
  servicio.fallar_registro = "ocupado";
  EXPECT_EQ(configurar("F9", false), Json({{"error", "No se pudo registrar F9: ocupado"}}));
  EXPECT_FALSE(buffer->detener);
  servicio.fallar_registro.reset();
  EXPECT_EQ(configurar("F9", true), nullptr);
  EXPECT_FALSE(buffer->detener);
  // F9 is already registered with the same text, so only the buffer changes: it is told to stop
  // and its slot is emptied.
  EXPECT_EQ(configurar("F9", false), nullptr);
  EXPECT_TRUE(buffer->detener);
  EXPECT_EQ(h.valor("capturas_estado"), Json({{"atajo", "F9"}, {"buffer", nullptr}, {"clip", nullptr}}));
}

}  // namespace
