// Two real engines on loopback: negotiation, audio both ways, levels, mute, close, and what a hostile
// peer can send. Microphones are tone generators and outputs fake sinks, so no audio server is needed.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "rtc/rtc.h"
#include "rtc/sdp.h"
#include "rtc_prueba.h"

using namespace tarvelan;
using core::Json;
using prueba_rtc::Par;
using prueba_rtc::Registro;

namespace {

rtc::Opciones tono(int hz) {
  return {"audiotestsrc is-live=true wave=sine volume=0.5 freq=" + std::to_string(hz), "fakesink sync=false", {}};
}
// Without the microphone's sound processing, for the cases that check negotiation, links and what
// reaches the other side rather than the processing: its echo cancellers and the mix's probes are
// most of an engine's CPU under the sanitizers, and nothing these cases check goes through them.
rtc::Opciones tono_sin_proceso(int hz) {
  auto o = tono(hz);
  o.procesar = false;
  return o;
}

TEST(RtcMotor, DosMotoresHablanYCerrarLiberaTodo) {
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
  EXPECT_EQ(r.tuberias, 3u);  // the link, the microphone and the playback mix
  EXPECT_EQ(r.hilos, 1u);

  // Muting sends silence: the other side's meter for this one falls.
  ASSERT_TRUE(par.a->ejecutar("silenciar", {{"silenciado", true}}));
  EXPECT_TRUE(par.eb.esperar([](const prueba_rtc::Evento& e) {
    return e.nombre == "rtc-niveles" && e.carga["pares"].contains("b") && e.carga["pares"]["b"].get<double>() < 0.01;
  }));

  // Closing is idempotent; the microphone stays until the call lets it go, and then nothing of the
  // engine is left behind.
  ASSERT_TRUE(par.a->ejecutar("cerrar", {{"id", "a"}}));
  ASSERT_TRUE(par.a->ejecutar("cerrar", {{"id", "a"}}));
  EXPECT_TRUE(prueba_rtc::esperar_recuento(*par.a, 0, 2, 1));  // the microphone and the mix it listens to
  ASSERT_TRUE(par.a->ejecutar("cerrar_microfono"));
  EXPECT_TRUE(prueba_rtc::esperar_recuento(*par.a, 0, 0, 0));
  // The other side keeps its link until the page closes it (the call's signalling tells it).
  EXPECT_EQ(par.b->recuento().enlaces, 1u);
  ASSERT_TRUE(par.b->ejecutar("cerrar_todos"));
  EXPECT_TRUE(prueba_rtc::esperar_recuento(*par.b, 0, 0, 0));
}

// An output that stops taking sound (a sound server that no longer asks for any: seen as a call
// whose close never returned) holds the mix, and with it every voice waiting to enter it; closing
// the link must not wait for it.
TEST(RtcMotor, UnaSalidaTrabadaNoTrabaElCierre) {
  auto trabada = tono(440);
  trabada.salida = "appsink max-buffers=1 drop=false sync=false";  // no one pulls: the mix stops at once
  Par par(trabada, tono(660));
  ASSERT_TRUE(par.conectar("a", "b"));
  ASSERT_TRUE(par.esperar_bytes(par.a, "a", 20000));
  auto cerrado = std::make_shared<std::promise<rtc::Resultado>>();
  auto respuesta = cerrado->get_future();
  par.a->ejecutar("cerrar", {{"id", "a"}}, nullptr, [cerrado](rtc::Resultado r) { cerrado->set_value(r); });
  if (respuesta.wait_for(prueba_rtc::kTope) != std::future_status::ready) {
    // The engine thread is stuck and would hang its destructor too: leave it.
    static_cast<void>(par.a.release());
    FAIL() << "el cierre del enlace no volvió";
  }
  EXPECT_TRUE(respuesta.get());
}

TEST(RtcMotor, ElQueAtiendeTambienOfreceDeNuevo) {
  // A renegotiation the other way round (as after a screen track is added) keeps the call.
  Par par(tono_sin_proceso(440), tono_sin_proceso(660));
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

TEST(RtcMotor, UnParQueMuereApagaSuMarcaYSuEnlace) {
  // a's watch runs on a clock the test moves; nothing here waits for its 5 or 30 seconds.
  std::atomic<std::int64_t> reloj{0};
  auto oa = tono_sin_proceso(440);
  oa.reloj = [&reloj] { return reloj.load(); };
  Par par(oa, tono_sin_proceso(660));
  ASSERT_TRUE(par.conectar("a", "b"));
  const auto estados = [&par] {
    std::vector<std::string> r;
    for (const auto& e : par.ea.todos())
      if (e.nombre == "rtc-estado" && e.carga["id"] == "a") r.push_back(e.carga["estado"]);
    return r;
  };
  const auto oye_a_b = [](double minimo, double maximo) {
    return [=](const prueba_rtc::Evento& e) {
      if (e.nombre != "rtc-niveles" || !e.carga["pares"].contains("a")) return false;
      const double v = e.carga["pares"]["a"];
      return v >= minimo && v <= maximo;
    };
  };
  ASSERT_TRUE(par.ea.esperar(oye_a_b(0.1, 1)));

  // While b's audio flows, time passing is no silence.
  for (int i = 0; i < 3; ++i) {
    reloj += 6'000'000;
    const auto antes = (*par.a->ejecutar("estadisticas", {{"id", "a"}}))["bytesRecibidos"].get<std::uint64_t>();
    ASSERT_TRUE(par.esperar_bytes(par.a, "a", antes + 4000));
  }
  EXPECT_EQ(estados(), (std::vector<std::string>{"connecting", "connected"}));

  // b dies without a word: its speaking mark goes out, then its link is reported lost, then failed.
  const auto desde = par.ea.cuantos();
  par.eb.reenviar(nullptr);
  par.b.reset();
  EXPECT_TRUE(par.ea.esperar(oye_a_b(0, 0), desde));
  const auto fin = std::chrono::steady_clock::now() + prueba_rtc::kTope;
  while (std::chrono::steady_clock::now() < fin && (estados().empty() || estados().back() != "failed")) {
    reloj += 6'000'000;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_EQ(estados(), (std::vector<std::string>{"connecting", "connected", "disconnected", "failed"}));
  // The failed path: the link keeps its pipeline for a new offer.
  auto oferta = par.a->ejecutar("oferta", {{"id", "a"}});
  EXPECT_TRUE(oferta) << oferta.error();
}

// A device that plays but never delivers a sound is given up with the reason the page shows, and
// nothing of it is left running.
TEST(RtcMotor, UnMicrofonoQueSuenaNadaSeAbandona) {
  Registro ev;
  rtc::Motor m(ev.emisor(), {"audiotestsrc is-live=true ! identity drop-probability=1", "fakesink sync=false", {}});
  auto r = m.ejecutar("microfono", {{"id", nullptr}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "El micrófono no entregó sonido");
  EXPECT_TRUE(prueba_rtc::esperar_recuento(m, 0, 0, 0));
}

TEST(RtcMotor, ComandosSinMotorYCapacidades) {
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

TEST(RtcMotor, UnPedidoMientrasElHiloSeVaLoRetomaSinPisarlo) {
  // Each command starts the thread and leaves it idle; the next one comes as soon as the engine says
  // it stopped, while its thread is still leaving: a second thread must not try to own the main
  // context the first one still holds.
  static std::atomic<int> avisos{0};
  const guint h = g_log_set_handler(
      "GLib", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      [](const gchar*, GLogLevelFlags, const gchar* texto, gpointer) {
        ++avisos;
        ADD_FAILURE() << texto;
      },
      nullptr);
  // Several engines at once, so that a leaving thread is often preempted on a busy machine.
  std::vector<std::thread> hilos;
  for (int n = 0; n < 8; ++n)
    hilos.emplace_back([] {
      Registro ev;
      rtc::Motor m(ev.emisor(), tono(440));
      for (int i = 0; i < 200 && avisos == 0; ++i) {
        EXPECT_TRUE(m.ejecutar("niveles"));
        while (m.recuento().hilos != 0) std::this_thread::yield();
      }
    });
  for (auto& h : hilos) h.join();
  g_log_remove_handler("GLib", h);
  EXPECT_EQ(avisos, 0);
}

}  // namespace

namespace {

std::string reemplazar(std::string s, const std::string& de, const std::string& a) {
  for (auto p = s.find(de); p != std::string::npos; p = s.find(de, p + a.size())) s.replace(p, de.size(), a);
  return s;
}

// The fingerprint line's value swapped for another well-formed one.
std::string otra_huella(std::string sdp) {
  const std::string clave = "a=fingerprint:sha-256 ";
  for (auto p = sdp.find(clave); p != std::string::npos; p = sdp.find(clave, p + 1)) {
    const auto ini = p + clave.size();
    for (auto i = ini; i < ini + 95; ++i)
      if (sdp[i] != ':') sdp[i] = sdp[i] == '0' ? '1' : '0';
  }
  return sdp;
}

// A description a browser wrote, recorded by tests/rtc/firefox.mjs and chromium.mjs (RTC_GRABAR).
std::string grabada(const std::string& nombre) {
  const char* fuente = std::getenv("TARVELAN_FUENTE");
  std::ifstream f(std::string(fuente ? fuente : ".") + "/tests/rtc/descripciones/" + nombre);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Each section as "<media> <payload type> envía|recibe", or "<media> rechazada" (port 0).
std::vector<std::string> secciones(const std::string& sdp) {
  auto d = rtc::revisar_descripcion(sdp);
  if (!d) return {d.error()};
  std::vector<std::string> r;
  for (const auto& m : d->medios)
    r.push_back(m.tipo + (m.rechazado ? " rechazada" : " " + std::to_string(m.pt) + (m.envia ? " envía" : " recibe")));
  return r;
}

TEST(RtcMotor, RespondeLasOfertasDeCadaNavegadorYVuelveAOfrecer) {
  // Payload types as the browser numbered them; the voice is sent (Firefox's Opus is 109); VP8 is
  // taken from any browser; a section the call does not use is refused alone. Offering again
  // afterwards keeps every section in its place, the refused ones refused.
  const struct {
    const char* archivo;
    std::vector<std::string> respuesta;
    const char* de = nullptr;  // a change to the recording first
    const char* a = nullptr;
    // webrtcbin cannot offer again on a link whose voice section was refused (its own voice would
    // need a new section); such a link carries no call anyway.
    bool ofrece_de_nuevo = true;
  } casos[] = {
      {"firefox-oferta-audio.sdp", {"audio 109 envía", "application rechazada"}},
      {"firefox-oferta-pantalla.sdp", {"audio 109 envía", "application rechazada", "video 120 recibe"}},
      {"firefox-oferta-pantalla-tras-responder.sdp", {"audio 111 envía", "video 96 recibe"}},
      {"chromium-oferta-audio.sdp", {"audio 111 envía"}},
      {"chromium-oferta-pantalla.sdp", {"audio 111 envía", "video 96 recibe"}},
      {"chromium-oferta-pantalla.sdp", {"audio 111 envía", "video rechazada"}, "VP8/90000", "H264/90000"},
      // Opus is "opus/48000/2" whatever it carries: a mono count is not the Opus this side speaks.
      {"chromium-oferta-pantalla.sdp", {"audio rechazada", "video 96 recibe"}, "OPUS/48000/2", "OPUS/48000/1", false},
  };
  for (const auto& c : casos) {
    Registro ev;
    rtc::Motor m(ev.emisor(), tono_sin_proceso(440));
    std::string oferta = grabada(c.archivo);
    if (c.de) oferta = reemplazar(oferta, c.de, c.a);
    ASSERT_FALSE(oferta.empty()) << c.archivo;
    ASSERT_TRUE(m.ejecutar("crear", {{"id", "n"}, {"iceServers", Json::array()}}));
    auto r = m.ejecutar("remota", {{"id", "n"}, {"type", "offer"}, {"sdp", oferta}});
    ASSERT_TRUE(r) << c.archivo << ": " << r.error();
    auto resp = m.ejecutar("respuesta", {{"id", "n"}});
    ASSERT_TRUE(resp) << c.archivo << ": " << resp.error();
    EXPECT_EQ(secciones((*resp)["sdp"]), c.respuesta) << c.archivo << "\n" << (*resp)["sdp"].get<std::string>();
    if (!c.ofrece_de_nuevo) continue;
    auto otra = m.ejecutar("oferta", {{"id", "n"}});
    ASSERT_TRUE(otra) << c.archivo << ": " << otra.error();
    auto d = rtc::revisar_descripcion((*otra)["sdp"].get<std::string>());
    ASSERT_TRUE(d) << d.error();
    auto o = *rtc::revisar_descripcion(oferta);
    // Its own receive-only video may come after them, when the browser offered none.
    ASSERT_GE(d->medios.size(), o.medios.size()) << (*otra)["sdp"].get<std::string>();
    for (std::size_t i = 0; i < o.medios.size(); ++i) {
      EXPECT_EQ(d->medios[i].tipo, o.medios[i].tipo) << c.archivo << " " << i;
      EXPECT_EQ(d->medios[i].mid, o.medios[i].mid) << c.archivo << " " << i;
      EXPECT_EQ(d->medios[i].rechazado, !o.medios[i].admitido) << c.archivo << " " << i;
    }
    EXPECT_EQ(d->medios[0].pt, o.medios[0].pt) << c.archivo;
  }
}

TEST(RtcMotor, LoHostilSeRechazaSoloEnSuEnlace) {
  Par par(tono_sin_proceso(440), tono_sin_proceso(660));
  ASSERT_TRUE(par.conectar("a", "b"));
  auto& m = *par.a;
  const std::size_t en_llamada = m.recuento().tuberias;  // link "a", the microphone and the playback mix
  const std::string buena = (*par.b->ejecutar("oferta", {{"id", "b"}}))["sdp"];
  // With nothing the call can use, the description goes (one such section alone is refused in the
  // answer: RespondeLasOfertasDeCadaNavegadorYVuelveAOfrecer).
  const std::string sesion = buena.substr(0, buena.find("m=audio"));
  const std::string solo_datos = sesion + "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:d\r\n";
  const std::string solo_video_sin_vp8 = sesion + reemplazar(buena.substr(buena.find("m=video")), "VP8/90000", "H264/90000");
  std::string muchas = buena;
  for (int i = 0; i < 40; ++i)
    muchas += "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:d" + std::to_string(i) + "\r\n";
  const std::string corta = buena.substr(0, buena.find("m=video"));
  const Json candidato{{"candidate", "candidate:1 1 UDP 1 127.0.0.1 9 typ host"}, {"sdpMLineIndex", 0}};

  // What the other user sent cannot be used: that link's pipeline goes at the refusal, each case on a
  // link of its own; the page still closes the entry.
  const struct {
    const char* caso;
    std::string_view antes;  // this side's own step first: "oferta", or "remota" (the good offer)
    const char* op;
    Json args;
    const char* error;
  } cortan[] = {
      {"mal formada", "", "remota", {{"type", "offer"}, {"sdp", "v=0\r\nbasura"}}, "La descripción está mal formada"},
      {"enorme", "", "remota", {{"type", "offer"}, {"sdp", buena + std::string(200000, 'x')}},
       "La descripción es demasiado grande"},
      {"demasiadas secciones", "", "remota", {{"type", "offer"}, {"sdp", muchas}},
       "La descripción trae demasiadas secciones de medios"},
      {"solo un canal de datos", "", "remota", {{"type", "offer"}, {"sdp", solo_datos}},
       "La descripción trae un medio que la llamada no usa"},
      {"solo video sin VP8", "", "remota", {{"type", "offer"}, {"sdp", solo_video_sin_vp8}},
       "La descripción no trae un códec de video compatible"},
      {"respuesta que no corresponde", "oferta", "remota", {{"type", "answer"}, {"sdp", corta}},
       "La respuesta no corresponde a la oferta"},
      {"lluvia de candidatos", "remota", "candidato", candidato, "Llegaron demasiados candidatos ICE"},
  };
  for (std::size_t i = 0; i < std::size(cortan); ++i) {
    const auto& c = cortan[i];
    const std::string id = "c" + std::to_string(i);
    const std::size_t desde = par.ea.cuantos();
    ASSERT_TRUE(m.ejecutar("crear", {{"id", id}, {"iceServers", Json::array()}}));
    if (c.antes == "oferta") {
      ASSERT_TRUE(m.ejecutar("oferta", {{"id", id}}));
    } else if (c.antes == "remota") {
      ASSERT_TRUE(m.ejecutar("remota", {{"id", id}, {"type", "offer"}, {"sdp", buena}}));
    }
    Json args = c.args;
    args["id"] = id;
    rtc::Resultado r = nullptr;
    // A flood is taken up to its limit.
    for (int n = 0; r && n < 1000; ++n) r = m.ejecutar(c.op, args);
    ASSERT_FALSE(r) << c.caso;
    EXPECT_EQ(r.error(), c.error) << c.caso;
    EXPECT_EQ(m.recuento().tuberias, en_llamada) << c.caso;
    EXPECT_TRUE(par.ea.esperar(
        [&](const prueba_rtc::Evento& e) {
          return e.nombre == "rtc-estado" && e.carga["id"] == id && e.carga["estado"] == "failed";
        },
        desde))
        << c.caso;
    EXPECT_EQ(m.ejecutar("oferta", {{"id", id}}).error(), "La conexión está cerrada") << c.caso;
    ASSERT_TRUE(m.ejecutar("cerrar", {{"id", id}}));
  }

  // Asks that are only out of turn or malformed by the page keep the link.
  ASSERT_TRUE(m.ejecutar("crear", {{"id", "h"}, {"iceServers", Json::array()}}));
  const struct {
    const char* caso;
    const char* op;
    Json args;
    const char* error;
  } casos[] = {
      {"sin texto", "remota", {{"id", "h"}, {"type", "offer"}, {"sdp", 42}}, "La descripción está vacía"},
      {"tipo raro", "remota", {{"id", "h"}, {"type", "pranswer"}, {"sdp", buena}}, "El tipo de descripción es inválido"},
      {"respuesta sin oferta", "remota", {{"id", "h"}, {"type", "answer"}, {"sdp", buena}},
       "Llegó una respuesta sin oferta pendiente"},
      {"candidato antes de la descripción", "candidato",
       {{"id", "h"}, {"candidate", "candidate:1 1 UDP 1 127.0.0.1 9 typ host"}, {"sdpMLineIndex", 0}},
       "La conexión todavía no tiene la descripción del otro participante"},
      {"responder sin oferta", "respuesta", {{"id", "h"}}, "No hay una oferta que responder"},
      {"enlace desconocido", "candidato", {{"id", "zz"}, {"candidate", "candidate:1"}}, "No existe esa conexión"},
      {"enlace desconocido", "remota", {{"id", "zz"}, {"type", "offer"}, {"sdp", buena}}, "No existe esa conexión"},
      {"id vacío", "oferta", {{"id", ""}}, "El identificador de la conexión es inválido"},
      {"id con ..", "crear", {{"id", "../a"}}, "El identificador de la conexión es inválido"},
      {"id largo", "cerrar", {{"id", std::string(65, 'a')}}, "El identificador de la conexión es inválido"},
      {"id con NUL", "estadisticas", {{"id", std::string("a\0b", 3)}}, "El identificador de la conexión es inválido"},
      {"id número", "volumen", {{"id", 7}, {"volumen", 1}}, "El identificador de la conexión es inválido"},
      {"sin id", "fotograma_clave", Json::object(), "El identificador de la conexión es inválido"},
      {"id repetido", "crear", {{"id", "h"}}, "Esa conexión ya existe"},
      {"volumen raro", "volumen", {{"id", "h"}, {"volumen", "alto"}}, "El volumen es inválido"},
      {"servidores ICE", "crear", {{"id", "h2"}, {"iceServers", "stun:x"}}, "La lista de servidores ICE es inválida"},
      {"dispositivo raro", "salida", {{"id", std::string("a\nb")}}, "El dispositivo es inválido"},
  };
  for (const auto& c : casos) {
    auto r = m.ejecutar(c.op, c.args);
    ASSERT_FALSE(r) << c.caso;
    EXPECT_EQ(r.error(), c.error) << c.caso;
  }
  // An offer while one of its own is pending.
  ASSERT_TRUE(m.ejecutar("oferta", {{"id", "h"}}));
  auto r = m.ejecutar("remota", {{"id", "h"}, {"type", "offer"}, {"sdp", buena}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "La conexión está a mitad de una negociación");
  EXPECT_EQ(m.recuento().tuberias, en_llamada + 1);

  // The call on the other link goes on, and the refused link still closes cleanly.
  const auto antes = (*m.ejecutar("estadisticas", {{"id", "a"}}))["bytesRecibidos"].get<std::uint64_t>();
  EXPECT_TRUE(par.esperar_bytes(par.a, "a", antes + 5000));
  ASSERT_TRUE(m.ejecutar("cerrar", {{"id", "h"}}));
  EXPECT_EQ(m.recuento().enlaces, 1u);
  EXPECT_EQ(m.recuento().tuberias, en_llamada);
}

TEST(RtcMotor, UnCertificadoQueNoCoincideCortaEseEnlace) {
  Par par(tono_sin_proceso(440), tono_sin_proceso(660));
  // b receives a's offer with another fingerprint: DTLS completes with a's real certificate.
  ASSERT_TRUE(par.conectar("a", "b", otra_huella, false));
  EXPECT_TRUE(par.eb.esperar([](const prueba_rtc::Evento& e) {
    return e.nombre == "rtc-error" && e.carga["id"] == "b" &&
           e.carga["mensaje"] == "El certificado del otro participante no coincide con su descripción";
  }));
  EXPECT_TRUE(par.eb.esperar(
      [](const prueba_rtc::Evento& e) { return e.nombre == "rtc-estado" && e.carga["estado"] == "failed"; }));
  for (const auto& e : par.eb.todos())
    EXPECT_FALSE(e.nombre == "rtc-estado" && e.carga["estado"] == "connected") << "b never reports connected";
  // Nothing of b's microphone went out to the impostor.
  auto s = par.b->ejecutar("estadisticas", {{"id", "b"}});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "La conexión está cerrada");
  EXPECT_EQ(par.b->recuento().enlaces, 1u);
  ASSERT_TRUE(par.b->ejecutar("cerrar", {{"id", "b"}}));
  ASSERT_TRUE(par.b->ejecutar("cerrar_microfono"));
  EXPECT_TRUE(prueba_rtc::esperar_recuento(*par.b, 0, 0, 0));
}

}  // namespace
