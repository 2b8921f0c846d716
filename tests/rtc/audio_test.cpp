// The engine's microphone and playback against a real PulseAudio daemon (one per test): devices that
// do not exist, a switch to a bad device, a device unplugged mid-call, echo cancellation (also on an
// output chosen after one failed), and output switches while the output connects. The other
// participant is a second engine whose output is a file, so what it heard is measured by frequency.
#include <gst/check/gsttestclock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <future>
#include <mutex>
#include <sstream>
#include <string_view>

#include "eco.h"
#include "pulso.h"
#include "rtc/interno.h"
#include "rtc_prueba.h"

using namespace tarvelan;
using core::Json;
using prueba_rtc::Evento;
using prueba_rtc::Par;
using prueba_rtc::Pulso;

namespace {

// The client's microphone is the daemon's; its output a fake sink (no monitor of a sink exists, so a
// device that goes leaves the daemon nowhere to move the microphone to).
rtc::Opciones cliente() {
  rtc::Opciones o;
  o.salida = "fakesink sync=false";
  return o;
}

// The other end: a 1 kHz tone as its microphone, what it hears written to `oido`.
rtc::Opciones oyente(const std::string& oido) {
  rtc::Opciones o;
  o.microfono = "audiotestsrc is-live=true wave=sine volume=0.3 freq=1000";
  o.salida = "audio/x-raw,format=S16LE,rate=48000,channels=1 ! filesink buffer-mode=unbuffered location=" + oido;
  o.procesar = false;
  return o;
}

// Waits for one more second of what `oido` holds; answers the level of each tone in it (median dBFS).
std::map<int, double> escuchar(const std::string& oido, std::initializer_list<int> tonos) {
  const std::size_t desde = prueba_rtc::muestras_en(oido);
  const auto tope = std::chrono::steady_clock::now() + prueba_rtc::kTope;
  while (prueba_rtc::muestras_en(oido) < desde + 48000 && std::chrono::steady_clock::now() < tope)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto x = prueba_rtc::leer_pcm(oido, desde);
  x.resize(std::min<std::size_t>(x.size(), 48000));
  std::map<int, double> r;
  for (int hz : tonos) r[hz] = prueba_rtc::percentil(prueba_rtc::banda_db(x, hz), 0.5);
  return r;
}

// Until the tone `hz` is heard (a switch takes effect within a few buffers; the cap is a hang guard).
bool oye(const std::string& oido, int hz) {
  const auto tope = std::chrono::steady_clock::now() + prueba_rtc::kTope;
  while (std::chrono::steady_clock::now() < tope)
    if (escuchar(oido, {hz})[hz] > -30) return true;
  return false;
}

TEST(RtcMicrofono, UnDispositivoQueNoEstaFallaConSuMotivo) {
  Pulso p({});
  ASSERT_TRUE(p.listo()) << p.registro();
  ASSERT_FALSE(p.fuente_con_tono("mic_a", 440).empty());
  prueba_rtc::Registro ev;
  rtc::Motor m(ev.emisor(), cliente());
  // A device that fails logs no critical of the media framework's.
  static std::atomic<int> criticos{0};
  const guint manejador = g_log_set_handler(
      "GStreamer", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++criticos; }, nullptr);
  // The audio server's own reason, whatever it is for a name it does not know.
  const std::string no_esta = "Failed to connect stream: ";
  const struct {
    const char* caso;
    Json id;
    std::string error;
  } casos[] = {
      {"no existe", "no-existe", no_esta},
      {"camino", "../../dev/snd", no_esta},
      {"absoluto", "/dev/dsp", no_esta},
      {"vacío", "", "El dispositivo es inválido"},
      {"con NUL", std::string("mic_a\0x", 7), "El dispositivo es inválido"},
      {"larguísimo", std::string(600, 'm'), "El dispositivo es inválido"},
      {"número", 7, "El dispositivo es inválido"},
  };
  for (const auto& c : casos) {
    auto r = m.ejecutar("microfono", {{"id", c.id}});
    ASSERT_FALSE(r) << c.caso;
    EXPECT_TRUE(r.error().starts_with(c.error) && (c.error != no_esta || r.error().size() > no_esta.size()))
        << c.caso << ": " << r.error();
  }
  // Nothing of the failed attempts stays open.
  EXPECT_TRUE(prueba_rtc::esperar_recuento(m, 0, 0, 0));
  g_log_remove_handler("GStreamer", manejador);
  EXPECT_EQ(criticos, 0);
  // The device that is there opens (the page falls back to it, the default one, the same way).
  ASSERT_TRUE(m.ejecutar("microfono", {{"id", "mic_a"}}));
  ASSERT_TRUE(m.ejecutar("microfono", {{"id", nullptr}}));
  EXPECT_EQ(m.recuento().tuberias, 2u);  // the microphone and the playback mix its canceller listens to
  ASSERT_TRUE(m.ejecutar("cerrar_microfono"));
  EXPECT_TRUE(prueba_rtc::esperar_recuento(m, 0, 0, 0));
}

// The device's source (the engine's description of it) on a daemon's null sink, its pipeline on a test
// clock that the test moves: each block taken sets the clock to where it ends, plus `adelanto`, or
// leaves it where it is (`quieto`).
struct FuentePrueba {
  GstElement* t = nullptr;
  GstElement* s = nullptr;
  GstClock* reloj = gst_test_clock_new();
  std::string fallo;

  explicit FuentePrueba(const std::string& cola) {
    GError* e = nullptr;
    t = gst_parse_launch(
        (rtc::descripcion_pulsesrc("sala.monitor") + cola + " ! appsink name=s sync=false max-buffers=1000").c_str(), &e);
    if (!t || e) {
      fallo = e ? e->message : "sin tubería";
      g_clear_error(&e);
      return;
    }
    gst_pipeline_use_clock(GST_PIPELINE(t), reloj);
    s = gst_bin_get_by_name(GST_BIN(t), "s");
  }
  ~FuentePrueba() {
    if (t) gst_element_set_state(t, GST_STATE_NULL);
    if (s) gst_object_unref(s);
    if (t) gst_object_unref(t);
    gst_object_unref(reloj);
  }
  // [pts, duration, the clock's running time as it arrived] of the next `n` buffers.
  std::vector<std::array<GstClockTime, 3>> tomar(std::size_t n, GstClockTime adelanto, bool quieto = false) {
    std::vector<std::array<GstClockTime, 3>> r;
    while (r.size() < n) {
      GstSample* m = gst_app_sink_try_pull_sample(GST_APP_SINK(s), 30 * GST_SECOND);  // a hang guard
      if (!m) break;
      GstBuffer* b = gst_sample_get_buffer(m);
      r.push_back({GST_BUFFER_PTS(b), GST_BUFFER_DURATION(b), gst_clock_get_time(reloj) - gst_element_get_base_time(t)});
      const GstClockTime fin = gst_element_get_base_time(t) + GST_BUFFER_PTS(b) + GST_BUFFER_DURATION(b) + adelanto;
      if (!quieto && fin > gst_clock_get_time(reloj)) gst_test_clock_set_time(GST_TEST_CLOCK(reloj), fin);
      gst_sample_unref(m);
    }
    return r;
  }
};

// The echo cancellers pair what the microphone heard with what the loudspeaker played by their
// timestamps, so those must follow the samples. The device's source moved them on by the whole lag
// once its sound came more than its buffer behind the pipeline's clock (a loaded audio server), though
// nothing was lost: every later sound then claimed to be heard that much later. Here the clock
// follows the samples, then runs 0.6 s ahead of them.
TEST(RtcMicrofono, UnDispositivoQueEntregaTardeNoCorreLosSellos) {
  Pulso p({"module-null-sink sink_name=sala rate=48000 channels=1"});
  ASSERT_TRUE(p.listo()) << p.registro();
  FuentePrueba f("");
  ASSERT_TRUE(f.fallo.empty()) << f.fallo;
  gst_element_set_state(f.t, GST_STATE_PLAYING);
  // Past the start, where the source lines its first samples up with the clock once.
  ASSERT_EQ(f.tomar(50, 0).size(), 50u);
  const auto sellos = f.tomar(100, 600 * GST_MSECOND);
  ASSERT_EQ(sellos.size(), 100u);
  for (std::size_t i = 1; i < sellos.size(); ++i) {
    const auto [antes, dur, _] = sellos[i - 1];
    EXPECT_LE(std::llabs(static_cast<long long>(sellos[i][0]) - static_cast<long long>(antes + dur)),
              static_cast<long long>(GST_MSECOND))
        << "buffer " << i << " at " << sellos[i][0] / GST_MSECOND << " ms, the one before ended at "
        << (antes + dur) / GST_MSECOND << " ms";
  }
}

// The other way: the source lines its first block up with the clock, and a backlog the audio server
// held for it (it started late on a loaded machine) then comes at once, stamped by its samples from
// there: all of it, and every later block, claimed to be heard that much later. Here the clock stays
// still over 40 blocks (a backlog of 0.4 s), then follows. What the engine's microphone passes on (the
// cancellers, the estimate, the links read it) must end no later than it arrived.
TEST(RtcMicrofono, UnAtrasoAlEmpezarNoAtrasaLosSellos) {
  Pulso p({"module-null-sink sink_name=sala rate=48000 channels=1"});
  ASSERT_TRUE(p.listo()) << p.registro();
  FuentePrueba f(" ! audioconvert name=llegada");
  ASSERT_TRUE(f.fallo.empty()) << f.fallo;
  rtc::sellar_mic(f.t);
  gst_element_set_state(f.t, GST_STATE_PLAYING);
  ASSERT_EQ(f.tomar(40, 0, true).size(), 40u);
  const auto sellos = f.tomar(50, 0);
  ASSERT_EQ(sellos.size(), 50u);
  for (std::size_t i = 0; i < sellos.size(); ++i) {
    const auto [pts, dur, llegada] = sellos[i];
    EXPECT_LE(static_cast<long long>(pts + dur) - static_cast<long long>(llegada),
              static_cast<long long>(rtc::SellosMic::kHolgura))
        << "buffer " << i << " ends at " << (pts + dur) / GST_MSECOND << " ms, arrived at " << llegada / GST_MSECOND << " ms";
  }
}

TEST(RtcMicrofono, UnCambioMaloDejaElViejoYUnoQueSeDesenchufaSeAvisa) {
  Pulso p({});
  ASSERT_TRUE(p.listo()) << p.registro();
  const auto mod_a = p.fuente_con_tono("mic_a", 440);
  const auto mod_b = p.fuente_con_tono("mic_b", 660);
  ASSERT_FALSE(mod_a.empty());
  ASSERT_FALSE(mod_b.empty());
  const std::string oido = p.dir() + "/oido.raw";
  Par par(cliente(), oyente(oido));
  par.abrir_microfonos = false;
  ASSERT_TRUE(par.a->ejecutar("microfono", {{"id", "mic_a"}}));
  ASSERT_TRUE(par.b->ejecutar("microfono", {{"id", nullptr}}));
  ASSERT_TRUE(par.conectar("a", "b"));
  ASSERT_TRUE(oye(oido, 440));

  // A device that cannot be used: the answer says why, and the other side still hears the old one.
  auto r = par.a->ejecutar("microfono", {{"id", "no-existe"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to connect stream: No such entity");
  EXPECT_GT(escuchar(oido, {440})[440], -30);

  // A good one takes over.
  ASSERT_TRUE(par.a->ejecutar("microfono", {{"id", "mic_b"}}));
  ASSERT_TRUE(oye(oido, 660));
  EXPECT_LT(escuchar(oido, {440})[440], -50);
  EXPECT_EQ(par.a->recuento().tuberias, 3u);  // the link, the microphone and the playback mix

  // Unplugged mid-call with no other device to move to: the page is told why, the call goes on.
  ASSERT_TRUE(p.quitar_fuente("mic_a", mod_a));
  ASSERT_TRUE(p.quitar_fuente("mic_b", mod_b));
  EXPECT_TRUE(par.ea.esperar([](const Evento& e) {
    return e.nombre == "rtc-error" && e.carga["id"].is_null() && !e.carga["mensaje"].get<std::string>().empty();
  }));
  EXPECT_TRUE(prueba_rtc::esperar_recuento(*par.a, 1, 2, 1));
  EXPECT_LT(escuchar(oido, {660})[660], -50);
  // A device plugged in and chosen brings the voice back.
  ASSERT_FALSE(p.fuente_con_tono("mic_c", 880).empty());
  ASSERT_TRUE(par.a->ejecutar("microfono", {{"id", "mic_c"}}));
  EXPECT_TRUE(oye(oido, 880));
}

// A user on loudspeakers: the far end must not hear itself, and must still hear the near-end voice.
TEST(RtcEco, ElOtroNoSeOyeASiMismoYSiALaVozCercana) {
  Pulso p(prueba_rtc::kSala);
  ASSERT_TRUE(p.listo()) << p.registro();
  ASSERT_TRUE(prueba_rtc::hablar_cerca(p)) << p.registro();
  const auto sin = prueba_rtc::medir_eco(p, false, "sin");
  ASSERT_TRUE(sin.listo) << sin.fallo;
  const auto con = prueba_rtc::medir_eco(p, true, "con");
  ASSERT_TRUE(con.listo) << con.fallo;
  std::cout << "eco sin proceso " << sin.eco_db << " dBFS, con proceso " << con.eco_db << " dBFS; voz cercana "
            << sin.cerca_db << " / " << con.cerca_db << " dBFS; el tono lejano en el parlante " << sin.parlante_db
            << " / " << con.parlante_db << " dBFS\n";
  // The rig works: unprocessed, the far end hears itself loud.
  EXPECT_GT(sin.eco_db, -30);
  EXPECT_LE(con.eco_db, sin.eco_db - 25);
  // The near-end voice still goes through, not much quieter.
  EXPECT_GT(con.cerca_db, -30);
  EXPECT_GT(con.cerca_db, sin.cerca_db - 12);
}

// This process's playback streams (the daemon's own loopback has one too): index and sink name.
// nullopt when pactl could not read them.
std::optional<std::vector<std::pair<std::string, std::string>>> salidas_en_uso(Pulso& p) {
  const auto sinks = p.pactl("list short sinks");
  const auto entradas = p.pactl("list short sink-inputs");
  if (!sinks || !entradas) return std::nullopt;
  std::map<std::string, std::string> nombres;
  std::istringstream ls(*sinks);
  for (std::string idx, nombre, resto; ls >> idx >> nombre && std::getline(ls, resto);) nombres[idx] = nombre;
  std::vector<std::pair<std::string, std::string>> r;
  std::istringstream le(*entradas);
  for (std::string idx, sink, cliente, driver, resto; le >> idx >> sink >> cliente >> driver && std::getline(le, resto);)
    if (driver == "protocol-native.c") r.emplace_back(idx, nombres[sink]);
  return r;
}

// Waits until this process plays one stream, on `sumidero`: "" then, else what the last read found.
// Judged on the read the wait ended on, and a read pactl could not make is no answer: on two busy
// cores some of the test's pactl runs never reached the daemon, each counted as no stream at all,
// and rounds whose one stream had reached the right sink seconds after the switch failed.
std::string esperar_solo_en(Pulso& p, const std::string& sumidero) {
  const auto tope = std::chrono::steady_clock::now() + prueba_rtc::kTope;
  for (;;) {
    const auto s = salidas_en_uso(p);
    if (s && s->size() == 1 && (*s)[0].second == sumidero) return "";
    if (std::chrono::steady_clock::now() >= tope) {
      if (!s) return "no se pudieron leer las salidas";
      std::string t;
      for (const auto& [entrada, en] : *s) t += (t.empty() ? "" : ", ") + entrada + " en " + (en.empty() ? "?" : en);
      return t.empty() ? "ninguna salida" : t;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Drops a playback stream as the audio server does when its device fails (pactl cannot: the daemon's
// command socket can).
bool cortar(Pulso& p, const std::string& entrada) {
  const std::string ruta = p.dir() + "/cli.sock";
  if (!p.pactl("load-module module-cli-protocol-unix socket=" + ruta)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un dir{};
  dir.sun_family = AF_UNIX;
  std::snprintf(dir.sun_path, sizeof dir.sun_path, "%s", ruta.c_str());
  bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0;
  // No "exit": on that socket it ends the daemon. Closing our side ends the session.
  const std::string orden = "kill-sink-input " + entrada + "\n";
  ok = ok && write(fd, orden.data(), orden.size()) == static_cast<ssize_t>(orden.size()) && shutdown(fd, SHUT_WR) == 0;
  std::string respuesta;
  char buf[256];
  for (ssize_t n; ok && (n = read(fd, buf, sizeof buf)) > 0;) respuesta.append(buf, static_cast<std::size_t>(n));
  if (fd >= 0) close(fd);
  return ok && respuesta.find("No sink input") == std::string::npos;
}

// The output fails mid-call and the user picks another: the canceller must listen to the new one.
// (It kept the probe of the mix that failed, which hears nothing, and the echo went back untouched.)
TEST(RtcEco, TrasFallarLaSalidaLaQueSeEligeTambienSeCancela) {
  Pulso p(prueba_rtc::kSala);
  ASSERT_TRUE(p.listo()) << p.registro();
  ASSERT_TRUE(prueba_rtc::hablar_cerca(p)) << p.registro();
  ASSERT_TRUE(p.pactl("load-module module-null-sink sink_name=otra rate=48000 channels=1"));
  const auto con = prueba_rtc::medir_eco(p, true, "tras_fallo", 8, 6, "otra", [&](Par& par) -> std::string {
    const auto desde = par.ea.cuantos();
    // The audio server drops our stream (a device that goes has its streams moved, not dropped).
    const auto nuestras = salidas_en_uso(p);
    if (!nuestras || nuestras->size() != 1) return "no hay una salida que cortar";
    if (!cortar(p, (*nuestras)[0].first)) return "no se cortó la salida";
    const bool avisada = par.ea.esperar(
        [](const Evento& e) {
          return e.nombre == "rtc-error" && e.carga["id"].is_null() &&
                 e.carga["mensaje"] == "No se pudo usar la salida de audio";
        },
        desde);
    if (!avisada) return "la salida caída no se avisó";
    if (auto s = par.a->ejecutar("salida", {{"id", "sala"}}); !s) return "salida: " + s.error();
    return "";
  });
  ASSERT_TRUE(con.listo) << con.fallo;
  std::cout << "eco tras cambiar de salida " << con.eco_db << " dBFS; voz cercana " << con.cerca_db << " dBFS\n";
  // The same bounds as the room's own test, against the tone as the far end sends it.
  EXPECT_LE(con.eco_db, 20 * std::log10(prueba_rtc::kVolumenLejos) - 25);
  EXPECT_GT(con.cerca_db, -30);
}

// Counts the media framework's elements made from one factory, in this process, from now on: how
// often the engine opened a device.
class Aperturas {
 public:
  explicit Aperturas(const char* fabrica) : fabrica_(fabrica) {
    static const GType tipo = g_type_register_static_simple(GST_TYPE_TRACER, "TarvelanAperturas", sizeof(GstTracerClass),
                                                            nullptr, sizeof(GstTracer), nullptr, GTypeFlags{});
    // A tracer lives as long as the process: the framework keeps its hooks to the end.
    static GstTracer* const trazador = [] {
      auto* t = GST_TRACER(g_object_new(tipo, nullptr));
      gst_tracing_register_hook(t, "element-new", G_CALLBACK(+[](GstTracer*, guint64, GstElement* e) {
                                  GstElementFactory* f = gst_element_get_factory(e);
                                  std::lock_guard l(vivos_m());
                                  for (auto* a : vivos())
                                    if (f && a->fabrica_ == GST_OBJECT_NAME(f)) ++a->cuantas_;
                                }));
      return t;
    }();
    static_cast<void>(trazador);
    std::lock_guard l(vivos_m());
    vivos().push_back(this);
  }
  ~Aperturas() {
    std::lock_guard l(vivos_m());
    std::erase(vivos(), this);
  }
  Aperturas(const Aperturas&) = delete;
  Aperturas& operator=(const Aperturas&) = delete;
  int cuantas() const { return cuantas_; }

 private:
  static std::mutex& vivos_m() {
    static std::mutex m;
    return m;
  }
  static std::vector<Aperturas*>& vivos() {
    static std::vector<Aperturas*> v;
    return v;
  }
  std::string fabrica_;
  std::atomic<int> cuantas_{0};
};

// Holds the engine's thread (inside a command's answer) until dropped: what is asked meanwhile is
// served back to back, as a page's burst of commands is when they arrive faster than the engine.
class Retenido {
 public:
  explicit Retenido(rtc::Motor& m) {
    auto listo = std::make_shared<std::promise<void>>();
    auto dentro = listo->get_future();
    m.ejecutar("silenciar", {{"silenciado", false}}, nullptr,
               [listo, suelta = suelta_.get_future().share()](rtc::Resultado) {
                 listo->set_value();
                 suelta.wait();
               });
    dentro.wait();
  }
  ~Retenido() { suelta_.set_value(); }
  Retenido(const Retenido&) = delete;
  Retenido& operator=(const Retenido&) = delete;

 private:
  std::promise<void> suelta_;
};

// The page picks the output right as the microphone opens, so switches land while the output is
// still connecting to the audio server: every round must still close, and play on the last choice.
// A burst of switches reopens the microphone (and its bank of cancellers) once, onto the last mix,
// not once per mix it passed through; switches one by one also land while a reopened microphone
// is still starting.
TEST(RtcSalida, CambiosMientrasLaSalidaArrancaNoTrabanElCierre) {
  Pulso p({"module-null-sink sink_name=sala_a rate=48000 channels=1",
           "module-null-sink sink_name=sala_b rate=48000 channels=1"});
  ASSERT_TRUE(p.listo()) << p.registro();
  ASSERT_FALSE(p.fuente_con_tono("mic", 440).empty());
  prueba_rtc::Registro ev;
  auto m = std::make_unique<rtc::Motor>(ev.emisor(), rtc::Opciones{});
  const auto cambiar = [&m](int i) {
    m->ejecutar("salida", {{"id", i % 2 ? "sala_b" : "sala_a"}}, nullptr, [](rtc::Resultado r) { EXPECT_TRUE(r) << r.error(); });
  };
  for (int ronda = 0; ronda < 4; ++ronda) {
    const Aperturas microfonos("pulsesrc");
    auto abierto = std::make_shared<std::promise<rtc::Resultado>>();
    {
      const Retenido retenido(*m);
      m->ejecutar("microfono", {{"id", "mic"}}, nullptr, [abierto](rtc::Resultado r) { abierto->set_value(r); });
      for (int i = 0; i < 8; ++i) cambiar(i);
    }
    const auto r = abierto->get_future().get();
    ASSERT_TRUE(r) << ronda << ": " << r.error();
    {
      const Retenido retenido(*m);
      for (int i = 0; i < 8; ++i) cambiar(i);
    }
    // Asked again, the microphone answers once every opening queued before it was served: the
    // asked one; one reopening onto the first burst's last mix (when the asked one had started on
    // a mix the burst closed); the second burst's, twice when the first of them had started on a
    // mix that burst closed; this one.
    ASSERT_TRUE(m->ejecutar("microfono", {{"id", "mic"}})) << ronda;
    EXPECT_LE(microfonos.cuantas(), 1 + 1 + 2 + 1) << ronda;
    // Each answered before the next is asked: the output and the reopened microphone may be
    // anywhere in their start when the next one lands.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(m->ejecutar("salida", {{"id", i % 2 ? "sala_b" : "sala_a"}}));
    // One output, on the last choice: no mix left behind by the switches plays on.
    const auto salidas = esperar_solo_en(p, "sala_b");
    EXPECT_EQ(salidas, "") << ronda;
    // A stuck engine thread never answers, and would hang its destructor too: leave it.
    auto cerrado = std::make_shared<std::promise<rtc::Resultado>>();
    auto respuesta = cerrado->get_future();
    m->ejecutar("cerrar_microfono", Json::object(), nullptr, [cerrado](rtc::Resultado r) { cerrado->set_value(r); });
    if (respuesta.wait_for(prueba_rtc::kTope) != std::future_status::ready || !prueba_rtc::esperar_recuento(*m, 0, 0, 0)) {
      static_cast<void>(m.release());
      FAIL() << "el motor no se cerró en la ronda " << ronda;
    }
    EXPECT_TRUE(respuesta.get()) << ronda;
  }
}

// What the loudspeaker's sink says it does with the steps it takes to follow the mix's clock (its own
// debug messages): how many it took, and, after the first, how far from where its stamp and clock put
// it lay the farthest block it wrote on from the one before instead (in samples).
struct PasosDelSumidero {
  std::mutex m;
  int pasos = 0;
  long long peor = 0;
  static void anotar(GstDebugCategory* cat, GstDebugLevel, const gchar*, const gchar*, gint, GObject*,
                     GstDebugMessage* mensaje, gpointer d) {
    if (std::string_view(gst_debug_category_get_name(cat)) != "audiobasesink") return;
    const char* t = gst_debug_message_get(mensaje);
    if (!t) return;
    auto& s = *static_cast<PasosDelSumidero*>(d);
    std::lock_guard l(s.m);
    constexpr std::string_view alineado = "align with prev sample, ABS (";
    if (std::string_view(t).starts_with("correct clock skew"))
      ++s.pasos;
    else if (s.pasos > 0 && std::string_view(t).starts_with(alineado))
      s.peor = std::max(s.peor, std::llabs(std::atoll(t + alineado.size())));
  }
};

// The echo cancellers' probes hear each block moved by the steps the loudspeaker's sink takes to
// follow the mix's clock, as its clock's calibration records them (pasos_salida.h). A step the sink
// records but does not play at once (it wrote each block on from the one before until a second step
// added up to its alignment threshold, or a second later) sent the echo back a step off what the
// cancellers heard, for seconds at a time. Here the mix's clock runs 5 % ahead of the audio server's,
// so the sink steps every half second or so: no block may then be written away from where its step
// put it.
TEST(RtcSalida, CadaPasoDelAltavozSeTocaAlDarlo) {
  Pulso p({"module-null-sink sink_name=parlante rate=48000 channels=1"});
  ASSERT_TRUE(p.listo()) << p.registro();
  PasosDelSumidero s;
  gst_debug_set_threshold_for_name("audiobasesink", GST_LEVEL_DEBUG);
  gst_debug_remove_log_function(gst_debug_log_default);
  gst_debug_add_log_function(PasosDelSumidero::anotar, &s, nullptr);
  struct Restaurar {
    ~Restaurar() {
      gst_debug_remove_log_function(PasosDelSumidero::anotar);
      gst_debug_add_log_function(gst_debug_log_default, nullptr, nullptr);
      gst_debug_unset_threshold_for_name("audiobasesink");
    }
  } restaurar;
  GError* e = nullptr;
  GstElement* t = gst_parse_launch((std::string("audiotestsrc is-live=true wave=sine volume=0.3 samplesperbuffer=480 ! ") +
                                    rtc::kCapsPcm + " ! " + rtc::descripcion_pulsesink("parlante"))
                                       .c_str(),
                                   &e);
  ASSERT_TRUE(t && !e) << (e ? e->message : "sin tubería");
  GstClock* reloj = GST_CLOCK(gst_object_ref_sink(g_object_new(GST_TYPE_SYSTEM_CLOCK, nullptr)));
  const GstClockTime ahora = gst_clock_get_internal_time(reloj);
  gst_clock_set_calibration(reloj, ahora, ahora, 105, 100);
  gst_pipeline_use_clock(GST_PIPELINE(t), reloj);
  gst_element_set_state(t, GST_STATE_PLAYING);
  constexpr int kPasos = 6;
  const auto pasos = [&] {
    std::lock_guard l(s.m);
    return s.pasos;
  };
  const auto tope = std::chrono::steady_clock::now() + prueba_rtc::kTope;
  while (pasos() < kPasos && std::chrono::steady_clock::now() < tope)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gst_element_set_state(t, GST_STATE_NULL);
  gst_object_unref(t);
  gst_object_unref(reloj);
  std::lock_guard l(s.m);
  EXPECT_GE(s.pasos, kPasos);
  EXPECT_LE(s.peor, 48) << "a block written on from the one before lay " << s.peor / 48
                        << " ms from where the sink's step put it";
}

// An output id from the page is a device name, never more pipeline: hostile ones fail as a device
// the server does not know (or are refused), write nothing, and a good choice afterwards plays.
TEST(RtcSalida, UnaSalidaHostilSoloFallaComoDispositivo) {
  Pulso p({"module-null-sink sink_name=sala_a rate=48000 channels=1"});
  ASSERT_TRUE(p.listo()) << p.registro();
  ASSERT_FALSE(p.fuente_con_tono("mic", 440).empty());
  prueba_rtc::Registro ev;
  rtc::Motor m(ev.emisor(), rtc::Opciones{});
  ASSERT_TRUE(m.ejecutar("microfono", {{"id", "mic"}}));
  const std::string plantado = p.dir() + "/plantado";
  const struct {
    const char* caso;
    Json id;
    bool valido;
  } casos[] = {
      {"camino", "../../dev/snd", true},
      {"absoluto", "/dev/dsp", true},
      {"comillas", "x\" ! filesink location=" + plantado + " name=\"", true},
      {"barra y comillas", "x\\\" ! filesink location=" + plantado + " \"", true},
      {"vacío", "", false},
      {"con NUL", std::string("sala_a\0x", 8), false},
  };
  for (const auto& c : casos) {
    const auto desde = ev.cuantos();
    const auto r = m.ejecutar("salida", {{"id", c.id}});
    if (!c.valido) {
      ASSERT_FALSE(r) << c.caso;
      EXPECT_EQ(r.error(), "El dispositivo es inválido") << c.caso;
      continue;
    }
    ASSERT_TRUE(r) << c.caso;
    EXPECT_TRUE(ev.esperar(
        [](const Evento& e) { return e.nombre == "rtc-error" && e.carga["mensaje"] == "No se pudo usar la salida de audio"; },
        desde))
        << c.caso;
  }
  EXPECT_FALSE(std::filesystem::exists(plantado));
  ASSERT_TRUE(m.ejecutar("salida", {{"id", "sala_a"}}));
  EXPECT_EQ(esperar_solo_en(p, "sala_a"), "");
  ASSERT_TRUE(m.ejecutar("cerrar_microfono"));
  EXPECT_TRUE(prueba_rtc::esperar_recuento(m, 0, 0, 0));
}

}  // namespace
