#pragma once
// What the engine's parts share: a link, the engine's state and the GStreamer helpers they all use.
// Each part has its own file: motor.cpp (thread, main context, commands, levels), enlaces.cpp (a
// link's pipeline, negotiation, certificate check, statistics), microfono.cpp, reproduccion.cpp
// (received voices and the playback mix), video.cpp (received screens) and dispositivos.cpp.
#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "rtc/rtc.h"
#include "rtc/colchon.h"
#include "rtc/contadores.h"
#include "rtc/eleccion_eco.h"
#include "rtc/pasos_salida.h"
#include "rtc/espera_eco.h"
#include "rtc/retardo_eco.h"
#include "rtc/sellos_mic.h"
#include "rtc/sdp.h"
#include "rtc/vigia.h"

namespace tarvelan::rtc {

using core::Json;

// Raw PCM between the microphone pipeline and every link: 48 kHz mono, what Opus is fed.
inline constexpr const char* kCapsPcm = "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1";

// The echo cancellers side by side (EleccionEco): the first searches the delay itself, which follows
// a path whose delay wanders; each other one is told a delay this much past what the timestamps show
// (ms). A canceller removes the echo fully only within some 20 ms of where its delay puts it (one
// 40 ms apart from the next left a room between two of them 20–26 dB), and rooms were measured
// hiding 10–280 ms.
inline constexpr int kPasoEco = 20, kRetardoEcoMax = 480;
inline constexpr std::size_t kCanceladores = kRetardoEcoMax / kPasoEco + 2;
inline constexpr int retardo_eco(std::size_t k) { return k ? static_cast<int>(k - 1) * kPasoEco : 0; }

// Quoting for a value inside a gst-launch description (device names come from the system).
std::string citar(const std::string& s);
// The microphone device's source (PulseAudio), `id` or the server's default.
std::string descripcion_pulsesrc(const std::optional<std::string>& id);
// The loudspeaker (PulseAudio), `id` or the server's default.
std::string descripcion_pulsesink(const std::optional<std::string>& id);
// Keeps the stamps of what enters the element named "llegada" of `tuberia` no later than their arrival
// (sellos_mic.h).
void sellar_mic(GstElement* tuberia);
// A pipeline from a description; a description GStreamer refuses gives `error`.
std::expected<GstElement*, std::string> lanzar(const std::string& desc, const char* error);
// The audio server may take its time: a pipeline starts off the engine thread. Its start can still be
// queued when the pipeline is closed, so it is stopped with apagar(), never by setting NULL alone:
// a start run after that would play on with no one left to stop it.
void arrancar_aparte(GstElement* t);
void apagar(GstElement* t);
// A buffer's samples at its running time (from the pad's segment), handed to `f`; nothing for a
// buffer without a time or outside its segment.
template <class F>
void sonido_de(GstPad* pad, GstBuffer* b, F&& f) {
  if (!GST_BUFFER_PTS_IS_VALID(b)) return;
  GstEvent* ev = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
  if (!ev) return;
  const GstSegment* seg = nullptr;
  gst_event_parse_segment(ev, &seg);
  const GstClockTime t = gst_segment_to_running_time(seg, GST_FORMAT_TIME, GST_BUFFER_PTS(b));
  gst_event_unref(ev);
  GstMapInfo mapa;
  if (!GST_CLOCK_TIME_IS_VALID(t) || !gst_buffer_map(b, &mapa, GST_MAP_READ)) return;
  f(static_cast<std::int64_t>(t), std::span<const std::int16_t>(reinterpret_cast<const std::int16_t*>(mapa.data),
                                                                mapa.size / sizeof(std::int16_t)));
  gst_buffer_unmap(b, &mapa);
}
// A pad probe that hands a RetardoEco (a std::shared_ptr<RetardoEco>* as its data) one side's sound.
template <void (RetardoEco::*lado)(std::int64_t, std::span<const std::int16_t>)>
GstPadProbeReturn anotar_sonido(GstPad* pad, GstPadProbeInfo* info, gpointer d) {
  auto& r = **static_cast<std::shared_ptr<RetardoEco>*>(d);
  sonido_de(pad, GST_PAD_PROBE_INFO_BUFFER(info), [&](std::int64_t t, std::span<const std::int16_t> s) { (r.*lado)(t, s); });
  return GST_PAD_PROBE_OK;
}

// Last RMS reading of a `level` message, as a 0–1 amplitude.
std::optional<double> nivel_de(GstMessage* m);
// Bus watches call back with the message: the GSource API types it as a plain source function.
inline GSourceFunc fuente_bus(GstBusFunc f) {
  return reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(f));
}

// A received voice on its way to the playback mix: its link's streaming thread hands each decoded
// buffer to its source in the mix (while the mix has one for it), moved from the link's running time
// into the mix's.
struct Voz {
  std::mutex m;
  GstElement* fuente = nullptr;  // its appsrc in the playback mix
  GstElement* mezcla = nullptr;  // that mix, to read its running time
  GstPad* entrada = nullptr;     // the mixer's pad it feeds
  Colchon colchon;
  GstClockTimeDiff desfase = 0;
};

// About a second of a share's frames.
inline constexpr std::uint32_t kSaltosPorPedido = 30;

struct Enlace {
  std::string id;
  GstElement* tuberia = nullptr;
  GstElement* webrtc = nullptr;
  GstElement* fuente = nullptr;  // appsrc fed by the microphone pipeline
  // The Opus payloader and the caps after it: the payload type follows the first offer's.
  GstElement* pagador = nullptr;
  GstElement* formato = nullptr;
  int pt_voz = 111;
  std::string ssrc;
  guint vigia = 0;  // bus watch
  // The descriptions as the page sees them; webrtcbin sees them without the hidden sections.
  std::optional<Descripcion> local, remota;
  Secciones secciones;
  // This side's DTLS role once the first exchange settled it; later answers keep it (the transport
  // is not set up again, and a browser refuses a role change).
  std::string rol;
  // Outgoing audio waits until the peer's certificate matched the description's fingerprint.
  std::atomic<bool> verificado{false};
  std::string estado = "new";  // as last reported
  std::size_t candidatos = 0;  // the peer's, for its whole life
  // Packets the transport delivered, counted on its streaming thread; read at each tick by `trafico`,
  // which judges the link while webrtcbin calls it connected.
  std::shared_ptr<std::atomic<std::uint64_t>> recibidos = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::optional<Vigia> trafico;
  double volumen = 1.0;
  Medida nivel;  // engine thread
  std::atomic<std::uint64_t> bytes_mic{0};
  // The capture's timestamps moved into this link's running time (microphone thread, under m_mic).
  bool anclado = false;
  GstClockTimeDiff desfase_mic = 0, siguiente_mic = 0;
  Contadores contadores;  // engine thread

  std::mutex m;  // what streaming threads touch
  std::vector<GstElement*> volumenes;
  std::vector<std::shared_ptr<Voz>> voces;
  std::vector<GstElement*> videos;  // appsinks of received screen video
  std::shared_ptr<host::CanalPagina> canal;
  std::uint32_t secuencia = 0;
  bool video_activo = false;
  bool clave_vista = false;
  // A frame was skipped and a key frame asked for; asked again only after kSaltosPorPedido more
  // frames without one (`saltados`).
  bool clave_pedida = false;
  std::uint32_t saltados = 0;
};

// One microphone pipeline: the one in use, or one being opened beside it.
struct Captura {
  Motor::Impl* motor = nullptr;
  std::weak_ptr<Captura> yo;
  GstElement* tuberia = nullptr;
  guint vigia = 0;
  GSource* plazo = nullptr;  // gives up on a device that never sounds
  unsigned sin_sonido = 0, esperado = 0;  // its seconds playing without a sound, and in all
  std::optional<std::string> id;
  int sonda = -1;  // the playback mix's set of echo probes its cancellers read, when it has them
  // Those probes, held while this pipeline lives: the media framework finds probes by name in a list
  // a probe leaves only once finalized, so one dropped with its mix could be found while it dies.
  std::vector<GstElement*> sondas_vivas;
  std::shared_ptr<EleccionEco> eco;  // which canceller is heard: its streaming thread only
  bool arrancada = false;  // asked to play (a canceller waits for the mix's clock first)
  std::function<void(Resultado)> responder;  // the request waiting for its first sound
  std::atomic<bool> oida{false};
  std::atomic<bool> en_uso{false};  // its sound goes to the links
};

// The loudspeaker's moves (PasosSalida), read from its sink's clock on the mix's streaming thread;
// the probes' branches move what they hear by the last reading.
struct MovidaSalida {
  std::mutex m;
  GstClock* reloj = nullptr;  // the sink's own clock, once it plays
  PasosSalida pasos;
  std::atomic<std::int64_t> retraso{0};  // ns
  ~MovidaSalida() {
    if (reloj) gst_object_unref(reloj);
  }
};

struct Motor::Impl {
  Emisor emitir;
  Opciones opciones;
  GMainContext* ctx = nullptr;

  mutable std::mutex m;  // thread life and counts
  std::thread hilo;
  bool activo = false;    // the thread serves commands; cleared when nothing is left to run
  bool saliendo = false;  // the thread saw `activo` cleared and is giving the context back
  std::size_t pendientes = 0;
  std::size_t ocupadas = 0;  // async webrtcbin operations in flight
  std::atomic<std::size_t> n_enlaces{0}, n_tuberias{0};

  // Engine thread only.
  std::map<std::string, std::shared_ptr<Enlace>> enlaces;
  std::shared_ptr<Captura> mic, abriendo;
  std::deque<std::pair<std::optional<std::string>, std::function<void(Resultado)>>> pedidos_mic;
  GSource* pulso = nullptr;  // the 200 ms tick: levels and the links' watch
  std::optional<std::string> mic_id, salida_id;
  std::atomic<bool> sordo{false};
  bool silenciado = false;
  Json ultimos_niveles;

  GstElement* mezcla = nullptr;  // the playback mix, to the one output
  guint vigia_mezcla = 0;
  bool mezcla_rota = false;  // its output failed
  unsigned serie_sondas = 0;
  unsigned mezclas = 0;  // mixes opened, so each one's probes have names of their own
  std::shared_ptr<RetardoEco> retardo;  // the echo's delay, estimated against this mix's sound
  std::shared_ptr<MovidaSalida> movida;  // how far this mix's loudspeaker moved its sound
  std::shared_ptr<EsperaEco> espera;  // how far this mix has produced its sound, for the cancellers
  std::atomic<std::size_t> eco_elegido{0};  // the canceller last heard: where the next microphone starts
  std::mutex m_mezcla;  // the voices, read from the mix's streaming thread
  std::vector<std::shared_ptr<Voz>> voces;

  std::mutex m_mic;  // the microphone's targets, read from its streaming thread
  std::vector<std::shared_ptr<Enlace>> destinos;
  Medida nivel_yo;  // engine thread

  Impl(Emisor e, Opciones o);
  ~Impl();

  // ---- motor.cpp: the thread, its main context and the commands

  // Runs f on the engine thread, starting it when it is not running.
  void en_motor(std::function<void()> f);
  // Work that streaming threads hand over; the engine runs while any pipeline or operation exists.
  void de_gstreamer(std::function<void()> f);
  void servir();
  void parar_si_ocioso();
  void parar();
  void ocupar();
  void liberar();
  void error_enlace(const std::string& id, const std::string& mensaje);
  void ejecutar(const std::string& op, const Json& args, std::shared_ptr<host::CanalPagina> canal,
                std::function<void(Resultado)> r);
  std::int64_t ahora() const;
  void arrancar_pulso();
  void parar_pulso();
  Json niveles() const;
  void publicar_niveles();

  // ---- enlaces.cpp: one link

  std::shared_ptr<Enlace> buscar(const Json& args, std::string& error);
  Resultado crear(const Json& args);
  void conectar_senales(const std::shared_ptr<Enlace>& e);
  void fallar(const std::shared_ptr<Enlace>& e, const std::string& mensaje);
  void cortar(const std::shared_ptr<Enlace>& e);
  Resultado rechazar(const std::shared_ptr<Enlace>& e, const std::string& motivo);
  void al_estado(const std::shared_ptr<Enlace>& e, GstWebRTCPeerConnectionState s);
  void informar(Enlace& e, std::string_view estado);
  void vigilar();
  static void contar_paquetes(Enlace& e);
  bool verificar(Enlace& e);
  void preparar_oferta(Enlace& e, const Descripcion& oferta);
  void fijar_vp8(Enlace& e);
  void al_pad(const std::shared_ptr<Enlace>& e, GstPad* pad);
  void liberar_enlace(Enlace& e);
  void cerrar(const std::string& id);
  void negociar(const std::shared_ptr<Enlace>& e, bool oferta, const Json& args, std::function<void(Resultado)> r);
  void poner_local(const std::shared_ptr<Enlace>& e, GstWebRTCSessionDescription* d, std::function<void(Resultado)> r);
  void remota(const std::shared_ptr<Enlace>& e, const Json& args, std::function<void(Resultado)> r);
  Resultado candidato(const std::shared_ptr<Enlace>& e, const Json& args);
  void estadisticas(const std::shared_ptr<Enlace>& e, std::function<void(Resultado)> r);

  // ---- microfono.cpp: the microphone, opened on request, and its fan-out to the links

  std::string descripcion_mic(const std::optional<std::string>& id) const;
  std::expected<std::shared_ptr<Captura>, std::string> armar_mic(const std::optional<std::string>& id);
  void vigilar_mic(const std::shared_ptr<Captura>& c);
  void elegir_eco(const std::shared_ptr<Captura>& c);
  // `captura`: the microphone pipeline's running time as the buffer left it.
  void repartir(GstBuffer* b, GstClockTime captura);
  void pedir_mic(std::optional<std::string> id, std::function<void(Resultado)> r);
  void siguiente_mic();
  void arrancar_mic();
  void renovar_mic();
  void al_oir(Captura* c);
  void al_fallar_mic(Captura* c, const std::string& razon);
  void soltar_mic(const std::shared_ptr<Captura>& c);
  void quitar_plazo(Captura& c);
  void cerrar_mic();
  void quitar_de_mic(const std::shared_ptr<Enlace>& e);
  void microfono(const Json& args, std::function<void(Resultado)> r);
  void silenciar(bool si);

  // ---- reproduccion.cpp: received voices (decode, per-person volume) and the playback mix

  std::string nombre_sonda(int juego, std::size_t k);
  std::string descripcion_salida() const;
  static std::string descripcion_voz();
  bool abrir_mezcla();
  void reloj_de_salida();
  std::int64_t adelanto_sondas();  // ns: how far ahead of the microphone the probes read the mix
  void cerrar_mezcla();
  void cerrar_mezcla_si_sobra();
  void enchufar_voz(const std::shared_ptr<Voz>& voz);
  static void desenchufar_voz(Voz& voz);
  void sumar_voz(Enlace& e, GstElement* bin);
  void soltar_voces(Enlace& e);
  Resultado salida(const Json& args);
  Resultado volumen(Enlace& e, const Json& args);
  void ensordecer(bool si);
  void poner_volumenes();

  // ---- video.cpp: received screens, still encoded, to the page's channel

  static const char* descripcion_video();
  bool sumar_video(Enlace& e, GstElement* bin);
  void soltar_video(Enlace& e);
  static GstFlowReturn cuadro(GstAppSink* s, gpointer d);
  static void pedir_clave(Enlace& e);
  void revisar_video(Enlace& e);
  void poner_canal(Enlace& e, std::shared_ptr<host::CanalPagina> canal);

  // ---- dispositivos.cpp

  static Json dispositivos();
  static std::expected<std::optional<std::string>, std::string> id_dispositivo(const Json& args);
};

}  // namespace tarvelan::rtc
