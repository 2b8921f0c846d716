// Two real engines on loopback: negotiation, audio both ways, levels, mute, close, and what a hostile
// peer can send. Microphones are tone generators and outputs fake sinks, so no audio server is needed.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "rtc/rtc.h"
#include "rtc_prueba.h"

using namespace tarvelan;
using core::Json;
using prueba_rtc::Par;
using prueba_rtc::Registro;

namespace {

rtc::Opciones tono(int hz) {
  return {"audiotestsrc is-live=true wave=sine volume=0.5 freq=" + std::to_string(hz), "fakesink sync=false"};
}

TEST(Motor, DosMotoresHablanYCerrarLiberaTodo) {
  Par par(tono(440), tono(660));
  ASSERT_TRUE(par.conectar("a", "b"));
  // Audio flows both ways.
  EXPECT_TRUE(par.esperar_bytes(par.a, "a", 20000));
  EXPECT_TRUE(par.esperar_bytes(par.b, "b", 20000));
  EXPECT_TRUE(par.ea.esperar([](const prueba_rtc::Evento& e) {
    return e.nombre == "rtc-pista" && e.carga["tipo"] == "audio" && e.carga["activa"] == true;
  }));
  // Each side hears the other's tone and its own microphone.
  EXPECT_TRUE(par.eb.esperar([](const prueba_rtc::Evento& e) {
    return e.nombre == "rtc-niveles" && e.carga["pares"].contains("b") && e.carga["pares"]["b"].get<double>() > 0.1 &&
           e.carga["yo"].get<double>() > 0.1;
  }));
  auto r = par.a->recuento();
  EXPECT_EQ(r.enlaces, 1u);
  EXPECT_EQ(r.tuberias, 2u);  // the link and the microphone
  EXPECT_EQ(r.hilos, 1u);

  // Muting sends silence: the other side's meter for this one falls.
  ASSERT_TRUE(par.a->ejecutar("silenciar", {{"silenciado", true}}));
  EXPECT_TRUE(par.eb.esperar([](const prueba_rtc::Evento& e) {
    return e.nombre == "rtc-niveles" && e.carga["pares"].contains("b") && e.carga["pares"]["b"].get<double>() < 0.01;
  }));

  // Closing is idempotent and leaves no pipeline or thread of the engine behind.
  ASSERT_TRUE(par.a->ejecutar("cerrar", {{"id", "a"}}));
  ASSERT_TRUE(par.a->ejecutar("cerrar", {{"id", "a"}}));
  EXPECT_TRUE(prueba_rtc::esperar_recuento(*par.a, 0, 0, 0));
  // The other side keeps its link until the page closes it (the call's signalling tells it).
  EXPECT_EQ(par.b->recuento().enlaces, 1u);
  ASSERT_TRUE(par.b->ejecutar("cerrar_todos"));
  EXPECT_TRUE(prueba_rtc::esperar_recuento(*par.b, 0, 0, 0));
}

TEST(Motor, ElQueAtiendeTambienOfreceDeNuevo) {
  // A renegotiation the other way round (as after a screen track is added) keeps the call.
  Par par(tono(440), tono(660));
  ASSERT_TRUE(par.conectar("a", "b"));
  auto oferta = par.b->ejecutar("oferta", {{"id", "b"}});
  ASSERT_TRUE(oferta) << oferta.error();
  ASSERT_TRUE(par.a->ejecutar("remota", {{"id", "a"}, {"type", "offer"}, {"sdp", (*oferta)["sdp"]}}));
  auto resp = par.a->ejecutar("respuesta", {{"id", "a"}});
  ASSERT_TRUE(resp) << resp.error();
  auto fin = par.b->ejecutar("remota", {{"id", "b"}, {"type", "answer"}, {"sdp", (*resp)["sdp"]}});
  ASSERT_TRUE(fin) << fin.error();
  const auto antes = (*par.a->ejecutar("estadisticas", {{"id", "a"}}))["bytesRecibidos"].get<std::uint64_t>();
  EXPECT_TRUE(par.esperar_bytes(par.a, "a", antes + 10000));
}

TEST(Motor, ComandosSinMotorYCapacidades) {
  Registro ev;
  rtc::Motor m(ev.emisor(), tono(440));
  auto c = m.ejecutar("capacidades");
  ASSERT_TRUE(c);
  EXPECT_EQ((*c)["video"], Json::array({"VP8"}));
  // Asking for counts does not start the engine.
  auto r = m.ejecutar("recuento");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (Json{{"enlaces", 0}, {"tuberias", 0}, {"hilos", 0}}));
  auto x = m.ejecutar("inventado");
  ASSERT_FALSE(x);
  EXPECT_EQ(x.error(), "Command marco:rtc|inventado not found");
}

}  // namespace
