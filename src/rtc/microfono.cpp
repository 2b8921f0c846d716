// The microphone: one pipeline in use, opened when the page asks for it and kept until the page lets
// it go. A device counts as open once its first sound arrived; a new one is opened beside the old,
// which goes only then, so a device that fails leaves the call with the one it had. Its sound runs
// through echo cancellation (against the playback mix), noise suppression and gain control, then
// its meter and mute, and a copy of every buffer goes to each link whose peer was verified.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "rtc/interno.h"

namespace tarvelan::rtc {

namespace {

// A device that plays but never delivers sound is given up after this many seconds of playing. The
// time its pipeline takes to start (the audio server's connection, the mix's clock), which a loaded
// machine stretches, does not count; a start that never ends is given up after kTopeMicS in all.
constexpr unsigned kPlazoMicS = 10;
constexpr unsigned kTopeMicS = 60;
// The delay estimate every this many capture buffers (0.5 s).
constexpr unsigned kBloquesEstimacion = 50;
// The lag the estimate finds, past the mix's own latency, for the canceller told 0 ms more
// (canceller 1): 10–50 ms in this engine's rooms, where the bank alone chose.
constexpr int kBaseEco = 20;

std::size_t canceller_para(int lag, int base) {
  const int k = 1 + static_cast<int>(std::lround(static_cast<double>(lag - base) / kPasoEco));
  return static_cast<std::size_t>(std::clamp(k, 1, static_cast<int>(kCanceladores) - 1));
}

// A capture time this far from where the last buffer ended is a new timeline (another device, a
// device that stalled): the links anchor it again.
constexpr GstClockTime kSaltoMic = 200 * GST_MSECOND;

std::string motivo(GstMessage* msg) {
  GError* e = nullptr;
  gst_message_parse_error(msg, &e, nullptr);
  std::string t = e && e->message && *e->message ? e->message : "error del micrófono";
  g_clear_error(&e);
  return t;
}

}  // namespace

// Its blocks come every 10 ms. The device's buffer holds 1 s, which is also how far its sound may
// come behind the pipeline's clock (a loaded audio server) before the source moves its timestamps on
// by the whole lag, though no sound was lost: every later sound then claimed to be heard that much
// later, the echo cancellers (which pair it with the loudspeaker by those stamps) lost the echo, and
// it came through for seconds until the delay estimate found it again. With 200 ms the stamps moved
// 240–280 ms in the middle of three calls in five on two busy cores.
std::string descripcion_pulsesrc(const std::optional<std::string>& id) {
  std::string d = "pulsesrc buffer-time=1000000 latency-time=10000";
  if (id) d += " device=" + citar(*id);
  return d;
}

// The device's stamps, kept no later than each block's arrival (sellos_mic.h): everything after them
// (the cancellers, the delay estimate, the links) reads them.
void sellar_mic(GstElement* tuberia) {
  GstElement* llegada = gst_bin_get_by_name(GST_BIN(tuberia), "llegada");
  GstPad* entrada = gst_element_get_static_pad(llegada, "sink");
  gst_pad_add_probe(
      entrada, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad* pad, GstPadProbeInfo* info, gpointer d) -> GstPadProbeReturn {
        auto& sellos = *static_cast<SellosMic*>(d);
        GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
        const GstClockTime ahora = gst_element_get_current_running_time(GST_PAD_PARENT(pad));
        if (!GST_BUFFER_PTS_IS_VALID(b) || !GST_BUFFER_DURATION_IS_VALID(b) || !GST_CLOCK_TIME_IS_VALID(ahora))
          return GST_PAD_PROBE_OK;
        const std::int64_t antes = sellos.atraso();
        const std::int64_t pts = sellos.sellar(static_cast<std::int64_t>(GST_BUFFER_PTS(b)),
                                               static_cast<std::int64_t>(GST_BUFFER_DURATION(b)), static_cast<std::int64_t>(ahora));
        if (sellos.atraso() != antes)
          GST_INFO("the microphone's stamps ran %" G_GINT64_FORMAT " ms ahead of its sound: moved back", sellos.atraso() / SellosMic::kMs);
        if (pts == static_cast<std::int64_t>(GST_BUFFER_PTS(b))) return GST_PAD_PROBE_OK;
        b = gst_buffer_make_writable(b);
        GST_BUFFER_PTS(b) = static_cast<GstClockTime>(std::max<std::int64_t>(pts, 0));
        GST_PAD_PROBE_INFO_DATA(info) = b;
        return GST_PAD_PROBE_OK;
      },
      new SellosMic, [](gpointer d) { delete static_cast<SellosMic*>(d); });
  gst_object_unref(entrada);
  gst_object_unref(llegada);
}

std::string Motor::Impl::descripcion_mic(const std::optional<std::string>& id) const {
  return opciones.microfono.empty() ? descripcion_pulsesrc(id) : opciones.microfono;
}

std::expected<std::shared_ptr<Captura>, std::string> Motor::Impl::armar_mic(const std::optional<std::string>& id) {
  auto c = std::make_shared<Captura>();
  c->motor = this;
  c->yo = c;
  c->id = id;
  // Echo cancellation, then noise suppression and gain control. The cancellers hear the loudspeaker
  // through probes on the playback mix, which must exist before they start; their probes are named
  // when they start: the mix may have started again on another output by then. Several cancellers
  // run side by side, each told another delay past what the timestamps show (EleccionEco); the
  // canceller's own delay search (delay-agnostic) did not find a room's hidden 50 ms or more, and
  // the echo went through untouched.
  std::string proceso;
  if (opciones.procesar && abrir_mezcla()) {
    c->sonda = mic && mic->sonda == 0 ? 1 : 0;
    proceso = " ! tee name=cancelar  funnel name=oido forward-sticky-events=false ! webrtcdsp name=proceso echo-cancel=false high-pass-filter=false";
  } else if (opciones.procesar) {
    proceso = " ! webrtcdsp name=proceso echo-cancel=false";
  }
  std::string cancelar;
  if (c->sonda >= 0)
    for (std::size_t k = 0; k < kCanceladores; ++k)
      cancelar += " cancelar. ! webrtcdsp name=eco" + std::to_string(k) + " delay-agnostic=" + (k ? "false" : "true") +
                  " noise-suppression=false gain-control=false echo-suppression-level=low ! oido.";
  const std::string desc = descripcion_mic(id) + " ! audioconvert name=llegada ! audioresample ! " + kCapsPcm + proceso +
                           " ! level name=nivel interval=100000000 ! volume name=silencio ! "
                           "appsink name=pcm sync=false max-buffers=20 drop=true" +
                           cancelar;
  auto lanzada = lanzar(desc, "No se pudo usar el micrófono");
  if (!lanzada) return std::unexpected(lanzada.error());
  c->tuberia = *lanzada;
  GstElement* sil = gst_bin_get_by_name(GST_BIN(c->tuberia), "silencio");
  g_object_set(sil, "mute", silenciado ? TRUE : FALSE, nullptr);
  gst_object_unref(sil);
  // A device that fails to open ends the stream before any format was set; the meter then posts its
  // reading for a rate of 0 (GStreamer criticals). The failure still arrives on the bus.
  GstElement* nivel = gst_bin_get_by_name(GST_BIN(c->tuberia), "nivel");
  GstPad* entrada = gst_element_get_static_pad(nivel, "sink");
  gst_pad_add_probe(
      entrada, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
      [](GstPad* pad, GstPadProbeInfo* info, gpointer) -> GstPadProbeReturn {
        const bool fin_sin_formato =
            GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS && !gst_pad_has_current_caps(pad);
        return fin_sin_formato ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
      },
      nullptr, nullptr);
  gst_object_unref(entrada);
  gst_object_unref(nivel);
  sellar_mic(c->tuberia);
  if (c->sonda >= 0) elegir_eco(c);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(c->tuberia), "pcm");
  GstAppSinkCallbacks cb{};
  cb.new_sample = [](GstAppSink* s, gpointer d) -> GstFlowReturn {
    auto* c = static_cast<Captura*>(d);
    GstSample* muestra = gst_app_sink_pull_sample(s);
    if (!muestra) return GST_FLOW_OK;
    if (!c->oida.exchange(true)) {
      Impl* m = c->motor;
      m->de_gstreamer([m, w = c->yo] {
        if (auto c = w.lock()) m->al_oir(c.get());
      });
    }
    if (c->en_uso) c->motor->repartir(gst_sample_get_buffer(muestra), gst_element_get_current_running_time(c->tuberia));
    gst_sample_unref(muestra);
    return GST_FLOW_OK;
  };
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, c.get(), nullptr);
  gst_object_unref(sink);
  ++n_tuberias;
  vigilar_mic(c);
  return c;
}

void Motor::Impl::vigilar_mic(const std::shared_ptr<Captura>& c) {
  GstBus* bus = gst_element_get_bus(c->tuberia);
  GSource* src = gst_bus_create_watch(bus);
  g_source_set_callback(src, fuente_bus(+[](GstBus*, GstMessage* msg, gpointer d) -> gboolean {
                          auto* c = static_cast<Captura*>(d);
                          if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ELEMENT) {
                            if (auto n = nivel_de(msg); n && c->en_uso) c->motor->nivel_yo.leer(*n);
                          } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
                            c->motor->al_fallar_mic(c, motivo(msg));
                            return G_SOURCE_REMOVE;
                          }
                          return G_SOURCE_CONTINUE;
                        }),
                        c.get(), nullptr);
  c->vigia = g_source_attach(src, ctx);
  g_source_unref(src);
  gst_object_unref(bus);
}

// The blocks are held before the cancellers told a delay until the mix has produced what the one
// that fits needs (RetencionMic): the one heard, or while the first is, the one the last estimate
// named (in short rooms it or the next one removed the most). Not the estimate's once another is
// heard: with the near end speaking alone it named one told 0 ms, which held the voice 80–100 ms.
// The first canceller searches by itself and needs nothing: it hears each block before the hold
// (though, as they share the capture's thread, a block that came during the last one's hold reaches
// it only once that ended).
namespace {
template <class Escucha>
void retener_mic(Escucha& e, GstPad* pad, GstBuffer* b) {
  const GstClockTime llegada = gst_element_get_current_running_time(GST_PAD_PARENT(pad));
  e.hasta = std::numeric_limits<std::int64_t>::min();
  if (!GST_BUFFER_PTS_IS_VALID(b) || !GST_BUFFER_DURATION_IS_VALID(b) || !GST_CLOCK_TIME_IS_VALID(llegada)) return;
  std::optional<std::size_t> k = e.estimado;
  if (const std::size_t oido = e.eco->elegido(); oido > 0) k = oido;
  const auto pts = static_cast<std::int64_t>(GST_BUFFER_PTS(b));
  std::optional<std::int64_t> fin;
  if (k)
    fin = e.espera->necesita(pts, static_cast<std::int64_t>(GST_BUFFER_DURATION(b)), e.movida->retraso.load(),
                             retardo_eco(*k) * RetencionMic::kMs);
  const std::int64_t antes = e.retencion.retencion();
  e.hasta = e.retencion.retener(pts, static_cast<std::int64_t>(llegada), fin, e.espera->producido());
  if (e.retencion.retencion() != antes)
    GST_INFO("the microphone is held %" G_GINT64_FORMAT " ms after its stamps for the echo cancellers",
             e.retencion.retencion() / RetencionMic::kMs);
}

// Until the pipeline's running time `hasta`.
void esperar_hasta(GstElement* elemento, std::int64_t hasta) {
  const GstClockTime ahora = gst_element_get_current_running_time(elemento);
  if (!GST_CLOCK_TIME_IS_VALID(ahora) || hasta <= static_cast<std::int64_t>(ahora)) return;
  if (GstClock* reloj = gst_element_get_clock(elemento)) {
    GstClockID id = gst_clock_new_single_shot_id(reloj, gst_element_get_base_time(elemento) + static_cast<GstClockTime>(hasta));
    gst_clock_id_wait(id, nullptr);
    gst_clock_id_unref(id);
    gst_object_unref(reloj);
  }
}
}  // namespace

// Every canceller's output is measured; only the one heard goes on, and one that rests gets no
// sound (they all share the capture's streaming thread: the tee feeds them one after the other).
void Motor::Impl::elegir_eco(const std::shared_ptr<Captura>& c) {
  c->eco = std::make_shared<EleccionEco>(kCanceladores, eco_elegido.load());
  // The capture before the cancellers, against what the mix played: every 0.5 s the lag where it
  // follows the loudspeaker best tells the search where to look. Until the first (some 2 s of far
  // speech) and where none comes (a steady tone places nothing), the search takes the bank in turns.
  struct Escucha {
    std::shared_ptr<EleccionEco> eco;
    std::shared_ptr<RetardoEco> retardo;
    std::shared_ptr<EsperaEco> espera;
    std::shared_ptr<MovidaSalida> movida;
    unsigned bloques = 0;
    std::optional<std::size_t> estimado;  // the canceller the last estimate named
    RetencionMic retencion;
    std::int64_t hasta = 0;  // when the block passing now may reach the cancellers told a delay
  };
  const auto escucha = std::make_shared<Escucha>(c->eco, retardo, espera, movida);
  {
    GstElement* tee = gst_bin_get_by_name(GST_BIN(c->tuberia), "cancelar");
    GstPad* entrada = gst_element_get_static_pad(tee, "sink");
    gst_pad_add_probe(
        entrada, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad* pad, GstPadProbeInfo* info, gpointer d) -> GstPadProbeReturn {
          auto& e = **static_cast<std::shared_ptr<Escucha>*>(d);
          GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
          sonido_de(pad, b, [&](std::int64_t t, std::span<const std::int16_t> s) { e.retardo->microfono(t, s); });
          retener_mic(e, pad, b);
          if (++e.bloques < kBloquesEstimacion) return GST_PAD_PROBE_OK;
          e.bloques = 0;
          if (const auto l = e.retardo->estimar()) {
            const std::size_t k = canceller_para(*l, kBaseEco + e.retardo->latencia());
            GST_DEBUG("echo's delay %d ms (the mix's latency %d ms): canceller %zu", *l, e.retardo->latencia(), k);
            e.eco->acotar(k);
            e.estimado = k;
          }
          return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<Escucha>(escucha), [](gpointer d) { delete static_cast<std::shared_ptr<Escucha>*>(d); });
    gst_object_unref(entrada);
    gst_object_unref(tee);
  }
  struct Datos {
    std::shared_ptr<EleccionEco> eco;
    std::size_t k;
    std::atomic<std::size_t>* ultimo;
  };
  for (std::size_t k = 0; k < kCanceladores; ++k) {
    GstElement* dsp = gst_bin_get_by_name(GST_BIN(c->tuberia), ("eco" + std::to_string(k)).c_str());
    GstPad* entrada = gst_element_get_static_pad(dsp, "sink");
    gst_pad_add_probe(
        entrada, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
          auto* datos = static_cast<Datos*>(d);
          return datos->eco->activo(datos->k) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
        },
        new Datos{c->eco, k, &eco_elegido}, [](gpointer d) { delete static_cast<Datos*>(d); });
    if (k > 0) {
      struct Retenida {
        std::shared_ptr<Escucha> e;
        std::size_t k;
      };
      gst_pad_add_probe(
          entrada, GST_PAD_PROBE_TYPE_BUFFER,
          [](GstPad* pad, GstPadProbeInfo*, gpointer d) -> GstPadProbeReturn {
            const auto* r = static_cast<Retenida*>(d);
            if (r->e->eco->activo(r->k)) esperar_hasta(GST_PAD_PARENT(pad), r->e->hasta);
            return GST_PAD_PROBE_OK;
          },
          new Retenida{escucha, k}, [](gpointer d) { delete static_cast<Retenida*>(d); });
    }
    gst_object_unref(entrada);
    GstPad* salida = gst_element_get_static_pad(dsp, "src");
    gst_pad_add_probe(
        salida, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer d) -> GstPadProbeReturn {
          auto* datos = static_cast<Datos*>(d);
          GstMapInfo mapa;
          GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
          if (!gst_buffer_map(b, &mapa, GST_MAP_READ)) return GST_PAD_PROBE_DROP;
          const auto antes = datos->eco->elegido();
          const auto ventanas = datos->eco->ventanas();
          const bool buscaba = datos->eco->buscando();
          const bool oido = datos->eco->muestras(
              datos->k, {reinterpret_cast<const std::int16_t*>(mapa.data), mapa.size / sizeof(std::int16_t)});
          gst_buffer_unmap(b, &mapa);
          if (datos->eco->ventanas() != ventanas && gst_debug_category_get_threshold(GST_CAT_DEFAULT) >= GST_LEVEL_DEBUG) {
            std::string t;
            for (double m : datos->eco->medias()) {
              t += ' ';
              t += std::to_string(static_cast<int>(10 * std::log10(m + 1)));
            }
            GST_DEBUG("echo cancellers' output (dB):%s", t.c_str());
          }
          if (const auto ahora = datos->eco->elegido(); ahora != antes) {
            GST_INFO("echo canceller %zu heard now (told %d ms more)", ahora, retardo_eco(ahora));
            *datos->ultimo = ahora;
          }
          if (buscaba && !datos->eco->buscando())
            GST_INFO("echo cancellers' search rests after %" G_GUINT64_FORMAT " windows", datos->eco->ventanas());
          return oido ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
        },
        new Datos{c->eco, k, &eco_elegido}, [](gpointer d) { delete static_cast<Datos*>(d); });
    gst_object_unref(salida);
    gst_object_unref(dsp);
  }
}

// Each link gets the capture's own timestamps, moved once into its pipeline's running time: the
// encoder and payloader then advance the RTP time by exactly the samples each packet carries.
// Stamped on arrival instead, the jitter of the capture's delivery made the far end conceal about a
// third of what it received.
void Motor::Impl::repartir(GstBuffer* b, GstClockTime captura) {
  std::lock_guard l(m_mic);
  const GstClockTime pts = GST_BUFFER_PTS(b);
  for (auto& e : destinos) {
    if (!e->verificado || !e->fuente) continue;
    GstBuffer* c = gst_buffer_copy(b);
    GST_BUFFER_DTS(c) = GST_CLOCK_TIME_NONE;
    if (GST_CLOCK_TIME_IS_VALID(pts)) {
      // Anchored at the first buffer at the link's own time then, which its RTCP reports count in;
      // again after a jump of the capture's time (another microphone) or once it strays from the
      // link's time (a source catching up in a burst, the clocks drifting apart).
      const GstClockTime reloj = gst_element_get_current_running_time(e->tuberia);
      const auto ahora = GST_CLOCK_TIME_IS_VALID(reloj) ? static_cast<GstClockTimeDiff>(reloj) : 0;
      const GstClockTimeDiff movido = static_cast<GstClockTimeDiff>(pts) + e->desfase_mic;
      // The microphone pipeline's time now: both pipelines' times read at the same moment, the buffer
      // keeps its capture time in the link's. Anchored at its arrival instead, a first buffer the
      // capture delivered late made the link (webrtcbin paces its packets by their timestamps) hold
      // every later one that much longer. A buffer stamped ahead of its own pipeline's time (a device
      // just opened) is anchored at its arrival: mapped as it is, the link would hold it until then.
      const auto hoy_mic = std::max(static_cast<GstClockTimeDiff>(GST_CLOCK_TIME_IS_VALID(captura) ? captura : pts),
                                    static_cast<GstClockTimeDiff>(pts));
      const auto salto = static_cast<GstClockTimeDiff>(kSaltoMic);
      if (!e->anclado || std::abs(movido - e->siguiente_mic) > salto || std::abs(hoy_mic + e->desfase_mic - ahora) > salto) {
        e->desfase_mic = ahora - hoy_mic;
        e->anclado = true;
        GST_BUFFER_FLAG_SET(c, GST_BUFFER_FLAG_DISCONT);
      }
      GST_BUFFER_PTS(c) = static_cast<GstClockTime>(static_cast<GstClockTimeDiff>(pts) + e->desfase_mic);
      e->siguiente_mic = static_cast<GstClockTimeDiff>(GST_BUFFER_PTS(c) + GST_BUFFER_DURATION(c));
    }
    e->bytes_mic += gst_buffer_get_size(c);
    gst_app_src_push_buffer(GST_APP_SRC(e->fuente), c);
  }
}

// Requests are served one at a time, in order: each answers once its device sounded or failed.
void Motor::Impl::pedir_mic(std::optional<std::string> id, std::function<void(Resultado)> r) {
  pedidos_mic.push_back({std::move(id), std::move(r)});
  if (!abriendo) siguiente_mic();
}

void Motor::Impl::siguiente_mic() {
  while (!abriendo && !pedidos_mic.empty()) {
    auto [id, r] = std::move(pedidos_mic.front());
    pedidos_mic.pop_front();
    auto c = armar_mic(id);
    if (!c) {
      r(std::unexpected(c.error()));
      continue;
    }
    abriendo = *c;
    abriendo->responder = std::move(r);
    ocupar();
    abriendo->plazo = g_timeout_source_new_seconds(1);
    g_source_set_callback(abriendo->plazo, +[](gpointer d) -> gboolean {
      auto* c = static_cast<Captura*>(d);
      GstState st = GST_STATE_NULL;
      gst_element_get_state(c->tuberia, &st, nullptr, 0);
      if (st == GST_STATE_PLAYING) ++c->sin_sonido;
      if (c->sin_sonido < kPlazoMicS && ++c->esperado < kTopeMicS) return G_SOURCE_CONTINUE;
      c->motor->al_fallar_mic(c, "El micrófono no entregó sonido");
      return G_SOURCE_REMOVE;
    }, abriendo.get(), nullptr);
    g_source_attach(abriendo->plazo, ctx);
    arrancar_mic();
  }
  cerrar_mezcla_si_sobra();
}

// The canceller pairs each microphone block with what the loudspeaker played at that moment by
// running time, so a microphone with a canceller starts once the mix plays, on the mix's clock and
// base time (a microphone chosen mid-call would otherwise count its time from a later start).
void Motor::Impl::arrancar_mic() {
  if (!abriendo || abriendo->arrancada) return;
  if (abriendo->sonda >= 0) {
    std::vector<GstElement*> sondas;
    for (std::size_t k = 0; mezcla && k < kCanceladores; ++k)
      if (GstElement* s = gst_bin_get_by_name(GST_BIN(mezcla), nombre_sonda(abriendo->sonda, k).c_str()))
        sondas.push_back(s);
    GstElement* sonda = sondas.size() == kCanceladores ? sondas.front() : nullptr;
    if (sonda && !mezcla_rota) {
      GstClock* reloj = gst_element_get_clock(mezcla);
      if (!reloj) {  // not playing yet: the mix's bus watch comes back here
        for (auto* s : sondas) gst_object_unref(s);
        return;
      }
      gst_pipeline_use_clock(GST_PIPELINE(abriendo->tuberia), reloj);
      gst_object_unref(reloj);
      gst_element_set_start_time(abriendo->tuberia, GST_CLOCK_TIME_NONE);
      gst_element_set_base_time(abriendo->tuberia, gst_element_get_base_time(mezcla));
    }
    for (std::size_t k = 0; k < kCanceladores; ++k) {
      GstElement* dsp = gst_bin_get_by_name(GST_BIN(abriendo->tuberia), ("eco" + std::to_string(k)).c_str());
      if (sonda)
        g_object_set(dsp, "probe", GST_OBJECT_NAME(sondas[k]), nullptr);
      else  // the mix could not start again: no loudspeaker to cancel
        g_object_set(dsp, "echo-cancel", FALSE, nullptr);
      gst_object_unref(dsp);
    }
    if (sonda) {
      abriendo->sondas_vivas = std::move(sondas);
    } else {
      for (auto* s : sondas) gst_object_unref(s);
      abriendo->sonda = -1;
    }
  }
  abriendo->arrancada = true;
  arrancar_aparte(abriendo->tuberia);
}

// Its first sound: the device being opened takes over from the one in use.
void Motor::Impl::al_oir(Captura* c) {
  if (!abriendo || abriendo.get() != c) return;
  auto nueva = std::move(abriendo);
  auto r = std::move(nueva->responder);
  // It sounded: the deadline for a silent device no longer applies (left running, it cut the
  // microphone in use ten seconds into every call).
  quitar_plazo(*nueva);
  if (mic) soltar_mic(mic);
  mic = nueva;
  mic_id = mic->id;
  mic->en_uso = true;
  r(nullptr);
  liberar();
  siguiente_mic();
}

void Motor::Impl::al_fallar_mic(Captura* c, const std::string& razon) {
  if (abriendo && abriendo.get() == c) {
    auto fallida = std::move(abriendo);
    auto r = std::move(fallida->responder);
    soltar_mic(fallida);
    r(std::unexpected(razon));
    liberar();
    siguiente_mic();
  } else if (mic && mic.get() == c) {
    // Lost mid-call (unplugged, the server went away): the page tells the user; choosing a
    // microphone opens one again.
    soltar_mic(mic);
    mic = nullptr;
    emitir("rtc-error", Json{{"id", nullptr}, {"mensaje", razon}});
    cerrar_mezcla_si_sobra();
  }
}

// After the mix started again: a canceller that started before listens to the probe of the mix that
// went. The same device opened beside it takes the new probe and replaces it once it sounds; until
// then the voice goes on uncancelled. An opening that starts later finds the new probe by itself.
void Motor::Impl::renovar_mic() {
  const bool vieja = (mic && mic->sonda >= 0) || (abriendo && abriendo->arrancada && abriendo->sonda >= 0);
  const bool nueva_en_camino = (abriendo && !abriendo->arrancada) || !pedidos_mic.empty();
  if (!vieja || nueva_en_camino) return;
  pedir_mic(abriendo ? abriendo->id : mic->id, [](Resultado) {});
}

void Motor::Impl::quitar_plazo(Captura& c) {
  if (!c.plazo) return;
  g_source_destroy(c.plazo);
  g_source_unref(c.plazo);
  c.plazo = nullptr;
}

void Motor::Impl::soltar_mic(const std::shared_ptr<Captura>& c) {
  c->en_uso = false;
  quitar_plazo(*c);
  if (c->vigia) {
    if (GSource* s = g_main_context_find_source_by_id(ctx, c->vigia)) g_source_destroy(s);
    c->vigia = 0;
  }
  apagar(c->tuberia);
  gst_object_unref(c->tuberia);
  c->tuberia = nullptr;
  for (auto* s : std::exchange(c->sondas_vivas, {})) gst_object_unref(s);
  --n_tuberias;
  if (c == mic) nivel_yo.borrar();
}

void Motor::Impl::cerrar_mic() {
  while (!pedidos_mic.empty()) {
    auto r = std::move(pedidos_mic.front().second);
    pedidos_mic.pop_front();
    r(std::unexpected("Se cerró el micrófono"));
  }
  if (abriendo) {
    auto c = std::move(abriendo);
    auto r = std::move(c->responder);
    soltar_mic(c);
    r(std::unexpected("Se cerró el micrófono"));
    liberar();
  }
  if (mic) {
    soltar_mic(mic);
    mic = nullptr;
  }
  nivel_yo.borrar();
  cerrar_mezcla_si_sobra();
}

void Motor::Impl::quitar_de_mic(const std::shared_ptr<Enlace>& e) {
  std::lock_guard l(m_mic);
  std::erase(destinos, e);
}

void Motor::Impl::microfono(const Json& args, std::function<void(Resultado)> r) {
  auto id = id_dispositivo(args);
  if (!id) return r(std::unexpected(id.error()));
  pedir_mic(*id, std::move(r));
}

void Motor::Impl::silenciar(bool si) {
  silenciado = si;
  for (auto* c : {mic.get(), abriendo.get()}) {
    if (!c) continue;
    GstElement* sil = gst_bin_get_by_name(GST_BIN(c->tuberia), "silencio");
    g_object_set(sil, "mute", silenciado ? TRUE : FALSE, nullptr);
    gst_object_unref(sil);
  }
}

}  // namespace tarvelan::rtc
