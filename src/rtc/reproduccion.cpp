// Playback: each received voice is decoded, metered for its speaking mark and set to its person's
// volume (muted while deafened) in its link's pipeline, then handed to the one playback mix. The mix
// is the only path to the loudspeaker, so the echo canceller's probes sit on it, right before the
// output, and switching the output moves that one sink. A live silent source paces the mix (and keeps
// the canceller's view of the loudspeaker going while no one speaks): the voices are added into each
// of its 10 ms blocks. The mix lives while a link or a microphone does: the microphone's canceller
// finds its probe by name when it starts.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "rtc/interno.h"

namespace tarvelan::rtc {

namespace {

// A voice starts (and starts again after running dry) once this much of it waited, so the jitter of
// its arrival makes no gaps; beyond the most it may hold, its oldest sound goes instead of adding delay.
constexpr std::size_t kColchon = 960, kMaximo = 4800;  // 20 ms, 100 ms at 48 kHz
constexpr std::size_t kBloque = 480;                   // the mix's 10 ms

// Probe names are global to the process: each engine numbers its own.
std::atomic<unsigned> motores_con_sondas{0};

GstFlowReturn a_la_mezcla(GstAppSink* s, gpointer d) {
  auto& voz = **static_cast<std::shared_ptr<Voz>*>(d);
  GstSample* muestra = gst_app_sink_pull_sample(s);
  if (!muestra) return GST_FLOW_OK;
  GstMapInfo mi;
  GstBuffer* b = gst_sample_get_buffer(muestra);
  if (b && gst_buffer_map(b, &mi, GST_MAP_READ)) {
    const auto* x = reinterpret_cast<const std::int16_t*>(mi.data);
    std::lock_guard l(voz.m);
    voz.muestras.insert(voz.muestras.end(), x, x + mi.size / 2);
    if (voz.muestras.size() > kMaximo)
      voz.muestras.erase(voz.muestras.begin(), voz.muestras.end() - static_cast<std::ptrdiff_t>(kColchon));
    gst_buffer_unmap(b, &mi);
  }
  gst_sample_unref(muestra);
  return GST_FLOW_OK;
}

}  // namespace

std::string Motor::Impl::nombre_sonda(int k) {
  if (serie_sondas == 0) serie_sondas = ++motores_con_sondas;
  return "tarvelan-eco-" + std::to_string(serie_sondas) + "-" + std::to_string(mezclas) + "-" + std::to_string(k);
}

std::string Motor::Impl::descripcion_salida() const {
  if (!opciones.salida.empty()) return opciones.salida;
  std::string d = "pulsesink buffer-time=40000 latency-time=10000";
  if (salida_id) d += " device=" + citar(*salida_id);
  return d;
}

std::string Motor::Impl::descripcion_voz() {
  return std::string("rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample ! level interval=100000000 ! "
                     "volume name=volumen ! audioconvert ! audioresample ! ") +
         kCapsPcm + " ! appsink name=voz sync=false max-buffers=10 drop=true";
}

bool Motor::Impl::abrir_mezcla() {
  if (mezcla) return true;
  ++mezclas;
  // Two probes: one for the microphone in use, one for a microphone being opened beside it.
  std::string sondas;
  if (opciones.procesar)
    for (int k : {0, 1}) sondas += " ! webrtcechoprobe name=" + nombre_sonda(k);
  const std::string desc = std::string("audiotestsrc name=pulso is-live=true wave=silence samplesperbuffer=") +
                           std::to_string(kBloque) + " ! " + kCapsPcm + sondas + " ! audioconvert ! audioresample ! " +
                           descripcion_salida();
  auto t = lanzar(desc, "No se pudo usar la salida de audio");
  if (!t) {
    emitir("rtc-error", Json{{"id", nullptr}, {"mensaje", t.error()}});
    return false;
  }
  mezcla = *t;
  ++n_tuberias;
  GstElement* pulso = gst_bin_get_by_name(GST_BIN(mezcla), "pulso");
  GstPad* pad = gst_element_get_static_pad(pulso, "src");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &Impl::mezclar, this, nullptr);
  gst_object_unref(pad);
  gst_object_unref(pulso);
  GstBus* bus = gst_element_get_bus(mezcla);
  GSource* src = gst_bus_create_watch(bus);
  g_source_set_callback(src, fuente_bus(+[](GstBus*, GstMessage* msg, gpointer d) -> gboolean {
                          auto* self = static_cast<Impl*>(d);
                          if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_STATE_CHANGED &&
                              GST_MESSAGE_SRC(msg) == GST_OBJECT(self->mezcla)) {
                            GstState st;
                            gst_message_parse_state_changed(msg, nullptr, &st, nullptr);
                            // A microphone waiting for the mix's clock.
                            if (st == GST_STATE_PLAYING) self->arrancar_mic();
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
// the mix. Runs on the streaming thread that found the voice.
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
  std::lock_guard l(e.m);
  g_object_set(v, "volume", e.volumen, "mute", sordo ? TRUE : FALSE, nullptr);
  e.volumenes.push_back(v);
  e.voces.push_back(std::move(voz));
}

// From the mix's streaming thread: every voice that has sound adds its next 10 ms into the block.
GstPadProbeReturn Motor::Impl::mezclar(GstPad*, GstPadProbeInfo* info, gpointer d) {
  auto* self = static_cast<Impl*>(d);
  GstBuffer* b = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
  GST_PAD_PROBE_INFO_DATA(info) = b;
  // The silent source marks its blocks as gaps, which later elements would take for silence.
  GST_BUFFER_FLAG_UNSET(b, GST_BUFFER_FLAG_GAP);
  GstMapInfo mi;
  if (!gst_buffer_map(b, &mi, GST_MAP_READWRITE)) return GST_PAD_PROBE_OK;
  auto* y = reinterpret_cast<std::int16_t*>(mi.data);
  const std::size_t n = std::min(kBloque, mi.size / 2);
  std::array<std::int32_t, kBloque> suma{};
  {
    std::lock_guard l(self->m_mezcla);
    for (auto& voz : self->voces) {
      std::lock_guard lv(voz->m);
      auto& q = voz->muestras;
      if (!voz->sonando && q.size() >= kColchon) voz->sonando = true;
      if (!voz->sonando) continue;
      const std::size_t k = std::min(n, q.size());
      for (std::size_t i = 0; i < k; ++i) suma[i] += q[i];
      q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(k));
      if (k < n) voz->sonando = false;
    }
  }
  for (std::size_t i = 0; i < n; ++i) y[i] = static_cast<std::int16_t>(std::clamp(suma[i], -32768, 32767));
  gst_buffer_unmap(b, &mi);
  return GST_PAD_PROBE_OK;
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
