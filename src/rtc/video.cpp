// Received screens: VP8 frames go to the page's channel still encoded, from a key frame on; the page
// decodes them itself.
#include <algorithm>

#include "rtc/interno.h"

namespace tarvelan::rtc {

// Waits for key frames and asks for one on loss.
const char* Motor::Impl::descripcion_video() {
  return "rtpvp8depay request-keyframe=true wait-for-keyframe=true ! appsink name=cuadros sync=false "
         "max-buffers=30 drop=true";
}

// `bin` is a screen built from descripcion_video(), already in the link's pipeline.
bool Motor::Impl::sumar_video(Enlace& e, GstElement* bin) {
  GstElement* a = gst_bin_get_by_name(GST_BIN(bin), "cuadros");
  if (!a) return false;
  GstAppSinkCallbacks cb{};
  cb.new_sample = &Impl::cuadro;
  gst_app_sink_set_callbacks(GST_APP_SINK(a), &cb, &e, nullptr);
  std::lock_guard l(e.m);
  e.videos.push_back(a);
  e.video_activo = true;
  return true;
}

// The link's pipeline is stopped: the page's picture ends.
void Motor::Impl::soltar_video(Enlace& e) {
  std::shared_ptr<host::CanalPagina> canal;
  {
    std::lock_guard l(e.m);
    for (auto* v : e.videos) gst_object_unref(v);
    e.videos.clear();
    if (e.video_activo) canal = e.canal;
    e.video_activo = false;
  }
  if (canal) canal->enviar({});
}

// One received VP8 frame to the page: flags (bit 0: key frame), sequence number (u32 LE, from 1),
// time stamp in microseconds (u64 LE), then the frame. While the page has not taken the previous
// frame this one is skipped; the frames after it are deltas of it, so the picture resumes at the
// next key frame, asked for once, and again after every kSaltosPorPedido frames that wait for it.
GstFlowReturn Motor::Impl::cuadro(GstAppSink* s, gpointer d) {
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
    bool pedir = false;
    {
      std::lock_guard l(e->m);
      if (clave) {
        e->clave_vista = true;
        e->clave_pedida = false;
      }
      if (e->canal && e->clave_vista && e->canal->ocupado()) {
        e->clave_vista = false;
        pedir = !e->clave_pedida;
        e->clave_pedida = true;
        e->saltados = 0;
      } else if (e->clave_pedida && !e->clave_vista) {
        // A request can go unanswered (the sender or the RTP session may ignore one that comes too
        // soon after another).
        pedir = ++e->saltados % kSaltosPorPedido == 0;
      } else if (e->canal && e->clave_vista) {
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
    if (pedir) pedir_clave(*e);
  }
  gst_sample_unref(muestra);
  return GST_FLOW_OK;
}

void Motor::Impl::pedir_clave(Enlace& e) {
  std::vector<GstElement*> vs;
  {
    std::lock_guard l(e.m);
    e.clave_vista = false;
    // The frames now wait for a key frame, so the request is made again every kSaltosPorPedido
    // frames until one comes: the sender may ignore one that follows another too closely (a page
    // that asks each second while a loaded machine delays its key frame), and nothing else would.
    e.clave_pedida = true;
    e.saltados = 0;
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

// The share ended when no video section is sent any more.
void Motor::Impl::revisar_video(Enlace& e) {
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

// The page attaches (or detaches, null) the channel its viewer reads; a picture already coming in
// starts again from a key frame.
void Motor::Impl::poner_canal(Enlace& e, std::shared_ptr<host::CanalPagina> canal) {
  bool activo;
  {
    std::lock_guard l(e.m);
    e.canal = std::move(canal);
    e.secuencia = 0;
    activo = e.video_activo && e.canal;
  }
  if (activo) pedir_clave(e);
}

}  // namespace tarvelan::rtc
