// The one microphone pipeline, open while any link exists: its own meter, mute, and a copy of every
// buffer to each link whose peer was verified.
#include <algorithm>

#include "rtc/interno.h"

namespace tarvelan::rtc {

std::string Motor::Impl::descripcion_mic() const {
  if (!opciones.microfono.empty()) return opciones.microfono;
  std::string d = "pulsesrc buffer-time=40000 latency-time=10000";
  if (mic_id) d += " device=" + citar(*mic_id);
  return d;
}

std::expected<GstElement*, std::string> Motor::Impl::armar_mic() {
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
void Motor::Impl::arrancar_mic(GstElement* t) {
  mic = t;
  ++n_tuberias;
  vigilar_mic(mic);
  gst_element_call_async(mic, [](GstElement* e, gpointer) { gst_element_set_state(e, GST_STATE_PLAYING); }, nullptr,
                         nullptr);
}

void Motor::Impl::vigilar_mic(GstElement* t) {
  GstBus* bus = gst_element_get_bus(t);
  GSource* src = gst_bus_create_watch(bus);
  g_source_set_callback(src, fuente_bus(+[](GstBus*, GstMessage* msg, gpointer d) -> gboolean {
                          auto* self = static_cast<Impl*>(d);
                          if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ELEMENT) {
                            if (auto n = nivel_de(msg)) self->nivel_yo.leer(*n);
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

void Motor::Impl::repartir(GstAppSink* s) {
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

std::expected<void, std::string> Motor::Impl::abrir_mic() {
  if (mic) return {};
  auto t = armar_mic();
  if (!t) return std::unexpected(t.error());
  arrancar_mic(*t);
  return {};
}

void Motor::Impl::cerrar_mic() {
  if (!mic) return;
  if (vigia_mic) {
    if (GSource* s = g_main_context_find_source_by_id(ctx, vigia_mic)) g_source_destroy(s);
    vigia_mic = 0;
  }
  gst_element_set_state(mic, GST_STATE_NULL);
  gst_object_unref(mic);
  mic = nullptr;
  --n_tuberias;
  nivel_yo.borrar();
}

void Motor::Impl::quitar_de_mic(const std::shared_ptr<Enlace>& e) {
  std::lock_guard l(m_mic);
  std::erase(destinos, e);
}

Resultado Motor::Impl::microfono(const Json& args) {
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

void Motor::Impl::silenciar(bool si) {
  silenciado = si;
  if (!mic) return;
  GstElement* sil = gst_bin_get_by_name(GST_BIN(mic), "silencio");
  g_object_set(sil, "mute", silenciado ? TRUE : FALSE, nullptr);
  gst_object_unref(sil);
}

}  // namespace tarvelan::rtc
