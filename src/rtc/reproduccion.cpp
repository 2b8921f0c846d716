// Playback: each received voice is decoded, metered for its speaking mark and set to its person's
// volume (muted while deafened) in its link's pipeline, then handed to the one playback mix. The mix
// is GStreamer's audiomixer: it lines the voices up by their timestamps and adds them into 10 ms
// blocks, paced by a live silent source (which keeps the canceller's view of the loudspeaker going
// while no one speaks). It is the only path to the loudspeaker, so the echo canceller's probes sit on
// it, right before the output. The mix lives while a link or a microphone does: the microphone's
// canceller finds its probe by name when it starts.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "rtc/interno.h"

namespace tarvelan::rtc {

namespace {

// How long the mixer waits for a voice's block: the jitter of its delivery (the link's streaming
// thread, a busy machine) is absorbed here instead of leaving gaps. More than Colchon::kTarde, the
// latest a block is taken without moving its voice.
constexpr GstClockTime kEspera = 40 * GST_MSECOND;
// A block of a voice whose loudest sample is under this (-40 dBFS) holds nothing worth hearing.
constexpr int kCallado = 328;

bool callado(GstBuffer* b) {
  GstMapInfo mapa;
  if (!gst_buffer_map(b, &mapa, GST_MAP_READ)) return false;
  const auto* m = reinterpret_cast<const std::int16_t*>(mapa.data);
  const bool r = std::all_of(m, m + mapa.size / 2, [](std::int16_t x) { return std::abs(int{x}) < kCallado; });
  gst_buffer_unmap(b, &mapa);
  return r;
}

// Probe names are global to the process: each engine numbers its own.
std::atomic<unsigned> motores_con_sondas{0};

GstFlowReturn a_la_mezcla(GstAppSink* s, gpointer d) {
  auto& voz = **static_cast<std::shared_ptr<Voz>*>(d);
  GstSample* muestra = gst_app_sink_pull_sample(s);
  if (!muestra) return GST_FLOW_OK;
  GstBuffer* b = gst_sample_get_buffer(muestra);
  std::lock_guard l(voz.m);
  if (b && voz.fuente && GST_BUFFER_PTS_IS_VALID(b)) {
    const GstClockTime reloj = gst_element_get_current_running_time(voz.mezcla);
    if (!GST_CLOCK_TIME_IS_VALID(reloj)) {  // the mix is not playing yet
      gst_sample_unref(muestra);
      return GST_FLOW_OK;
    }
    const auto ahora = static_cast<GstClockTimeDiff>(reloj);
    const auto pts = static_cast<GstClockTimeDiff>(GST_BUFFER_PTS(b));
    const auto duracion = GST_BUFFER_DURATION_IS_VALID(b) ? static_cast<GstClockTimeDiff>(GST_BUFFER_DURATION(b)) : 0;
    const GstClockTimeDiff holgura = pts + voz.desfase - ahora;
    const auto paso = voz.colchon.ante(holgura, ahora, duracion, callado(b));
    if (paso == Colchon::Paso::saltar) {
      // The block is not played: what follows it plays that much sooner, right after what came before.
      voz.desfase -= duracion;
    } else {
      GstBuffer* c = gst_buffer_copy(b);
      GST_BUFFER_DTS(c) = GST_CLOCK_TIME_NONE;
      if (paso == Colchon::Paso::anclar) {
        voz.desfase = ahora - pts;
        GST_BUFFER_FLAG_SET(c, GST_BUFFER_FLAG_DISCONT);
      }
      GST_BUFFER_PTS(c) = static_cast<GstClockTime>(std::max<GstClockTimeDiff>(pts + voz.desfase, 0));
      gst_app_src_push_buffer(GST_APP_SRC(voz.fuente), c);
    }
  }
  gst_sample_unref(muestra);
  return GST_FLOW_OK;
}

// A probe is told its blocks play `d` later than the one before it in the chain (earlier when
// negative): only the probes' branch of the mix carries the moved timestamps.
void retrasar(GstElement* sonda, GstClockTimeDiff d) {
  GstPad* entrada = gst_element_get_static_pad(sonda, "sink");
  gst_pad_add_probe(
      entrada, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo* info, gpointer datos) -> GstPadProbeReturn {
        GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!GST_BUFFER_PTS_IS_VALID(b)) return GST_PAD_PROBE_OK;
        const auto d = *static_cast<GstClockTimeDiff*>(datos);
        b = gst_buffer_make_writable(b);
        GST_BUFFER_PTS(b) = static_cast<GstClockTime>(std::max<GstClockTimeDiff>(
            static_cast<GstClockTimeDiff>(GST_BUFFER_PTS(b)) + d, 0));
        GST_PAD_PROBE_INFO_DATA(info) = b;
        return GST_PAD_PROBE_OK;
      },
      new GstClockTimeDiff(d), [](gpointer p) { delete static_cast<GstClockTimeDiff*>(p); });
  gst_object_unref(entrada);
}

// The first probe of a set hears each block where the loudspeaker's moves put it (the rest of the
// chain keeps that).
void seguir_salida(GstElement* sonda, const std::shared_ptr<MovidaSalida>& movida) {
  GstPad* entrada = gst_element_get_static_pad(sonda, "sink");
  gst_pad_add_probe(
      entrada, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo* info, gpointer datos) -> GstPadProbeReturn {
        GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
        const std::int64_t d = (*static_cast<std::shared_ptr<MovidaSalida>*>(datos))->retraso.load();
        if (!GST_BUFFER_PTS_IS_VALID(b) || d == 0) return GST_PAD_PROBE_OK;
        b = gst_buffer_make_writable(b);
        GST_BUFFER_PTS(b) = static_cast<GstClockTime>(std::max<std::int64_t>(static_cast<std::int64_t>(GST_BUFFER_PTS(b)) + d, 0));
        GST_PAD_PROBE_INFO_DATA(info) = b;
        return GST_PAD_PROBE_OK;
      },
      new std::shared_ptr<MovidaSalida>(movida), [](gpointer p) { delete static_cast<std::shared_ptr<MovidaSalida>*>(p); });
  gst_object_unref(entrada);
}

}  // namespace

std::string Motor::Impl::nombre_sonda(int juego, std::size_t k) {
  if (serie_sondas == 0) serie_sondas = ++motores_con_sondas;
  return "tarvelan-eco-" + std::to_string(serie_sondas) + "-" + std::to_string(mezclas) + "-" + std::to_string(juego) +
         "-" + std::to_string(k);
}

// The sink follows the mix's clock by a step of its clock's calibration each time the two drift 20 ms
// apart, and the probes hear every block moved by those steps (PasosSalida). By default it plays a
// step only once it adds up to 40 ms with the next one (until then it writes each block on from the
// one before), or a second later: the echo then came back a step (20–23 ms) off what the cancellers
// heard for seconds at a time. Every step is played as it is taken instead.
std::string descripcion_pulsesink(const std::optional<std::string>& id) {
  std::string d = "pulsesink buffer-time=40000 latency-time=10000 alignment-threshold=5000000 discont-wait=0";
  if (id) d += " device=" + citar(*id);
  return d;
}

std::string Motor::Impl::descripcion_salida() const {
  return opciones.salida.empty() ? descripcion_pulsesink(salida_id) : opciones.salida;
}

std::string Motor::Impl::descripcion_voz() {
  return std::string("rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample ! level interval=100000000 ! "
                     "volume name=volumen ! audioconvert ! audioresample ! ") +
         kCapsPcm + " ! appsink name=voz sync=false";
}

// How far ahead of each microphone block the probes read the mix (ns): the latency upstream of them,
// which each probe asks for itself once the mix plays, in whole ms as it keeps it.
std::int64_t Motor::Impl::adelanto_sondas() {
  GstClockTime minima = 0;
  if (!opciones.procesar || !mezcla) return 0;
  if (GstElement* sonda = gst_bin_get_by_name(GST_BIN(mezcla), nombre_sonda(0, 0).c_str())) {
    GstPad* salida = gst_element_get_static_pad(sonda, "src");
    GstQuery* q = gst_query_new_latency();
    if (gst_pad_query(salida, q)) gst_query_parse_latency(q, nullptr, &minima, nullptr);
    gst_query_unref(q);
    gst_object_unref(salida);
    gst_object_unref(sonda);
  }
  return GST_CLOCK_TIME_IS_VALID(minima) ? static_cast<std::int64_t>(minima / GST_MSECOND * GST_MSECOND) : 0;
}

// The output's own clock, which it provides once it plays (an audio sink whose steps PasosSalida reads).
void Motor::Impl::reloj_de_salida() {
  if (!mezcla || !movida) return;
  GstIterator* it = gst_bin_iterate_sinks(GST_BIN(mezcla));
  GValue v = G_VALUE_INIT;
  GstClock* reloj = nullptr;
  while (!reloj && gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
    reloj = gst_element_provide_clock(GST_ELEMENT(g_value_get_object(&v)));
    g_value_reset(&v);
  }
  g_value_unset(&v);
  gst_iterator_free(it);
  std::lock_guard l(movida->m);
  if (movida->reloj) gst_object_unref(movida->reloj);
  movida->reloj = reloj;
}

bool Motor::Impl::abrir_mezcla() {
  if (mezcla) return true;
  ++mezclas;
  // Two sets of probes, one per canceller: for the microphone in use and for a microphone being
  // opened beside it. They hear the mix on a branch of their own, where each is told its block is
  // played its canceller's delay later than the loudspeaker's branch says; the branch has a thread of
  // its own and drops its oldest rather than hold the loudspeaker up.
  std::string sondas;
  if (opciones.procesar)
    for (int juego : {0, 1}) {
      sondas += " reparto. ! queue leaky=downstream";
      for (std::size_t k = 0; k < kCanceladores; ++k) sondas += " ! webrtcechoprobe name=" + nombre_sonda(juego, k);
      sondas += " ! fakesink sync=false async=false";
    }
  const std::string desc = "audiomixer name=mezclador start-time-selection=first latency=" + std::to_string(kEspera) +
                           " ! " + kCapsPcm + " ! tee name=reparto ! audioconvert ! audioresample ! " +
                           descripcion_salida() + sondas +
                           " audiotestsrc name=pulso is-live=true wave=silence samplesperbuffer=480 ! " + kCapsPcm +
                           " ! queue ! mezclador.";  // the queue lets the mixer wait (a live source alone allows no latency)
  auto t = lanzar(desc, "No se pudo usar la salida de audio");
  if (!t) {
    emitir("rtc-error", Json{{"id", nullptr}, {"mensaje", t.error()}});
    return false;
  }
  mezcla = *t;
  ++n_tuberias;
  if (opciones.procesar)
    for (int juego : {0, 1})
      for (std::size_t k = 0; k < kCanceladores; ++k) {
        const int d = retardo_eco(k) - (k ? retardo_eco(k - 1) : 0);
        if (d == 0) continue;
        GstElement* sonda = gst_bin_get_by_name(GST_BIN(mezcla), nombre_sonda(juego, k).c_str());
        retrasar(sonda, d * GST_MSECOND);
        gst_object_unref(sonda);
      }
  // What it plays, for the estimate of the echo's delay (each mix has its own running time), and
  // the loudspeaker's moves, read at each block: the estimate and the probes hear each block where the
  // loudspeaker plays it.
  retardo = std::make_shared<RetardoEco>();
  movida = std::make_shared<MovidaSalida>();
  espera = std::make_shared<EsperaEco>();
  if (opciones.procesar) {
    struct Oido {
      std::shared_ptr<RetardoEco> retardo;
      std::shared_ptr<MovidaSalida> movida;
      std::shared_ptr<EsperaEco> espera;
    };
    GstElement* reparto = gst_bin_get_by_name(GST_BIN(mezcla), "reparto");
    GstPad* entrada = gst_element_get_static_pad(reparto, "sink");
    gst_pad_add_probe(
        entrada, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad* pad, GstPadProbeInfo* info, gpointer d) -> GstPadProbeReturn {
          auto& o = *static_cast<Oido*>(d);
          std::int64_t retraso = o.movida->retraso.load();
          {
            std::lock_guard l(o.movida->m);
            GstClockTime interno = 0, externo = 0, num = 1, den = 1;
            if (o.movida->reloj) {
              gst_clock_get_calibration(o.movida->reloj, &interno, &externo, &num, &den);
              const std::int64_t r = o.movida->pasos.leer(static_cast<std::int64_t>(interno), static_cast<std::int64_t>(externo));
              if (r != retraso) GST_DEBUG("the loudspeaker plays %" G_GINT64_FORMAT " ms later than it began", r / GST_MSECOND);
              o.movida->retraso = retraso = r;
            }
          }
          GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
          sonido_de(pad, b, [&](std::int64_t t, std::span<const std::int16_t> s) { o.retardo->altavoz(t + retraso, s); });
          if (GST_BUFFER_PTS_IS_VALID(b) && GST_BUFFER_DURATION_IS_VALID(b))
            o.espera->mezclado(static_cast<std::int64_t>(GST_BUFFER_PTS(b) + GST_BUFFER_DURATION(b)));
          return GST_PAD_PROBE_OK;
        },
        new Oido{retardo, movida, espera}, [](gpointer d) { delete static_cast<Oido*>(d); });
    gst_object_unref(entrada);
    gst_object_unref(reparto);
    for (int juego : {0, 1}) {
      GstElement* sonda = gst_bin_get_by_name(GST_BIN(mezcla), nombre_sonda(juego, 0).c_str());
      seguir_salida(sonda, movida);
      gst_object_unref(sonda);
    }
  }
  // The silent source marks its blocks as gaps, and the mixer's output with no voice too, which
  // later elements would take for no sound at all rather than silence played.
  GstElement* mezclador = gst_bin_get_by_name(GST_BIN(mezcla), "mezclador");
  GstPad* pad = gst_element_get_static_pad(mezclador, "src");
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo* info, gpointer) -> GstPadProbeReturn {
        GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_GAP)) return GST_PAD_PROBE_OK;
        b = gst_buffer_make_writable(b);
        GST_BUFFER_FLAG_UNSET(b, GST_BUFFER_FLAG_GAP);
        GST_PAD_PROBE_INFO_DATA(info) = b;
        return GST_PAD_PROBE_OK;
      },
      nullptr, nullptr);
  gst_object_unref(pad);
  gst_object_unref(mezclador);
  {
    std::lock_guard l(m_mezcla);
    for (auto& voz : voces) enchufar_voz(voz);
  }
  GstBus* bus = gst_element_get_bus(mezcla);
  GSource* src = gst_bus_create_watch(bus);
  g_source_set_callback(src, fuente_bus(+[](GstBus*, GstMessage* msg, gpointer d) -> gboolean {
                          auto* self = static_cast<Impl*>(d);
                          if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_STATE_CHANGED &&
                              GST_MESSAGE_SRC(msg) == GST_OBJECT(self->mezcla)) {
                            GstState st;
                            gst_message_parse_state_changed(msg, nullptr, &st, nullptr);
                            // A microphone waiting for the mix's clock.
                            if (st == GST_STATE_PLAYING) {
                              GstQuery* q = gst_query_new_latency();
                              GstClockTime minima = 0;
                              if (gst_element_query(self->mezcla, q)) gst_query_parse_latency(q, nullptr, &minima, nullptr);
                              gst_query_unref(q);
                              if (GST_CLOCK_TIME_IS_VALID(minima)) {
                                self->retardo->latencia(static_cast<int>(minima / GST_MSECOND));
                                self->espera->latencias(self->adelanto_sondas(), static_cast<std::int64_t>(minima));
                              }
                              self->reloj_de_salida();
                              self->arrancar_mic();
                            }
                          }
                          // A broken output does not end the call: the voices stop playing, the
                          // microphone and the links go on, and choosing an output opens it again.
                          if (GST_MESSAGE_TYPE(msg) != GST_MESSAGE_ERROR) return G_SOURCE_CONTINUE;
                          self->vigia_mezcla = 0;
                          self->mezcla_rota = true;
                          self->emitir("rtc-error",
                                       Json{{"id", nullptr}, {"mensaje", "No se pudo usar la salida de audio"}});
                          self->arrancar_mic();
                          return G_SOURCE_REMOVE;
                        }),
                        this, nullptr);
  vigia_mezcla = g_source_attach(src, ctx);
  g_source_unref(src);
  gst_object_unref(bus);
  arrancar_aparte(mezcla);
  return true;
}

void Motor::Impl::cerrar_mezcla() {
  if (!mezcla) return;
  if (vigia_mezcla) {
    if (GSource* s = g_main_context_find_source_by_id(ctx, vigia_mezcla)) g_source_destroy(s);
    vigia_mezcla = 0;
  }
  {
    // The voices stop feeding it first; they join the next mix.
    std::lock_guard l(m_mezcla);
    for (auto& voz : voces) {
      std::lock_guard lv(voz->m);
      for (auto** x : {&voz->fuente, &voz->mezcla}) gst_clear_object(x);
      if (voz->entrada) gst_object_unref(std::exchange(voz->entrada, nullptr));
    }
  }
  apagar(mezcla);
  gst_object_unref(mezcla);
  mezcla = nullptr;
  mezcla_rota = false;
  --n_tuberias;
}

// Nothing left to play and no microphone to cancel echo for.
void Motor::Impl::cerrar_mezcla_si_sobra() {
  if (mic || abriendo || !enlaces.empty()) return;
  cerrar_mezcla();
}

// `bin` is a voice built from descripcion_voz(), already in the link's pipeline: its sound goes into
// the mix. Runs on the streaming thread that found the voice; the mix takes it on the engine thread.
void Motor::Impl::sumar_voz(Enlace& e, GstElement* bin) {
  GstElement* v = gst_bin_get_by_name(GST_BIN(bin), "volumen");
  GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "voz");
  if (!v || !sink) {
    if (v) gst_object_unref(v);
    if (sink) gst_object_unref(sink);
    return;
  }
  auto voz = std::make_shared<Voz>();
  GstAppSinkCallbacks cb{};
  cb.new_sample = &a_la_mezcla;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, new std::shared_ptr<Voz>(voz),
                             [](gpointer d) { delete static_cast<std::shared_ptr<Voz>*>(d); });
  gst_object_unref(sink);
  {
    std::lock_guard l(m_mezcla);
    voces.push_back(voz);
  }
  de_gstreamer([this, w = std::weak_ptr<Voz>(voz)] {
    auto voz = w.lock();
    if (!voz) return;
    std::lock_guard l(m_mezcla);
    if (std::find(voces.begin(), voces.end(), voz) == voces.end()) return;  // its link went meanwhile
    enchufar_voz(voz);
  });
  std::lock_guard l(e.m);
  g_object_set(v, "volume", e.volumen, "mute", sordo ? TRUE : FALSE, nullptr);
  e.volumenes.push_back(v);
  e.voces.push_back(std::move(voz));
}

// A source for the voice in the playing mix, on a mixer pad of its own. Engine thread, m_mezcla held.
void Motor::Impl::enchufar_voz(const std::shared_ptr<Voz>& voz) {
  if (!mezcla || mezcla_rota) return;
  {
    std::lock_guard l(voz->m);
    if (voz->fuente) return;
  }
  GstElement* mezclador = gst_bin_get_by_name(GST_BIN(mezcla), "mezclador");
  GstElement* fuente = gst_element_factory_make("appsrc", nullptr);
  GstCaps* caps = gst_caps_from_string(kCapsPcm);
  // A mix that stalls drops a voice's oldest sound rather than queueing it without end. It says how
  // long it can hold its sound: a live source answers 0 by default, and the mixer could then wait
  // for no late block at all.
  g_object_set(fuente, "is-live", TRUE, "format", GST_FORMAT_TIME, "caps", caps, "min-latency",
               static_cast<gint64>(0), "max-latency", static_cast<gint64>(500 * GST_MSECOND), "max-time",
               static_cast<guint64>(500 * GST_MSECOND), "leaky-type", 2 /* downstream */, nullptr);
  gst_caps_unref(caps);
  gst_bin_add(GST_BIN(mezcla), fuente);
  GstPad* entrada = gst_element_request_pad_simple(mezclador, "sink_%u");
  GstPad* salida = gst_element_get_static_pad(fuente, "src");
  gst_pad_link(salida, entrada);
  gst_object_unref(salida);
  gst_element_sync_state_with_parent(fuente);
  std::lock_guard l(voz->m);
  voz->fuente = GST_ELEMENT(gst_object_ref(fuente));
  voz->mezcla = GST_ELEMENT(gst_object_ref(mezcla));
  voz->entrada = entrada;
  voz->colchon.soltar();
  gst_object_unref(mezclador);
}

// The voice's source leaves the mix (its link went). Engine thread.
void Motor::Impl::desenchufar_voz(Voz& voz) {
  GstElement *fuente = nullptr, *mezcla = nullptr;
  GstPad* entrada = nullptr;
  {
    std::lock_guard l(voz.m);
    fuente = std::exchange(voz.fuente, nullptr);
    mezcla = std::exchange(voz.mezcla, nullptr);
    entrada = std::exchange(voz.entrada, nullptr);
  }
  if (fuente) {
    // The source's thread may be waiting inside the mixer for room that a stuck output never makes
    // (a sound server that stopped asking for sound): flushing that pad alone lets it go, or
    // stopping the source would wait for it for good.
    if (entrada) gst_pad_send_event(entrada, gst_event_new_flush_start());
    gst_element_set_state(fuente, GST_STATE_NULL);
    if (entrada) {
      if (GstElement* mezclador = gst_pad_get_parent_element(entrada)) {
        gst_element_release_request_pad(mezclador, entrada);
        gst_object_unref(mezclador);
      }
    }
    gst_bin_remove(GST_BIN(mezcla), fuente);
    gst_object_unref(fuente);
  }
  if (entrada) gst_object_unref(entrada);
  if (mezcla) gst_object_unref(mezcla);
}

// After the link's pipeline stopped: its voices leave the mix.
void Motor::Impl::soltar_voces(Enlace& e) {
  std::vector<std::shared_ptr<Voz>> suyas;
  {
    std::lock_guard l(e.m);
    for (auto* v : e.volumenes) gst_object_unref(v);
    e.volumenes.clear();
    suyas.swap(e.voces);
  }
  std::lock_guard l(m_mezcla);
  for (auto& voz : suyas) desenchufar_voz(*voz);
  std::erase_if(voces, [&](const auto& v) { return std::find(suyas.begin(), suyas.end(), v) != suyas.end(); });
}

Resultado Motor::Impl::salida(const Json& args) {
  auto id = id_dispositivo(args);
  if (!id) return std::unexpected(id.error());
  const bool otra = salida_id != *id;
  salida_id = *id;
  if (!mezcla || (!otra && !mezcla_rota) || (!opciones.salida.empty() && !mezcla_rota)) return nullptr;
  // The mix starts again on the new device rather than moving its playing sink there: the audio
  // server's sink, asked to move a stream that is still connecting (the page picks the output as
  // the call starts), keeps its main-loop lock, and the next close of the mix hangs for good.
  cerrar_mezcla();
  if (abrir_mezcla())
    renovar_mic();
  else
    arrancar_mic();  // a microphone that waited for the mix starts without it
  return nullptr;
}

Resultado Motor::Impl::volumen(Enlace& e, const Json& args) {
  const auto it = args.find("volumen");
  if (it == args.end() || !it->is_number()) return std::unexpected("El volumen es inválido");
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::unexpected("El volumen es inválido");
  {
    std::lock_guard l(e.m);
    e.volumen = std::clamp(v, 0.0, 1.0);
  }
  poner_volumenes();
  return nullptr;
}

void Motor::Impl::ensordecer(bool si) {
  sordo = si;
  poner_volumenes();
}

void Motor::Impl::poner_volumenes() {
  for (auto& [_, e] : enlaces) {
    std::lock_guard l(e->m);
    for (auto* v : e->volumenes) g_object_set(v, "volume", e->volumen, "mute", sordo ? TRUE : FALSE, nullptr);
  }
}

}  // namespace tarvelan::rtc
