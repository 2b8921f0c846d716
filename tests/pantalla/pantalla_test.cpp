/*
 * Checks the screen-sharing commands where sharing itself is unavailable: listing, previewing and
 * starting answer with a fixed error, but only after their arguments have been read. The profile
 * calculation is tested on its own. The fixture plants a session in the shared state to show that
 * the commands still act on it: a profile change writes into it, and starting or stopping raises
 * its stop flag and removes it. Access to that session goes through the state's mutex.
 */
#include <gtest/gtest.h>

#include "host_prueba.h"
#include "pantalla/pantalla.h"

using namespace tarvelan;
using core::Json;

namespace {

const Json kWindows = {{"error", "Compartir pantalla funciona en Windows"}};

TEST(Perfil, LimitesYCalidad) {
  // Height is held to 360..1080 and frame rate to 5..60; the third value is 74 below 720, 78 from
  // 720 and 80 at 1080. For example, 4000/240 gives 1080, 60, 80. The rows sit on both sides of
  // each limit, and the largest 32-bit values must clamp rather than wrap.
  struct Caso {
    std::uint32_t alto, fps;
    pantalla::ValoresPerfil esperado;
  } casos[] = {
      {0, 0, {360, 5, 74}},         {359, 4, {360, 5, 74}},      {360, 5, {360, 5, 74}},
      {719, 6, {719, 6, 74}},       {720, 30, {720, 30, 78}},    {1079, 60, {1079, 60, 78}},
      {1080, 61, {1080, 60, 80}},   {4000, 240, {1080, 60, 80}}, {4294967295u, 4294967295u, {1080, 60, 80}},
  };
  for (const auto& c : casos) EXPECT_EQ(pantalla::calcular_perfil(c.alto, c.fps), c.esperado) << c.alto << "/" << c.fps;
}

class Pantalla : public ::testing::Test {
 protected:
  // Runs after all members are built, so the channel exists although it is declared below the
  // host.
  Pantalla() { h.plataforma->canales[7] = canal; }
  prueba::HostPrueba h{{pantalla::registrar}};
  std::shared_ptr<prueba::CanalGrabado> canal = std::make_shared<prueba::CanalGrabado>();
  pantalla::Compartir& compartir = h.app.estado<pantalla::Compartir>();
  // The command receives the channel as a reference object holding its number, 7, which the host
  // looks up.
  Json iniciar(const Json& pedido) { return h.valor("pantalla_iniciar", {{"pedido", pedido}, {"canal", {{"__canal__", 7}}}}); }
  // A share as a producer would have left it.
  pantalla::Sesion plantar() {
    // The returned copy shares its stop flag and profile with the stored session, so a test can
    // still read them after the commands have dropped that session.
    pantalla::Sesion s{std::make_shared<std::atomic<bool>>(false), std::make_shared<pantalla::Perfil>()};
    std::lock_guard l(compartir.m);
    compartir.sesion = s;
    return s;
  }
};

TEST_F(Pantalla, RespuestasFijasTrasLeerLosArgumentos) {
  struct Caso {
    const char* comando;
    Json args;
    std::string esperado;  // the error text, or "null"
  } casos[] = {
      {"pantalla_fuentes", Json::object(), kWindows["error"]},
      {"pantalla_vista", {{"tipo", "monitor"}, {"id", "1"}}, kWindows["error"]},
      {"pantalla_vista", {{"tipo", "monitor"}, {"id", nullptr}},
       "invalid args `id` for command `pantalla_vista`: invalid type: null, expected a string"},
      {"pantalla_perfil", {{"altoMax", 720}, {"fps", 15}}, "null"},
      {"pantalla_perfil", {{"altoMax", 720}, {"fps", -1}},
       "invalid args `fps` for command `pantalla_perfil`: invalid value: integer `-1`, expected u32"},
      {"pantalla_detener", Json::object(), "null"},
  };
  for (const auto& c : casos) {
    Json r = h.valor(c.comando, c.args);
    EXPECT_EQ(r.is_null() ? "null" : r["error"].get<std::string>(), c.esperado) << c.comando << " " << c.args;
  }
  // Here a null or absent id is accepted, unlike in pantalla_vista. Unknown fields are ignored,
  // and the request may also be an array of its four values in order; three are too few.
  EXPECT_EQ(iniciar({{"tipo", "monitor"}, {"id", nullptr}, {"altoMax", 1080}, {"fps", 30}}), kWindows);
  EXPECT_EQ(iniciar({{"tipo", "juego"}, {"altoMax", 1080}, {"fps", 30}, {"extra", 1}}), kWindows);
  EXPECT_EQ(iniciar(Json::array({"juego", nullptr, 720, 15})), kWindows);
  EXPECT_EQ(iniciar({{"tipo", "monitor"}, {"fps", 30}}),
            Json({{"error", "invalid args `pedido` for command `pantalla_iniciar`: missing field `altoMax`"}}));
  EXPECT_NE(iniciar(Json::array({"juego", nullptr, 720}))["error"].get<std::string>().find("invalid length 3"),
            std::string::npos);
  EXPECT_EQ(h.valor("pantalla_iniciar", {{"pedido", {{"tipo", "monitor"}, {"altoMax", 1080}, {"fps", 30}}},
                                         {"canal", {{"__canal__", 99}}}}),
            Json({{"error", "invalid args `canal` for command `pantalla_iniciar`: unknown channel 99"}}));
  // No request, valid or not, may have sent anything to the channel or left a session behind.
  EXPECT_TRUE(canal->mensajes().empty());
  std::lock_guard l(compartir.m);
  EXPECT_FALSE(compartir.sesion);
}

TEST_F(Pantalla, IniciarYDetenerParanLaSesionEnCurso) {
  auto s = plantar();
  // The limits apply to a running share too: 4000 becomes 1080 and 2 becomes 5, written into the
  // profile the session already shares.
  EXPECT_EQ(h.valor("pantalla_perfil", {{"altoMax", 4000}, {"fps", 2}}), nullptr);
  EXPECT_EQ(s.perfil->alto_max, 1080u);
  EXPECT_EQ(s.perfil->fps, 5u);
  EXPECT_EQ(s.perfil->calidad, 80u);
  // A refused argument stops nothing.
  EXPECT_TRUE(iniciar({{"tipo", "monitor"}}).contains("error"));
  EXPECT_FALSE(*s.parar);
  // A well-formed request stops the current session even though its own answer is the fixed error.
  EXPECT_EQ(iniciar({{"tipo", "monitor"}, {"altoMax", 720}, {"fps", 30}}), kWindows);
  EXPECT_TRUE(*s.parar);
  {
    // The braces release the mutex before plantar locks it again.
    std::lock_guard l(compartir.m);
    EXPECT_FALSE(compartir.sesion);
  }
  auto t = plantar();
  EXPECT_EQ(h.valor("pantalla_detener"), nullptr);
  EXPECT_TRUE(*t.parar);
  EXPECT_EQ(h.valor("pantalla_perfil", {{"altoMax", 720}, {"fps", 30}}), nullptr);
  EXPECT_EQ(t.perfil->alto_max, 0u);  // no share left to change
}

}  // namespace
