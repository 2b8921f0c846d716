#include "rtc/rtc.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "rtc/sdp.h"

namespace tarvelan::rtc {

using core::Json;

namespace {

constexpr std::size_t kMaxEnlaces = 32;
constexpr std::array<std::string_view, 19> kComandos{
    "capacidades", "crear",    "oferta",       "respuesta", "remota",          "candidato",   "cerrar",
    "cerrar_todos", "dispositivos", "microfono", "salida",   "silenciar",       "ensordecer",  "volumen",
    "estadisticas", "recuento", "video",        "fotograma_clave", "niveles"};

// Raw PCM between the microphone pipeline and every link: 48 kHz mono, what Opus is fed.
constexpr const char* kCapsPcm = "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1";
constexpr const char* kCapsVp8 =
    "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000,rtcp-fb-nack-pli=true";

const char* nombre_estado(GstWebRTCPeerConnectionState s) {
  switch (s) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: return "new";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return "connecting";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return "connected";
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return "disconnected";
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return "failed";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: return "closed";
  }
  return "new";
}

// Quoting for a value inside a gst-launch description (device names come from the system).
std::string citar(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r + "\"";
}

double lineal(double db) { return std::clamp(std::pow(10.0, db / 20.0), 0.0, 1.0); }

// Last RMS reading of a `level` message, as a 0–1 amplitude.
std::optional<double> nivel_de(GstMessage* m) {
  const GstStructure* s = gst_message_get_structure(m);
  if (!s || !gst_structure_has_name(s, "level")) return std::nullopt;
  const GValue* v = gst_structure_get_value(s, "rms");
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!v || G_VALUE_TYPE(v) != g_value_array_get_type()) return std::nullopt;
  auto* arr = static_cast<GValueArray*>(g_value_get_boxed(v));
  if (!arr || arr->n_values == 0) return std::nullopt;
  double mayor = 0;
  for (guint i = 0; i < arr->n_values; ++i) mayor = std::max(mayor, lineal(g_value_get_double(g_value_array_get_nth(arr, i))));
  G_GNUC_END_IGNORE_DEPRECATIONS
  return mayor;
}

// Bus watches call back with the message: the GSource API types it as a plain source function.
GSourceFunc fuente_bus(GstBusFunc f) { return reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(f)); }

std::string texto_sdp(GstWebRTCSessionDescription* d) {
  gchar* t = gst_sdp_message_as_text(d->sdp);
  std::string r(t ? t : "");
  g_free(t);
  return r;
}

// Called once: with the reply, or with nullptr when webrtcbin dropped the promise unanswered (the link
// closed meanwhile), so every command still gets its answer.
using FnPromesa = std::function<void(GstPromise*)>;
struct Caja {
  FnPromesa f;
  bool llamado = false;
  ~Caja() {
    if (!llamado) f(nullptr);
  }
};
GstPromise* promesa(FnPromesa f) {
  return gst_promise_new_with_change_func(
      [](GstPromise* p, gpointer d) {
        auto* c = static_cast<Caja*>(d);
        c->llamado = true;
        c->f(p);
      },
      new Caja{std::move(f)}, [](gpointer d) { delete static_cast<Caja*>(d); });
}

// The error a webrtcbin promise answered with, if any.
std::optional<std::string> error_de_promesa(GstPromise* p) {
  if (!p || gst_promise_wait(p) != GST_PROMISE_RESULT_REPLIED) return "interrumpida";
  const GstStructure* r = gst_promise_get_reply(p);
  if (!r) return std::nullopt;
  if (gst_structure_has_field(r, "error")) {
    GError* e = nullptr;
    gst_structure_get(r, "error", G_TYPE_ERROR, &e, nullptr);
    std::string t = e ? e->message : "error";
    g_clear_error(&e);
    return t;
  }
  return std::nullopt;
}

}  // namespace

bool es_comando(std::string_view n) {
  if (!n.starts_with(kPrefijo)) return false;
  n.remove_prefix(kPrefijo.size());
  return std::find(kComandos.begin(), kComandos.end(), n) != kComandos.end();
}

struct Enlace {
  std::string id;
  GstElement* tuberia = nullptr;
  GstElement* webrtc = nullptr;
  GstElement* fuente = nullptr;  // appsrc fed by the microphone pipeline
  guint vigia = 0;               // bus watch
  std::optional<Descripcion> local, remota;
  // This side's DTLS role once the first exchange settled it; later answers keep it (the transport
  // is not set up again, and a browser refuses a role change).
  std::string rol;
  // Outgoing audio waits until the peer's certificate matched the description's fingerprint.
  std::atomic<bool> verificado{false};
  bool conectado_emitido = false;
  std::string estado = "new";
  double volumen = 1.0;
  std::atomic<double> nivel{0.0};
  std::atomic<bool> hay_nivel{false};
  std::atomic<std::uint64_t> bytes_mic{0};

  std::mutex m;  // what streaming threads touch
  std::vector<GstElement*> volumenes;
  std::vector<GstElement*> videos;  // appsinks of received screen video
  std::shared_ptr<host::CanalPagina> canal;
  std::uint32_t secuencia = 0;
  bool video_activo = false;
  bool clave_vista = false;
};

struct Motor::Impl {
  Emisor emitir;
  Opciones opciones;
  GMainContext* ctx = nullptr;

  mutable std::mutex m;  // thread life and counts
  std::thread hilo;
  GMainLoop* loop = nullptr;
  bool activo = false;
  std::size_t pendientes = 0;
  std::atomic<std::size_t> n_enlaces{0}, n_tuberias{0};

  // Engine thread only.
  std::map<std::string, std::shared_ptr<Enlace>> enlaces;
  GstElement* mic = nullptr;
  guint vigia_mic = 0;
  GSource* reloj = nullptr;
  std::optional<std::string> mic_id, salida_id;
  std::atomic<bool> sordo{false};
  bool silenciado = false;
  Json ultimos_niveles;

  std::mutex m_mic;  // the microphone's targets, read from its streaming thread
  std::vector<std::shared_ptr<Enlace>> destinos;
  std::atomic<double> nivel_yo{0.0};

  Impl(Emisor e, Opciones o) : emitir(std::move(e)), opciones(std::move(o)) { ctx = g_main_context_new(); }
  ~Impl() { g_main_context_unref(ctx); }

  // Runs f on the engine thread, starting it when it is not running.
  void en_motor(std::function<void()> f) {
    std::thread viejo;
    {
      std::unique_lock l(m);
      if (!activo) {
        static std::once_flag gst;
        std::call_once(gst, [] { gst_init(nullptr, nullptr); });
        // A thread that just stopped may still be leaving its last iteration: the new one waits to
        // own the context, and the old one is joined below, outside the lock it may still take.
        viejo = std::move(hilo);
        loop = g_main_loop_new(ctx, FALSE);
        activo = true;
        hilo = std::thread([this, lp = loop] {
          g_main_context_push_thread_default(ctx);
          g_main_loop_run(lp);
          g_main_context_pop_thread_default(ctx);
          std::unique_lock l(m);
          if (loop == lp) loop = nullptr;
          g_main_loop_unref(lp);
        });
      }
      ++pendientes;
    }
    de_gstreamer([this, f = std::move(f)] {
      f();
      std::unique_lock l(m);
      --pendientes;
      parar_si_ocioso();
    });
    if (viejo.joinable()) viejo.join();
  }

  // Work that streaming threads hand over; the engine runs while any pipeline or operation exists.
  void de_gstreamer(std::function<void()> f) {
    auto* fn = new std::function<void()>(std::move(f));
    g_main_context_invoke_full(
        ctx, G_PRIORITY_DEFAULT, [](gpointer d) { (*static_cast<std::function<void()>*>(d))(); return G_SOURCE_REMOVE; },
        fn, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
  }

  // Under m, on the engine thread. Nothing left to run: the thread goes.
  void parar_si_ocioso() {
    if (pendientes == 0 && ocupadas == 0 && enlaces.empty() && !mic && activo) {
      activo = false;
      g_main_loop_quit(loop);
    }
  }
  // Async webrtcbin operations in flight keep the thread alive; liberar runs on the engine thread.
  std::size_t ocupadas = 0;
  void ocupar() {
    std::unique_lock l(m);
    ++ocupadas;
  }
  void liberar() {
    std::unique_lock l(m);
    --ocupadas;
    parar_si_ocioso();
  }

  void emitir_enlace(const std::string& evento, Json carga) { emitir(evento, carga); }
  void error_enlace(const std::string& id, const std::string& mensaje) {
    emitir("rtc-error", Json{{"id", id}, {"mensaje", mensaje}});
  }

  // ---- microphone

  std::string descripcion_mic() const {
    if (!opciones.microfono.empty()) return opciones.microfono;
    std::string d = "pulsesrc buffer-time=40000 latency-time=10000";
    if (mic_id) d += " device=" + citar(*mic_id);
    return d;
  }

  // A pipeline from a description; a description GStreamer refuses gives `error`.
  static std::expected<GstElement*, std::string> lanzar(const std::string& desc, const char* error) {
    GError* e = nullptr;
    GstElement* t = gst_parse_launch(desc.c_str(), &e);
    if (!t || e) {
      g_clear_error(&e);
      if (t) gst_object_unref(t);
      return std::unexpected(error);
    }
    return t;
  }

  std::expected<GstElement*, std::string> armar_mic() {
    const std::string desc = descripcion_mic() + " ! audioconvert ! audioresample ! " + kCapsPcm +
                             " ! level name=nivel interval=100000000 ! volume name=silencio ! "
                             "appsink name=pcm sync=false max-buffers=20 drop=true";
    auto lanzada = lanzar(desc, "No se pudo usar el micrófono");
    if (!lanzada) return lanzada;
    GstElement* t = *lanzada;
    GstElement* sil = gst_bin_get_by_name(GST_BIN(t), "silencio");
    g_object_set(sil, "mute", silenciado ? TRUE : FALSE, nullptr);
    gst_object_unref(sil);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(t), "pcm");
    GstAppSinkCallbacks cb{};
    cb.new_sample = [](GstAppSink* s, gpointer d) -> GstFlowReturn {
      static_cast<Impl*>(d)->repartir(s);
      return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, this, nullptr);
    gst_object_unref(sink);
    return t;
  }

  // The audio server may take its time (or fail only once the stream starts): the pipeline starts
  // off the engine thread and a failure arrives on its bus as "rtc-error" with a null id.
  void arrancar_mic(GstElement* t) {
    mic = t;
    ++n_tuberias;
    vigilar_mic(mic);
    gst_element_call_async(mic, [](GstElement* e, gpointer) { gst_element_set_state(e, GST_STATE_PLAYING); }, nullptr,
                           nullptr);
  }

  void vigilar_mic(GstElement* t) {
    GstBus* bus = gst_element_get_bus(t);
    GSource* src = gst_bus_create_watch(bus);
    g_source_set_callback(src, fuente_bus(+[](GstBus*, GstMessage* msg, gpointer d) -> gboolean {
                            auto* self = static_cast<Impl*>(d);
                            if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ELEMENT) {
                              if (auto n = nivel_de(msg)) self->nivel_yo = *n;
                            } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
                              self->emitir("rtc-error", Json{{"id", nullptr}, {"mensaje", "No se pudo usar el micrófono"}});
                              self->cerrar_mic();
                            }
                            return G_SOURCE_CONTINUE;
                          }),
                          this, nullptr);
    vigia_mic = g_source_attach(src, ctx);
    g_source_unref(src);
    gst_object_unref(bus);
  }

  void repartir(GstAppSink* s) {
    GstSample* muestra = gst_app_sink_pull_sample(s);
    if (!muestra) return;
    GstBuffer* b = gst_sample_get_buffer(muestra);
    std::lock_guard l(m_mic);
    for (auto& e : destinos) {
      if (!e->verificado || !e->fuente) continue;
      GstBuffer* c = gst_buffer_copy(b);
      GST_BUFFER_PTS(c) = GST_CLOCK_TIME_NONE;
      GST_BUFFER_DTS(c) = GST_CLOCK_TIME_NONE;
      e->bytes_mic += gst_buffer_get_size(c);
      gst_app_src_push_buffer(GST_APP_SRC(e->fuente), c);
    }
    gst_sample_unref(muestra);
  }

  std::expected<void, std::string> abrir_mic() {
    if (mic) return {};
    auto t = armar_mic();
    if (!t) return std::unexpected(t.error());
    arrancar_mic(*t);
    return {};
  }

  void cerrar_mic() {
    if (!mic) return;
    if (vigia_mic) {
      if (GSource* s = g_main_context_find_source_by_id(ctx, vigia_mic)) g_source_destroy(s);
      vigia_mic = 0;
    }
    gst_element_set_state(mic, GST_STATE_NULL);
    gst_object_unref(mic);
    mic = nullptr;
    --n_tuberias;
    nivel_yo = 0;
  }

  // ---- levels

  void arrancar_reloj() {
    if (reloj) return;
    reloj = g_timeout_source_new(200);
    g_source_set_callback(reloj, +[](gpointer d) -> gboolean {
      static_cast<Impl*>(d)->publicar_niveles();
      return G_SOURCE_CONTINUE;
    }, this, nullptr);
    g_source_attach(reloj, ctx);
  }
  void parar_reloj() {
    if (!reloj) return;
    g_source_destroy(reloj);
    g_source_unref(reloj);
    reloj = nullptr;
    ultimos_niveles = nullptr;
  }
  static double redondo(double v) { return std::round(v * 1000.0) / 1000.0; }
  Json niveles() const {
    Json pares = Json::object();
    for (const auto& [id, e] : enlaces) pares[id] = redondo(e->nivel);
    return Json{{"yo", redondo(nivel_yo)}, {"pares", pares}};
  }
  void publicar_niveles() {
    Json n = niveles();
    if (n == ultimos_niveles) return;
    ultimos_niveles = n;
    emitir("rtc-niveles", n);
  }

  // ---- links

  std::shared_ptr<Enlace> buscar(const Json& args, std::string& error) {
    const auto it = args.find("id");
    if (it == args.end() || !it->is_string() || !id_valido(it->get_ref<const std::string&>())) {
      error = "El identificador de la conexión es inválido";
      return nullptr;
    }
    auto e = enlaces.find(it->get<std::string>());
    if (e == enlaces.end()) {
      error = "No existe esa conexión";
      return nullptr;
    }
    return e->second;
  }

  std::string descripcion_salida() const {
    if (!opciones.salida.empty()) return opciones.salida;
    std::string d = "pulsesink buffer-time=40000 latency-time=10000";
    if (salida_id) d += " device=" + citar(*salida_id);
    return d;
  }

  Resultado crear(const Json& args) {
    const auto it = args.find("id");
    if (it == args.end() || !it->is_string() || !id_valido(it->get_ref<const std::string&>()))
      return std::unexpected("El identificador de la conexión es inválido");
    const std::string id = it->get<std::string>();
    if (enlaces.contains(id)) return std::unexpected("Esa conexión ya existe");
    if (enlaces.size() >= kMaxEnlaces) return std::unexpected("Hay demasiadas conexiones abiertas");
    auto ice = servidores_ice(args.value("iceServers", Json(nullptr)));
    if (!ice) return std::unexpected(ice.error());

    // A fixed SSRC on the caps puts it in the offer: a browser matches the stream by it.
    const std::string ssrc = std::to_string(g_random_int_range(1, G_MAXINT32));
    const std::string desc = std::string("appsrc name=mic is-live=true format=time do-timestamp=true caps=") + kCapsPcm +
                             " ! queue max-size-time=200000000 leaky=downstream ! audioconvert ! "
                             "opusenc bitrate=48000 inband-fec=true ! rtpopuspay pt=111 ssrc=" + ssrc + " ! "
                             "application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,"
                             "encoding-params=(string)2,useinbandfec=(string)1,ssrc=(uint)" + ssrc + " ! "
                             "webrtcbin name=w bundle-policy=max-bundle latency=40";
    auto lanzada = lanzar(desc, "No se pudo crear la conexión");
    if (!lanzada) return std::unexpected(lanzada.error());
    GstElement* t = *lanzada;
    auto e = std::make_shared<Enlace>();
    e->id = id;
    e->tuberia = t;
    e->webrtc = gst_bin_get_by_name(GST_BIN(t), "w");
    e->fuente = gst_bin_get_by_name(GST_BIN(t), "mic");
    if (!ice->stun.empty()) g_object_set(e->webrtc, "stun-server", ice->stun.c_str(), nullptr);
    for (const auto& u : ice->turn) {
      gboolean ok = FALSE;
      g_signal_emit_by_name(e->webrtc, "add-turn-server", u.c_str(), &ok);
    }
    // A screen may come in from the other side; this side never sends one.
    GstCaps* caps = gst_caps_from_string(kCapsVp8);
    GstWebRTCRTPTransceiver* tr = nullptr;
    g_signal_emit_by_name(e->webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps, &tr);
    gst_caps_unref(caps);
    if (tr) gst_object_unref(tr);
    conectar_senales(e);
    if (gst_element_set_state(t, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      liberar_enlace(*e);
      return std::unexpected("No se pudo crear la conexión");
    }
    enlaces[id] = e;
    ++n_enlaces;
    ++n_tuberias;
    {
      std::lock_guard l(m_mic);
      destinos.push_back(e);
    }
    arrancar_reloj();
    if (auto r = abrir_mic(); !r) error_enlace(id, r.error());
    return nullptr;
  }

  struct DatosSenal {
    Impl* motor;
    std::weak_ptr<Enlace> enlace;
  };
  void con_datos(const std::shared_ptr<Enlace>& e, const char* nombre, GCallback cb) {
    g_signal_connect_data(e->webrtc, nombre, cb, new DatosSenal{this, e},
                          [](gpointer d, GClosure*) { delete static_cast<DatosSenal*>(d); }, GConnectFlags(0));
  }

  void conectar_senales(const std::shared_ptr<Enlace>& e) {
    con_datos(e, "on-ice-candidate", G_CALLBACK(+[](GstElement*, guint indice, gchar* cand, gpointer d) {
                auto* ds = static_cast<DatosSenal*>(d);
                std::string c = cand ? cand : "";
                ds->motor->de_gstreamer([m = ds->motor, w = ds->enlace, indice, c] {
                  auto e = w.lock();
                  if (!e || !m->enlaces.contains(e->id)) return;
                  Json mid = nullptr;
                  if (e->local && indice < e->local->medios.size()) mid = e->local->medios[indice].mid;
                  m->emitir("rtc-candidato",
                            Json{{"id", e->id}, {"candidate", c}, {"sdpMid", mid}, {"sdpMLineIndex", indice}});
                });
              }));
    con_datos(e, "notify::ice-gathering-state", G_CALLBACK(+[](GstElement* w, GParamSpec*, gpointer d) {
                GstWebRTCICEGatheringState s;
                g_object_get(w, "ice-gathering-state", &s, nullptr);
                if (s != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) return;
                auto* ds = static_cast<DatosSenal*>(d);
                ds->motor->de_gstreamer([m = ds->motor, w = ds->enlace] {
                  auto e = w.lock();
                  if (!e || !m->enlaces.contains(e->id)) return;
                  m->emitir("rtc-candidato",
                            Json{{"id", e->id}, {"candidate", ""}, {"sdpMid", nullptr}, {"sdpMLineIndex", nullptr}});
                });
              }));
    con_datos(e, "notify::connection-state", G_CALLBACK(+[](GstElement* w, GParamSpec*, gpointer d) {
                GstWebRTCPeerConnectionState s;
                g_object_get(w, "connection-state", &s, nullptr);
                auto* ds = static_cast<DatosSenal*>(d);
                ds->motor->de_gstreamer([m = ds->motor, w = ds->enlace, s] {
                  auto e = w.lock();
                  if (e && m->enlaces.contains(e->id)) m->al_estado(e, s);
                });
              }));
    con_datos(e, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer d) {
                auto* ds = static_cast<DatosSenal*>(d);
                if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
                if (auto e = ds->enlace.lock()) ds->motor->al_pad(e, pad);
              }));
    con_datos(e, "on-new-transceiver", G_CALLBACK(+[](GstElement*, GstWebRTCRTPTransceiver* tr, gpointer) {
                // Sections a remote offer adds: a screen comes in as VP8; nothing is sent on them.
                GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
                g_object_get(tr, "kind", &kind, nullptr);
                if (kind == GST_WEBRTC_KIND_VIDEO) {
                  GstCaps* c = gst_caps_from_string(kCapsVp8);
                  g_object_set(tr, "codec-preferences", c, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY,
                               nullptr);
                  gst_caps_unref(c);
                }
              }));
    GstBus* bus = gst_element_get_bus(e->tuberia);
    GSource* src = gst_bus_create_watch(bus);
    g_source_set_callback(src, fuente_bus(+[](GstBus*, GstMessage* msg, gpointer d) -> gboolean {
                            auto* ds = static_cast<DatosSenal*>(d);
                            auto e = ds->enlace.lock();
                            if (!e) return G_SOURCE_REMOVE;
                            if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ELEMENT) {
                              if (auto n = nivel_de(msg)) {
                                e->nivel = *n;
                                e->hay_nivel = true;
                              }
                            } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
                              ds->motor->fallar(e, "Se cortó la conexión de la llamada");
                              return G_SOURCE_REMOVE;
                            }
                            return G_SOURCE_CONTINUE;
                          }),
                          new DatosSenal{this, e}, [](gpointer d) { delete static_cast<DatosSenal*>(d); });
    e->vigia = g_source_attach(src, ctx);
    g_source_unref(src);
    gst_object_unref(bus);
  }

  // A broken link stops at once and tells the page; the entry stays until the page closes it.
  void fallar(const std::shared_ptr<Enlace>& e, const std::string& mensaje) {
    if (!e->tuberia) return;
    error_enlace(e->id, mensaje);
    quitar_de_mic(e);
    liberar_enlace(*e);
    --n_tuberias;
    e->estado = "failed";
    emitir("rtc-estado", Json{{"id", e->id}, {"estado", "failed"}});
  }

  void al_estado(const std::shared_ptr<Enlace>& e, GstWebRTCPeerConnectionState s) {
    if (!e->tuberia) return;
    if (s == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED && !e->verificado) {
      if (!verificar(*e)) {
        fallar(e, "El certificado del otro participante no coincide con su descripción");
        return;
      }
      e->verificado = true;
    }
    const std::string n = nombre_estado(s);
    if (n == e->estado) return;
    e->estado = n;
    emitir("rtc-estado", Json{{"id", e->id}, {"estado", n}});
  }

  // The DTLS peer must own the certificate the remote description named.
  bool verificar(Enlace& e) {
    if (!e.remota) return false;
    GstWebRTCRTPTransceiver* tr = nullptr;
    g_signal_emit_by_name(e.webrtc, "get-transceiver", 0, &tr);
    if (!tr) return false;
    GstWebRTCRTPReceiver* rx = nullptr;
    g_object_get(tr, "receiver", &rx, nullptr);
    gst_object_unref(tr);
    if (!rx) return false;
    GstWebRTCDTLSTransport* dtls = nullptr;
    g_object_get(rx, "transport", &dtls, nullptr);
    gst_object_unref(rx);
    if (!dtls) return false;
    gchar* pem = nullptr;
    g_object_get(dtls, "remote-certificate", &pem, nullptr);
    gst_object_unref(dtls);
    const std::string h = huella_de_pem(pem ? pem : "");
    g_free(pem);
    return !h.empty() && h == e.remota->huella;
  }

  void al_pad(const std::shared_ptr<Enlace>& e, GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const std::string media = gst_structure_get_string(s, "media") ? gst_structure_get_string(s, "media") : "";
    const std::string codec =
        gst_structure_get_string(s, "encoding-name") ? gst_structure_get_string(s, "encoding-name") : "";
    gst_caps_unref(caps);
    std::string desc;
    if (media == "audio" && g_ascii_strcasecmp(codec.c_str(), "OPUS") == 0) {
      desc = "rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample ! level interval=100000000 ! "
             "volume name=volumen ! audioconvert ! audioresample ! " +
             descripcion_salida();
    } else if (media == "video" && g_ascii_strcasecmp(codec.c_str(), "VP8") == 0) {
      desc = "rtpvp8depay request-keyframe=true wait-for-keyframe=true ! appsink name=cuadros sync=false "
             "max-buffers=30 drop=true";
    } else {
      desc = "fakesink sync=false";
    }
    GError* err = nullptr;
    GstElement* bin = gst_parse_bin_from_description(desc.c_str(), TRUE, &err);
    if (!bin || err) {
      g_clear_error(&err);
      if (bin) gst_object_unref(bin);
      return;
    }
    gst_bin_add(GST_BIN(e->tuberia), bin);
    GstPad* entrada = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, entrada);
    gst_object_unref(entrada);
    if (GstElement* v = gst_bin_get_by_name(GST_BIN(bin), "volumen")) {
      std::lock_guard l(e->m);
      g_object_set(v, "volume", e->volumen, "mute", sordo ? TRUE : FALSE, nullptr);
      e->volumenes.push_back(v);
    }
    bool video = false;
    if (GstElement* a = gst_bin_get_by_name(GST_BIN(bin), "cuadros")) {
      GstAppSinkCallbacks cb{};
      cb.new_sample = &Impl::cuadro;
      gst_app_sink_set_callbacks(GST_APP_SINK(a), &cb, e.get(), nullptr);
      std::lock_guard l(e->m);
      e->videos.push_back(a);
      e->video_activo = true;
      video = true;
    }
    gst_element_sync_state_with_parent(bin);
    de_gstreamer([m = this, w = std::weak_ptr<Enlace>(e), video] {
      auto e = w.lock();
      if (!e || !m->enlaces.contains(e->id)) return;
      m->emitir("rtc-pista", Json{{"id", e->id}, {"tipo", video ? "video" : "audio"}, {"activa", true}});
      if (video) m->pedir_clave(*e);
    });
  }

  // One received VP8 frame to the page: flags (bit 0: key frame), sequence number (u32 LE, from 1),
  // time stamp in microseconds (u64 LE), then the frame.
  static GstFlowReturn cuadro(GstAppSink* s, gpointer d) {
    auto* e = static_cast<Enlace*>(d);
    GstSample* muestra = gst_app_sink_pull_sample(s);
    if (!muestra) return GST_FLOW_OK;
    GstBuffer* b = gst_sample_get_buffer(muestra);
    GstMapInfo mi;
    if (b && gst_buffer_map(b, &mi, GST_MAP_READ)) {
      // VP8's own header: bit 0 of the first byte clear means a key frame.
      const bool clave = mi.size > 0 && (mi.data[0] & 1) == 0;
      std::shared_ptr<host::CanalPagina> canal;
      std::vector<std::uint8_t> msg;
      {
        std::lock_guard l(e->m);
        if (clave) e->clave_vista = true;
        if (e->canal && e->clave_vista) {
          canal = e->canal;
          const std::uint32_t n = ++e->secuencia;
          const GstClockTime pts = GST_BUFFER_PTS(b);
          const std::uint64_t us = GST_CLOCK_TIME_IS_VALID(pts) ? pts / 1000 : 0;
          msg.resize(13 + mi.size);
          msg[0] = clave ? 1 : 0;
          for (int i = 0; i < 4; ++i) msg[1 + i] = static_cast<std::uint8_t>(n >> (8 * i));
          for (int i = 0; i < 8; ++i) msg[5 + i] = static_cast<std::uint8_t>(us >> (8 * i));
          std::copy(mi.data, mi.data + mi.size, msg.begin() + 13);
        }
      }
      gst_buffer_unmap(b, &mi);
      if (canal) canal->enviar(std::move(msg));
    }
    gst_sample_unref(muestra);
    return GST_FLOW_OK;
  }

  void pedir_clave(Enlace& e) {
    std::vector<GstElement*> vs;
    {
      std::lock_guard l(e.m);
      e.clave_vista = false;
      for (auto* v : e.videos) vs.push_back(GST_ELEMENT(gst_object_ref(v)));
    }
    // Pushed from the appsink's pad it travels upstream to the RTP session, which asks the sender
    // for a key frame (PLI).
    for (auto* v : vs) {
      GstPad* p = gst_element_get_static_pad(v, "sink");
      gst_pad_push_event(p, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM,
                                                 gst_structure_new("GstForceKeyUnit", "all-headers", G_TYPE_BOOLEAN,
                                                                   TRUE, nullptr)));
      gst_object_unref(p);
      gst_object_unref(v);
    }
  }

  void quitar_de_mic(const std::shared_ptr<Enlace>& e) {
    std::lock_guard l(m_mic);
    std::erase(destinos, e);
  }

  void liberar_enlace(Enlace& e) {
    if (e.vigia) {
      if (GSource* s = g_main_context_find_source_by_id(ctx, e.vigia)) g_source_destroy(s);
      e.vigia = 0;
    }
    if (e.tuberia) gst_element_set_state(e.tuberia, GST_STATE_NULL);
    std::shared_ptr<host::CanalPagina> canal;
    {
      std::lock_guard l(e.m);
      for (auto* v : e.volumenes) gst_object_unref(v);
      for (auto* v : e.videos) gst_object_unref(v);
      e.volumenes.clear();
      e.videos.clear();
      if (e.video_activo) canal = e.canal;
      e.video_activo = false;
    }
    if (canal) canal->enviar({});
    if (e.webrtc) {
      g_signal_handlers_disconnect_matched(e.webrtc, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, nullptr);
      gst_object_unref(e.webrtc);
    }
    if (e.fuente) gst_object_unref(e.fuente);
    if (e.tuberia) gst_object_unref(e.tuberia);
    e.webrtc = e.fuente = e.tuberia = nullptr;
  }

  void cerrar(const std::string& id) {
    auto it = enlaces.find(id);
    if (it == enlaces.end()) return;
    auto e = it->second;
    enlaces.erase(it);
    --n_enlaces;
    quitar_de_mic(e);
    if (e->tuberia) {
      liberar_enlace(*e);
      --n_tuberias;
    }
    if (enlaces.empty()) {
      cerrar_mic();
      parar_reloj();
    }
  }

  // ---- negotiation

  void negociar(const std::shared_ptr<Enlace>& e, bool oferta, const Json& args, std::function<void(Resultado)> r) {
    if (!e->tuberia) return r(std::unexpected("La conexión está cerrada"));
    GstWebRTCSignalingState st;
    g_object_get(e->webrtc, "signaling-state", &st, nullptr);
    if (oferta && st != GST_WEBRTC_SIGNALING_STATE_STABLE)
      return r(std::unexpected("La conexión está a mitad de una negociación"));
    if (!oferta && st != GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER)
      return r(std::unexpected("No hay una oferta que responder"));
    GstStructure* opciones = nullptr;
    if (oferta && args.value("iceRestart", false) == true)
      opciones = gst_structure_new("opciones", "ice-restart", G_TYPE_BOOLEAN, TRUE, nullptr);
    ocupar();
    std::weak_ptr<Enlace> w = e;
    auto* self = this;
    GstPromise* p = promesa([self, w, oferta, r](GstPromise* p) {
      GstWebRTCSessionDescription* d = nullptr;
      std::optional<std::string> fallo = error_de_promesa(p);
      if (!fallo) {
        const GstStructure* rep = gst_promise_get_reply(p);
        if (!rep || !gst_structure_get(rep, oferta ? "offer" : "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &d,
                                       nullptr))
          fallo = "sin descripción";
      }
      self->de_gstreamer([self, w, oferta, r, d, fallo] {
        auto e = w.lock();
        if (fallo || !e || !e->tuberia) {
          if (d) gst_webrtc_session_description_free(d);
          self->liberar();
          return r(std::unexpected(oferta ? "No se pudo crear la oferta" : "No se pudo crear la respuesta"));
        }
        self->poner_local(e, d, r);
      });
    });
    g_signal_emit_by_name(e->webrtc, oferta ? "create-offer" : "create-answer", opciones, p);
    gst_promise_unref(p);
    if (opciones) gst_structure_free(opciones);
  }

  // Takes ownership of d; answers the page with it once it is the local description.
  void poner_local(const std::shared_ptr<Enlace>& e, GstWebRTCSessionDescription* d, std::function<void(Resultado)> r) {
    const bool oferta = d->type == GST_WEBRTC_SDP_TYPE_OFFER;
    std::string sdp = texto_sdp(d);
    if (!oferta && !e->rol.empty()) {
      // webrtcbin answers "active" every time; a renegotiation keeps the role of the first one.
      sdp = con_rol(sdp, e->rol);
      GstSDPMessage* msg = nullptr;
      if (gst_sdp_message_new_from_text(sdp.c_str(), &msg) == GST_SDP_OK) {
        gst_webrtc_session_description_free(d);
        d = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, msg);
      } else if (msg) {
        gst_sdp_message_free(msg);
      }
    }
    auto resumen = revisar_descripcion(sdp);
    if (!oferta && e->rol.empty() && resumen) e->rol = resumen->setup;
    std::string pagina = sdp;
    if (!oferta && e->remota) {
      const auto& medios = e->remota->medios;
      pagina = con_direcciones(sdp, [&](std::size_t i, std::string_view m) -> std::optional<std::string> {
        if (m != "video" || i >= medios.size() || medios[i].rechazado) return std::nullopt;
        return medios[i].envia ? "recvonly" : "inactive";
      });
    }
    std::weak_ptr<Enlace> w = e;
    auto* self = this;
    GstPromise* p = promesa([self, w, r, pagina, oferta, resumen](GstPromise* p) {
      auto fallo = error_de_promesa(p);
      self->de_gstreamer([self, w, r, pagina, oferta, resumen, fallo] {
        self->liberar();
        auto e = w.lock();
        if (fallo || !e || !e->tuberia) return r(std::unexpected("No se pudo usar la descripción local"));
        if (resumen) e->local = *resumen;
        r(Json{{"type", oferta ? "offer" : "answer"}, {"sdp", pagina}});
      });
    });
    g_signal_emit_by_name(e->webrtc, "set-local-description", d, p);
    gst_promise_unref(p);
    gst_webrtc_session_description_free(d);
  }

  void remota(const std::shared_ptr<Enlace>& e, const Json& args, std::function<void(Resultado)> r) {
    if (!e->tuberia) return r(std::unexpected("La conexión está cerrada"));
    const auto tipo = args.find("type");
    const auto sdp = args.find("sdp");
    if (tipo == args.end() || !tipo->is_string() || (*tipo != "offer" && *tipo != "answer"))
      return r(std::unexpected("El tipo de descripción es inválido"));
    if (sdp == args.end() || !sdp->is_string()) return r(std::unexpected("La descripción está vacía"));
    const bool oferta = *tipo == "offer";
    const std::string& texto = sdp->get_ref<const std::string&>();
    auto d = revisar_descripcion(texto);
    if (!d) return r(std::unexpected(d.error()));
    GstWebRTCSignalingState st;
    g_object_get(e->webrtc, "signaling-state", &st, nullptr);
    if (oferta && st != GST_WEBRTC_SIGNALING_STATE_STABLE)
      return r(std::unexpected("La conexión está a mitad de una negociación"));
    if (!oferta) {
      if (st != GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER || !e->local)
        return r(std::unexpected("Llegó una respuesta sin oferta pendiente"));
      if (auto ok = revisar_respuesta(*e->local, *d); !ok) return r(std::unexpected(ok.error()));
    }
    // The transport is set up once: a later description may not swap the peer's certificate.
    if (e->remota && e->remota->huella != d->huella)
      return r(std::unexpected("El certificado del otro participante cambió a mitad de la llamada"));
    // webrtcbin 1.22 refuses to change a transceiver's direction once negotiated, and a browser
    // flips its screen section between sending and not on every share. So webrtcbin always sees the
    // peer sending on video sections (its own side stays receive-only); the real directions are kept
    // in the summary and written back into the answers the page sends.
    const std::string para_gst = con_direcciones(texto, [&](std::size_t i, std::string_view m) -> std::optional<std::string> {
      if (m == "video" && i < d->medios.size() && !d->medios[i].rechazado) return "sendonly";
      return std::nullopt;
    });
    GstSDPMessage* msg = nullptr;
    if (gst_sdp_message_new_from_text(para_gst.c_str(), &msg) != GST_SDP_OK) {
      if (msg) gst_sdp_message_free(msg);
      return r(std::unexpected("La descripción está mal formada"));
    }
    GstWebRTCSessionDescription* desc =
        gst_webrtc_session_description_new(oferta ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, msg);
    ocupar();
    std::weak_ptr<Enlace> w = e;
    auto* self = this;
    Descripcion resumen = *d;
    GstPromise* p = promesa([self, w, r, resumen](GstPromise* p) {
      auto fallo = error_de_promesa(p);
      self->de_gstreamer([self, w, r, resumen, fallo] {
        self->liberar();
        auto e = w.lock();
        if (!e || !e->tuberia) return r(std::unexpected("La conexión está cerrada"));
        if (fallo) return r(std::unexpected("No se pudo usar la descripción del otro participante"));
        if (e->rol.empty() && resumen.setup == "active") e->rol = "passive";
        if (e->rol.empty() && resumen.setup == "passive") e->rol = "active";
        e->remota = resumen;
        self->revisar_video(*e);
        r(nullptr);
      });
    });
    g_signal_emit_by_name(e->webrtc, "set-remote-description", desc, p);
    gst_promise_unref(p);
    gst_webrtc_session_description_free(desc);
  }

  // The share ended when no video section is sent any more.
  void revisar_video(Enlace& e) {
    const bool envia = std::any_of(e.remota->medios.begin(), e.remota->medios.end(),
                                   [](const Medio& m) { return m.tipo == "video" && m.envia && !m.rechazado; });
    std::shared_ptr<host::CanalPagina> canal;
    {
      std::lock_guard l(e.m);
      if (envia || !e.video_activo) return;
      e.video_activo = false;
      canal = e.canal;
    }
    if (canal) canal->enviar({});
    emitir("rtc-pista", Json{{"id", e.id}, {"tipo", "video"}, {"activa", false}});
  }

  Resultado candidato(Enlace& e, const Json& args) {
    if (!e.tuberia) return std::unexpected("La conexión está cerrada");
    if (!e.remota) return std::unexpected("La conexión todavía no tiene la descripción del otro participante");
    const auto c = args.find("candidate");
    if (c != args.end() && c->is_string() && c->get_ref<const std::string&>().empty()) return nullptr;
    auto r = revisar_candidato(args, *e.remota);
    if (!r) return std::unexpected(r.error());
    g_signal_emit_by_name(e.webrtc, "add-ice-candidate", r->indice, r->linea.c_str());
    return nullptr;
  }

  void estadisticas(const std::shared_ptr<Enlace>& e, std::function<void(Resultado)> r) {
    if (!e->tuberia) return r(std::unexpected("La conexión está cerrada"));
    ocupar();
    auto* self = this;
    const std::uint64_t mic = e->bytes_mic;
    GstPromise* p = promesa([self, r, mic](GstPromise* p) {
      Json s{{"bytesEnviados", 0}, {"bytesRecibidos", 0}, {"paquetesEnviados", 0}, {"paquetesRecibidos", 0},
             {"paquetesPerdidos", 0}, {"bytesMicrofono", mic}};
      if (!error_de_promesa(p)) {
        if (const GstStructure* rep = gst_promise_get_reply(p)) {
          gst_structure_foreach(
              rep,
              [](GQuark, const GValue* v, gpointer d) -> gboolean {
                auto& s = *static_cast<Json*>(d);
                if (!GST_VALUE_HOLDS_STRUCTURE(v)) return TRUE;
                const GstStructure* st = gst_value_get_structure(v);
                GstWebRTCStatsType tipo;
                if (!gst_structure_get(st, "type", GST_TYPE_WEBRTC_STATS_TYPE, &tipo, nullptr)) return TRUE;
                guint64 u = 0;
                guint pq = 0;
                gint perdidos = 0;
                if (tipo == GST_WEBRTC_STATS_INBOUND_RTP) {
                  if (gst_structure_get_uint64(st, "bytes-received", &u)) s["bytesRecibidos"] = s["bytesRecibidos"].get<std::uint64_t>() + u;
                  if (gst_structure_get_uint64(st, "packets-received", &u)) s["paquetesRecibidos"] = s["paquetesRecibidos"].get<std::uint64_t>() + u;
                  else if (gst_structure_get_uint(st, "packets-received", &pq)) s["paquetesRecibidos"] = s["paquetesRecibidos"].get<std::uint64_t>() + pq;
                  if (gst_structure_get_int(st, "packets-lost", &perdidos) && perdidos > 0)
                    s["paquetesPerdidos"] = s["paquetesPerdidos"].get<std::uint64_t>() + static_cast<std::uint64_t>(perdidos);
                } else if (tipo == GST_WEBRTC_STATS_OUTBOUND_RTP) {
                  if (gst_structure_get_uint64(st, "bytes-sent", &u)) s["bytesEnviados"] = s["bytesEnviados"].get<std::uint64_t>() + u;
                  if (gst_structure_get_uint64(st, "packets-sent", &u)) s["paquetesEnviados"] = s["paquetesEnviados"].get<std::uint64_t>() + u;
                  else if (gst_structure_get_uint(st, "packets-sent", &pq)) s["paquetesEnviados"] = s["paquetesEnviados"].get<std::uint64_t>() + pq;
                }
                return TRUE;
              },
              &s);
        }
      }
      self->de_gstreamer([self, r, s] {
        self->liberar();
        r(s);
      });
    });
    g_signal_emit_by_name(e->webrtc, "get-stats", nullptr, p);
    gst_promise_unref(p);
  }

  // ---- devices

  Json dispositivos() {
    Json mics = Json::array(), salidas = Json::array();
    GstDeviceMonitor* mon = gst_device_monitor_new();
    gst_device_monitor_add_filter(mon, "Audio/Source", nullptr);
    gst_device_monitor_add_filter(mon, "Audio/Sink", nullptr);
    if (gst_device_monitor_start(mon)) {
      GList* lista = gst_device_monitor_get_devices(mon);
      for (GList* l = lista; l; l = l->next) {
        auto* dev = GST_DEVICE(l->data);
        GstStructure* props = gst_device_get_properties(dev);
        const gchar* clase = props ? gst_structure_get_string(props, "device.class") : nullptr;
        // The PulseAudio name is what pulsesrc/pulsesink take as `device`.
        GstElement* el = gst_device_create_element(dev, nullptr);
        gchar* id = nullptr;
        if (el) {
          const gchar* f = GST_OBJECT_NAME(gst_element_get_factory(el));
          if (g_str_equal(f, "pulsesrc") || g_str_equal(f, "pulsesink")) g_object_get(el, "device", &id, nullptr);
        }
        gchar* nombre = gst_device_get_display_name(dev);
        if (id && nombre) {
          Json d{{"id", id}, {"nombre", nombre}};
          if (gst_device_has_classes(dev, "Audio/Source")) {
            if (!clase || !g_str_equal(clase, "monitor")) mics.push_back(d);
          } else if (gst_device_has_classes(dev, "Audio/Sink")) {
            salidas.push_back(d);
          }
        }
        g_free(nombre);
        g_free(id);
        if (el) gst_object_unref(el);
        if (props) gst_structure_free(props);
      }
      g_list_free_full(lista, gst_object_unref);
      gst_device_monitor_stop(mon);
    }
    gst_object_unref(mon);
    return Json{{"microfonos", mics}, {"salidas", salidas}};
  }

  static std::expected<std::optional<std::string>, std::string> id_dispositivo(const Json& args) {
    const auto it = args.find("id");
    if (it == args.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string() || it->get_ref<const std::string&>().empty() || it->get_ref<const std::string&>().size() > 512)
      return std::unexpected("El dispositivo es inválido");
    const auto& s = it->get_ref<const std::string&>();
    if (!std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20; }))
      return std::unexpected("El dispositivo es inválido");
    return std::optional<std::string>(s);
  }

  Resultado microfono(const Json& args) {
    auto id = id_dispositivo(args);
    if (!id) return std::unexpected(id.error());
    mic_id = *id;
    if (!mic) return nullptr;
    // During a call the new device takes over at once; a failure to start it is reported as
    // "rtc-error" like any microphone failure.
    auto t = armar_mic();
    if (!t) return std::unexpected("No se pudo usar ese micrófono");
    cerrar_mic();
    arrancar_mic(*t);
    return nullptr;
  }

  Resultado salida(const Json& args) {
    auto id = id_dispositivo(args);
    if (!id) return std::unexpected(id.error());
    salida_id = *id;
    if (!opciones.salida.empty()) return nullptr;
    // Playing voices move to the new device.
    for (auto& [_, e] : enlaces) {
      std::lock_guard l(e->m);
      for (auto* v : e->volumenes) {
        GstObject* bin = gst_object_get_parent(GST_OBJECT(v));
        if (!bin) continue;
        GstIterator* it = gst_bin_iterate_sinks(GST_BIN(bin));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
          GstElement* s = GST_ELEMENT(g_value_get_object(&item));
          if (g_object_class_find_property(G_OBJECT_GET_CLASS(s), "device"))
            g_object_set(s, "device", salida_id ? salida_id->c_str() : nullptr, nullptr);
          g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        gst_object_unref(bin);
      }
    }
    return nullptr;
  }

  void poner_volumenes() {
    for (auto& [_, e] : enlaces) {
      std::lock_guard l(e->m);
      for (auto* v : e->volumenes) g_object_set(v, "volume", e->volumen, "mute", sordo ? TRUE : FALSE, nullptr);
    }
  }

  // ---- commands

  void ejecutar(const std::string& op, const Json& args, std::shared_ptr<host::CanalPagina> canal,
                std::function<void(Resultado)> r) {
    auto e_args = [&](const char* clave) -> std::optional<bool> {
      const auto it = args.find(clave);
      if (it == args.end() || !it->is_boolean()) return std::nullopt;
      return it->get<bool>();
    };
    if (op == "crear") {
      auto res = crear(args);
      if (res && canal) {
        auto& e = enlaces.at(args["id"].get<std::string>());
        std::lock_guard l(e->m);
        e->canal = std::move(canal);
      }
      return r(res);
    }
    if (op == "cerrar") {
      const auto it = args.find("id");
      if (it == args.end() || !it->is_string() || !id_valido(it->get_ref<const std::string&>()))
        return r(std::unexpected("El identificador de la conexión es inválido"));
      cerrar(it->get<std::string>());
      return r(nullptr);
    }
    if (op == "cerrar_todos") {
      std::vector<std::string> ids;
      for (auto& [id, _] : enlaces) ids.push_back(id);
      for (auto& id : ids) cerrar(id);
      return r(nullptr);
    }
    if (op == "dispositivos") return r(dispositivos());
    if (op == "microfono") return r(microfono(args));
    if (op == "salida") return r(salida(args));
    if (op == "silenciar") {
      auto v = e_args("silenciado");
      if (!v) return r(std::unexpected("Falta indicar si el micrófono queda silenciado"));
      silenciado = *v;
      if (mic) {
        GstElement* sil = gst_bin_get_by_name(GST_BIN(mic), "silencio");
        g_object_set(sil, "mute", silenciado ? TRUE : FALSE, nullptr);
        gst_object_unref(sil);
      }
      return r(nullptr);
    }
    if (op == "ensordecer") {
      auto v = e_args("sordo");
      if (!v) return r(std::unexpected("Falta indicar si se deja de escuchar"));
      sordo = *v;
      poner_volumenes();
      return r(nullptr);
    }
    if (op == "niveles") return r(niveles());
    std::string error;
    auto e = buscar(args, error);
    if (!e) return r(std::unexpected(error));
    if (op == "oferta") return negociar(e, true, args, std::move(r));
    if (op == "respuesta") return negociar(e, false, args, std::move(r));
    if (op == "remota") return remota(e, args, std::move(r));
    if (op == "candidato") return r(candidato(*e, args));
    if (op == "estadisticas") return estadisticas(e, std::move(r));
    if (op == "volumen") {
      const auto it = args.find("volumen");
      if (it == args.end() || !it->is_number()) return r(std::unexpected("El volumen es inválido"));
      const double v = it->get<double>();
      if (!std::isfinite(v)) return r(std::unexpected("El volumen es inválido"));
      {
        std::lock_guard l(e->m);
        e->volumen = std::clamp(v, 0.0, 1.0);
      }
      poner_volumenes();
      return r(nullptr);
    }
    if (op == "video") {
      bool activo;
      {
        std::lock_guard l(e->m);
        e->canal = std::move(canal);
        e->secuencia = 0;
        activo = e->video_activo && e->canal;
      }
      if (activo) pedir_clave(*e);
      return r(nullptr);
    }
    if (op == "fotograma_clave") {
      pedir_clave(*e);
      return r(nullptr);
    }
    r(std::unexpected("Command " + op + " not found"));
  }
};

Motor::Motor(Emisor emitir, Opciones opciones) : p_(std::make_shared<Impl>(std::move(emitir), std::move(opciones))) {}

Motor::~Motor() {
  // Every link goes before the thread does.
  ejecutar("cerrar_todos");
  std::thread h;
  {
    std::unique_lock l(p_->m);
    if (p_->activo) {
      p_->activo = false;
      g_main_loop_quit(p_->loop);
    }
    h = std::move(p_->hilo);
  }
  if (h.joinable()) h.join();
}

void Motor::ejecutar(std::string_view op, const Json& args, std::shared_ptr<host::CanalPagina> canal,
                     std::function<void(Resultado)> responder) {
  // Answered without starting the engine.
  if (op == "capacidades") return responder(Json{{"audio", true}, {"video", Json::array({"VP8"})}});
  if (op == "recuento") {
    const auto r = recuento();
    return responder(Json{{"enlaces", r.enlaces}, {"tuberias", r.tuberias}, {"hilos", r.hilos}});
  }
  if (std::find(kComandos.begin(), kComandos.end(), op) == kComandos.end())
    return responder(std::unexpected("Command " + std::string(kPrefijo) + std::string(op) + " not found"));
  if (!args.is_object()) return responder(std::unexpected("Los datos del pedido son inválidos"));
  p_->en_motor([p = p_.get(), op = std::string(op), args, canal = std::move(canal), responder = std::move(responder)] {
    p->ejecutar(op, args, canal, responder);
  });
}

Resultado Motor::ejecutar(std::string_view op, const Json& args, std::shared_ptr<host::CanalPagina> canal) {
  auto prom = std::make_shared<std::promise<Resultado>>();
  auto fut = prom->get_future();
  ejecutar(op, args, std::move(canal), [prom](Resultado r) { prom->set_value(std::move(r)); });
  return fut.get();
}

Recuento Motor::recuento() const {
  std::unique_lock l(p_->m);
  return {p_->n_enlaces, p_->n_tuberias, p_->activo ? 1u : 0u};
}

}  // namespace tarvelan::rtc
